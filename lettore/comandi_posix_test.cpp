// The built program run as a real process: exit codes and which stream each text goes to.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lettore/comandi.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

struct Processo {
  // Stays -1 when the shell could not be run or did not exit normally; a real exit status lies
  // between 0 and 255, so the two cannot be confused.
  int codice = -1;
  std::string uscita;
  std::string errori;
};

// A file that cannot be opened reads as empty text, not as an error.
std::string leggiFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the program with `argomenti` (already quoted for the shell), standard input closed.
Processo esegui(const std::string& argomenti) {
  std::random_device caso;
  // The random suffix keeps test processes running at the same time from sharing output files.
  const fs::path cartella =
      fs::temp_directory_path() / ("lettore-processo-" + std::to_string(caso()));
  fs::create_directories(cartella);
  const fs::path out = cartella / "out", err = cartella / "err";
  // The paths are in single quotes, but `argomenti` goes in as it is, so the shell splits it into
  // words.
  const std::string comando = std::string("'") + LETTORE_ESEGUIBILE + "' " + argomenti +
                              " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
  const int stato = std::system(comando.c_str());
  Processo p;
  // std::system returns a wait status, not the exit code, so it has to be unpacked first.
  if (stato != -1 && WIFEXITED(stato)) p.codice = WEXITSTATUS(stato);
  p.uscita = leggiFile(out);
  p.errori = leggiFile(err);
  std::error_code ec;
  // The error code overload does not throw: a folder that cannot be removed does not fail the
  // test.
  fs::remove_all(cartella, ec);
  return p;
}

TEST(ComandiProcesso, CodiciDUscitaEFlussi) {
  {
    SCOPED_TRACE("versione");
    Processo p = esegui("versione");
    EXPECT_EQ(p.codice, 0);
    EXPECT_EQ(p.uscita, "Lettore Quorin 0.5.0\n");
    EXPECT_EQ(p.errori, "");
  }
  {
    SCOPED_TRACE("foo");
    Processo p = esegui("foo");
    EXPECT_EQ(p.codice, 2);
    EXPECT_EQ(p.uscita, "");
    EXPECT_EQ(p.errori, testoUso());
  }
  {
    SCOPED_TRACE("leggi");
    Processo p = esegui("leggi");
    EXPECT_EQ(p.codice, 1);
    EXPECT_EQ(p.uscita, "");
    EXPECT_EQ(p.errori, "Errore: indica almeno un indirizzo\n");
  }
  {
    SCOPED_TRACE("scansiona --xyz");
    Processo p = esegui("scansiona --xyz");
    EXPECT_EQ(p.codice, 2);
    EXPECT_EQ(p.uscita, "");
    // rfind with position 0 matches only at the start, so this checks a prefix and leaves the
    // option list free to change.
    EXPECT_EQ(p.errori.rfind("opzione non definita: --xyz\nOpzioni di scansiona:\n", 0), 0u)
        << p.errori;
  }
  {
    SCOPED_TRACE("leggi -h");
    Processo p = esegui("leggi -h");
    EXPECT_EQ(p.codice, 0);
    EXPECT_EQ(p.errori.rfind("Opzioni di leggi:\n", 0), 0u) << p.errori;
  }
}

}  // namespace
}  // namespace lettore
