// Writes on a full disk: a small tmpfs mounted by the test (root only), filled to the last byte.
// Every write fails with "spazio su disco esaurito" and leaves no temporary file behind, run after
// run; the scheduled run ends as it should.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/invio/coda.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/uscita/letture_salvate.h"
#include "lettore/uscita/record.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

std::string leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class DiscoPienoPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "montare un file system richiede i permessi di root";
    if (mount("tmpfs", disco_.percorso().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
      GTEST_SKIP() << "tmpfs non montabile: " << std::strerror(errno);
    montato_ = true;
  }
  void TearDown() override {
    if (montato_ && umount2(disco_.percorso().c_str(), 0) != 0)
      umount2(disco_.percorso().c_str(), MNT_DETACH);
  }

  // Fills the file system: what follows can still create a file (tmpfs has inodes left) but not
  // put a byte in it.
  void riempi() {
    std::ofstream f(disco_.percorso() / "riempimento", std::ios::binary);
    const std::string blocco(4096, 'x');
    while (f.write(blocco.data(), static_cast<std::streamsize>(blocco.size()))) {
    }
    f.clear();
    f.flush();
    f.close();
    std::ofstream prova(disco_.percorso() / "prova", std::ios::binary);
    prova << 'x';
    prova.flush();
    ASSERT_FALSE(prova) << "il file system non è pieno";
    prova.close();
    fs::remove(disco_.percorso() / "prova");
  }

  // Every file left below the mount whose name ends in ".tmp".
  std::vector<std::string> temporanei() const {
    std::vector<std::string> trovati;
    for (const auto& e : fs::recursive_directory_iterator(disco_.percorso())) {
      if (e.path().extension() == ".tmp") trovati.push_back(e.path().string());
    }
    return trovati;
  }

  prova::CartellaTemporanea disco_;
  prova::CartellaTemporanea fuori_;  // for what the test itself writes
  std::string dati_ = disco_ / "dati";
  bool montato_ = false;
};

Lettura lettura() {
  Lettura l;
  l.ID = "0123456789abcdef01234567";
  l.IDLettura = "4d2c0a3e-1f6b-4c8e-9a7d-5b3e2f1a0c9d";
  l.PC = "PC-UFFICIO";
  l.Inizio = Tempo(std::chrono::seconds(1797343822));  // 2026-12-15 13:50:22 UTC
  l.Fine = l.Inizio + std::chrono::seconds(1);
  return l;
}

TEST_F(DiscoPienoPosix, LeScrittureNonLascianoTemporanei) {
  ASSERT_TRUE(creaCartelle(dati_ + "/letture"));
  ASSERT_TRUE(creaCartelle(dati_ + "/coda"));
  riempi();
  const std::string salvata = dati_ + "/letture/" + nomeLetturaSalvata(lettura().Inizio);
  const std::string inCoda = dati_ + "/coda/" + nomeInCoda(lettura().Inizio, lettura().IDLettura);
  struct Caso {
    const char* nome;
    std::function<Esito()> scrivi;
    std::string finale;
  } casi[] = {
      {"lettura salvata",
       [&] {
         auto r = salvaLettura(dati_, 30, lettura());
         return r ? Esito() : fallimento(r.error());
       },
       salvata},
      {"coda", [&] { return accoda(dati_, lettura()); }, inCoda},
      {"configurazione", [&] { return scriviSostituendo(dati_ + "/lettore.json", "{}", 0600); },
       dati_ + "/lettore.json"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // Twice: an hourly run that fails again must not add a file either.
    for (int giro = 0; giro < 2; ++giro) {
      Esito e = c.scrivi();
      ASSERT_FALSE(e);
      EXPECT_EQ(e.error().messaggio(), "scrittura di " + c.finale + ": spazio su disco esaurito");
      EXPECT_EQ(temporanei(), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(c.finale));
    }
  }
}

// The scheduled run as the customer's computer runs it, its data folder on the full disk: it ends
// with the error, the configuration untouched, and nothing left in letture/.
TEST_F(DiscoPienoPosix, EseguiTerminaSenzaTemporanei) {
  ASSERT_TRUE(creaCartelle(dati_ + "/letture"));
  const std::string config = dati_ + "/lettore.json";
  // Nothing answers on the discard port: the run finds no printer and still saves its reading.
  const std::string contenuto =
      R"({"id":"0123456789abcdef01234567","indirizzi":["127.0.0.1"],"porta":9,"attesa_ms":100,)"
      R"("invio":{"indirizzo":"http://127.0.0.1:9","chiave":"qr_)" +
      std::string(40, 'K') + R"("}})";
  std::ofstream(config) << contenuto;
  riempi();
  for (int giro = 0; giro < 2; ++giro) {
    SCOPED_TRACE(giro);
    const std::string errori = fuori_ / "errori";
    const std::string comando = std::string("'") + LETTORE_ESEGUIBILE + "' esegui --config '" +
                                config + "' </dev/null >/dev/null 2>'" + errori + "'";
    const int stato = std::system(comando.c_str());
    ASSERT_TRUE(stato != -1 && WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 1);
    const std::string testo = leggi(errori);
    fs::remove(errori);
    EXPECT_TRUE(testo.starts_with("Errore: scrittura di " + dati_ + "/letture/")) << testo;
    EXPECT_TRUE(testo.ends_with(".json: spazio su disco esaurito\n")) << testo;
    EXPECT_EQ(temporanei(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(dati_ + "/letture"));
    EXPECT_EQ(leggi(config), contenuto);
  }
}

}  // namespace
}  // namespace lettore
