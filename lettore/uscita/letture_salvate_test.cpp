// Saved readings: the file written through a temporary name, and the pruning by modification
// time and name ending, whose failures never fail the save.
#include "lettore/uscita/letture_salvate.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/uscita/json.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Lettura lettura(Tempo inizio, std::string pc = "pc") {
  Lettura l;
  l.Formato = 1;
  l.IDLettura = "0123456789abcdef0123456789abcdef";
  l.Lettore = "0.5.0";
  l.PC = std::move(pc);
  l.Inizio = inizio;
  l.Fine = inizio + 2s;
  return l;
}

// Some systems refuse to set a folder's time; the tests that age a folder still hold then, since a
// folder that stays young is not pruned either.
void invecchia(const fs::path& p, std::chrono::hours eta) {
  std::error_code ec;
  fs::last_write_time(p, fs::file_time_type::clock::now() - eta, ec);
}

TEST(LettureSalvate, ScriveIlJsonIndentatoConIlNomeInOraLocale) {
  prova::CartellaTemporanea t;
  const Tempo inizio = Tempo(std::chrono::seconds(1741072530)) + 700ms;
  const Lettura l = lettura(inizio);
  auto percorso = salvaLettura(t / "dati", 120, l);
  ASSERT_TRUE(percorso) << percorso.error().messaggio();
  const fs::path cartella = t.percorso() / "dati" / "letture";
  EXPECT_EQ(fs::path(*percorso), cartella / nomeLetturaSalvata(inizio));
  EXPECT_EQ(leggi(*percorso), jsonIndentato(l));
  EXPECT_EQ(std::distance(fs::directory_iterator(cartella), fs::directory_iterator()), 1)
      << "no temporary file left behind";

  const std::string nome = nomeLetturaSalvata(inizio);
  ASSERT_EQ(nome.size(), 22u) << nome;
  EXPECT_EQ(nome.substr(4, 1) + nome.substr(7, 1) + nome.substr(10, 1), "--_");
  EXPECT_EQ(nome.substr(17), ".json");

  // Same local second: the later reading replaces the earlier.
  const Lettura dopo = lettura(inizio, "altro");
  ASSERT_TRUE(salvaLettura(t / "dati", 120, dopo));
  EXPECT_EQ(leggi(*percorso), jsonIndentato(dopo));
}

TEST(LettureSalvate, PotaturaPerDataDiModificaEFinale) {
  struct File {
    const char* nome;
    int giorni;  // age of the modification time
    bool resta;
  };
  const File file[] = {
      {"2024-01-01_000000.json", 121, false},
      {"2024-01-03_000000.json", 119, true},
      // Judged by its copy time, not by the date in its name.
      {"2019-01-01_000000.json", 1, true},
      {"copia.json", 400, false},
      {"2024-01-01_000000.json.tmp", 400, true},
      {"note.txt", 400, true},
      {"json", 400, true},
      {"x.JSON", 400, true},
  };
  for (int giorni : {120, 0, -3}) {
    SCOPED_TRACE(giorni);
    prova::CartellaTemporanea t;
    const fs::path cartella = t.percorso() / "letture";
    fs::create_directories(cartella);
    for (const File& f : file) {
      std::ofstream(cartella / f.nome) << "{}";
      invecchia(cartella / f.nome, std::chrono::hours(24 * f.giorni));
    }
    auto percorso = salvaLettura(testoDa(t.percorso()), giorni,
                                 lettura(Tempo(std::chrono::seconds(1741072530))));
    ASSERT_TRUE(percorso);
    EXPECT_TRUE(fs::exists(*percorso));
    for (const File& f : file) {
      SCOPED_TRACE(f.nome);
      EXPECT_EQ(fs::exists(cartella / f.nome), f.resta || giorni <= 0);
    }
  }
}

TEST(LettureSalvate, GuastiDellaPotaturaIgnorati) {
  prova::CartellaTemporanea t;
  const fs::path cartella = t.percorso() / "letture";
  // A folder whose name ends in ".json" cannot be removed while it holds something.
  fs::create_directories(cartella / "vecchia.json");
  std::ofstream(cartella / "vecchia.json" / "dentro") << "x";
  std::ofstream(cartella / "a.json") << "{}";
  invecchia(cartella / "vecchia.json", std::chrono::hours(24 * 400));
  invecchia(cartella / "a.json", std::chrono::hours(24 * 400));
  auto percorso =
      salvaLettura(testoDa(t.percorso()), 30, lettura(Tempo(std::chrono::seconds(1741072530))));
  ASSERT_TRUE(percorso) << percorso.error().messaggio();
  EXPECT_TRUE(fs::exists(*percorso));
  EXPECT_TRUE(fs::exists(cartella / "vecchia.json" / "dentro"));
  EXPECT_FALSE(fs::exists(cartella / "a.json"));
}

TEST(LettureSalvate, CartellaImpossibile) {
  prova::CartellaTemporanea t;
  std::ofstream(t.percorso() / "dati") << "un file, non una cartella";
  auto percorso = salvaLettura(t / "dati", 120, lettura(Tempo(std::chrono::seconds(0))));
  ASSERT_FALSE(percorso);
  const std::string cartella = testoDa(t.percorso() / "dati" / "letture");
  EXPECT_EQ(percorso.error().messaggio().rfind("creazione di " + cartella + ": ", 0), 0u)
      << percorso.error().messaggio();
}

TEST(LettureSalvate, RinominaImpossibileLasciaIlTemporaneo) {
  prova::CartellaTemporanea t;
  const Tempo inizio(std::chrono::seconds(1741072530));
  const fs::path finale = t.percorso() / "letture" / nomeLetturaSalvata(inizio);
  // A non-empty folder under the final name: the rename cannot replace it.
  fs::create_directories(finale / "occupato");
  auto percorso = salvaLettura(testoDa(t.percorso()), 120, lettura(inizio));
  ASSERT_FALSE(percorso);
  EXPECT_EQ(percorso.error().messaggio().rfind("scrittura di " + testoDa(finale) + ": ", 0), 0u)
      << percorso.error().messaggio();
  fs::path temporaneo = finale;
  temporaneo += ".tmp";
  EXPECT_TRUE(fs::is_regular_file(temporaneo));
}

}  // namespace
}  // namespace lettore
