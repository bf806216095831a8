// The built program run as a real process: exit codes and which stream each text goes to.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lettore/base/impostazioni.h"
#include "lettore/comandi/comandi.h"

namespace lettore {
namespace comandi_posix_test {

namespace fs = std::filesystem;

struct Processo {
  int codice = -1;
  std::string uscita;
  std::string errori;
};

std::string leggiFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the program with `argomenti` (already quoted for the shell), standard input closed.
Processo esegui(const std::string& argomenti) {
  std::random_device caso;
  const fs::path cartella =
      fs::temp_directory_path() / ("lettore-processo-" + std::to_string(caso()));
  fs::create_directories(cartella);
  const fs::path out = cartella / "out", err = cartella / "err";
  const std::string comando = std::string("'") + LETTORE_ESEGUIBILE + "' " + argomenti +
                              " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
  const int stato = std::system(comando.c_str());
  Processo p;
  if (stato != -1 && WIFEXITED(stato)) p.codice = WEXITSTATUS(stato);
  p.uscita = leggiFile(out);
  p.errori = leggiFile(err);
  std::error_code ec;
  fs::remove_all(cartella, ec);
  return p;
}

TEST(ComandiProcesso, CodiciDUscitaEFlussi) {
  {
    SCOPED_TRACE("versione");
    Processo p = esegui("versione");
    EXPECT_EQ(p.codice, 0);
    EXPECT_EQ(p.uscita, "Lettore Quorin " + std::string(impostazioni::versione) + "\n");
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
    EXPECT_EQ(p.errori.rfind("opzione non definita: --xyz\nOpzioni di scansiona:\n", 0), 0u)
        << p.errori;
  }
  {
    SCOPED_TRACE("leggi -h");
    Processo p = esegui("leggi -h");
    EXPECT_EQ(p.codice, 0);
    EXPECT_EQ(p.errori.rfind("Opzioni di leggi:\n", 0), 0u) << p.errori;
  }
  {
    // The Linux box has no administrator prompt: the hint names sudo.
    SCOPED_TRACE("stato senza configurazione");
    Processo p = esegui("stato --config /nonexistent/lettore.json");
    EXPECT_EQ(p.codice, 1);
    EXPECT_EQ(p.uscita, "");
    EXPECT_TRUE(p.errori.ends_with(
        ": il lettore è installato? riprova con «sudo lettore stato»\n"))
        << p.errori;
    EXPECT_EQ(p.errori.find("amministratore"), std::string::npos) << p.errori;
  }
}

// --json replaces the content of an existing file but leaves its permissions alone: the path may be
// a device or someone else's file. A new file gets 0644.
TEST(ComandiProcesso, FileJsonEsistenteTieneIPermessi) {
  std::random_device caso;
  const fs::path cartella =
      fs::temp_directory_path() / ("lettore-json-" + std::to_string(caso()));
  fs::create_directories(cartella);
  const fs::path esistente = cartella / "esistente.json", nuovo = cartella / "nuovo.json";
  std::ofstream(esistente) << "vecchio contenuto";
  fs::permissions(esistente, fs::perms::owner_read | fs::perms::owner_write);
  // A strict mask in the child: the 0644 of a new file must come from the program itself.
  const mode_t maschera = umask(077);
  // Port 9 (discard) on loopback: nothing answers, the run ends after the short wait.
  for (const fs::path& file : {esistente, nuovo}) {
    SCOPED_TRACE(file.filename().string());
    Processo p = esegui("leggi 127.0.0.1 --porta 9 --attesa 20 --json '" + file.string() + "'");
    EXPECT_EQ(p.codice, 0) << p.errori;
    EXPECT_EQ(p.errori.substr(p.errori.find("Lettura salvata in")),
              "Lettura salvata in " + file.string() + "\n");
    EXPECT_EQ(leggiFile(file).rfind("{\n  \"formato\": 1,", 0), 0u);
  }
  umask(maschera);
  EXPECT_EQ(fs::status(esistente).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(nuovo).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  std::error_code ec;
  fs::remove_all(cartella, ec);
}

}  // namespace
}  // namespace lettore
