// What only POSIX systems show: permission bits, a file size limit standing in for a full disk,
// and the environment that picks the default data folder.
#include <stdlib.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lettore/configurazione/configurazione.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/limite_file_posix.h"
#include "lettore/piattaforma/registro.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

unsigned modo(const std::string& percorso) {
  struct stat s {};
  if (::stat(percorso.c_str(), &s) != 0) return 0;
  return s.st_mode & 07777;
}

// With no umask in the way, only what the program sets shows.
class SenzaUmask : public ::testing::Test {
 protected:
  void SetUp() override { vecchia_ = ::umask(0); }
  void TearDown() override { ::umask(vecchia_); }
  mode_t vecchia_ = 0;
  prova::CartellaTemporanea cartella;
};

TEST_F(SenzaUmask, PermessiDiConfigurazioneCartelleERegistro) {
  std::string file = cartella / "nuova/dati/lettore.json";
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  EXPECT_EQ(modo(file), 0600u);
  EXPECT_EQ(modo(cartella / "nuova/dati"), 0755u);
  EXPECT_EQ(modo(cartella / "nuova"), 0755u);

  registra(cartella / "nuova/dati", "prima voce");
  EXPECT_EQ(modo(cartella / "nuova/dati/lettore.log"), 0644u);
}

// A file size limit makes the write fail halfway, as a full disk would: the old file stays whole
// and no temporary file is left.
TEST(ConfigurazioneDiscoPieno, VecchioFileIntatto) {
  prova::CartellaTemporanea cartella;
  std::string file = cartella / "lettore.json";
  Configurazione vecchia = predefinita();
  vecchia.ID = "vecchio";
  ASSERT_TRUE(salvaConfigurazione(file, vecchia));
  std::string prima = testoConfigurazione(vecchia);

  Configurazione nuova = predefinita();
  nuova.ID = "nuovo";
  nuova.Invio.Chiave = std::string(4096, 'k');

  Esito esito;
  prova::conFileAlPiu(1024, [&] { esito = salvaConfigurazione(file, nuova); });

  ASSERT_FALSE(esito);
  EXPECT_THAT(esito.error().messaggio(), StartsWith("scrittura di " + file + ": "));
  auto dopo = leggiFile(file);
  ASSERT_TRUE(dopo);
  EXPECT_EQ(*dopo, prima);
  std::vector<std::string> file_nella_cartella;
  for (const auto& voce : fs::directory_iterator(cartella.percorso()))
    file_nella_cartella.push_back(voce.path().filename().string());
  EXPECT_EQ(file_nella_cartella, std::vector<std::string>{"lettore.json"});
}

// Sets or clears environment variables for one test and puts them back afterwards.
class Ambiente : public ::testing::Test {
 protected:
  void imposta(const char* nome, const char* valore) {
    if (!salvate_.contains(nome)) {
      const char* v = ::getenv(nome);
      salvate_[nome] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    if (valore)
      ::setenv(nome, valore, 1);
    else
      ::unsetenv(nome);
  }
  void TearDown() override {
    for (const auto& [nome, valore] : salvate_) {
      if (valore)
        ::setenv(nome.c_str(), valore->c_str(), 1);
      else
        ::unsetenv(nome.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> salvate_;
};

TEST_F(Ambiente, CartellaDati) {
  imposta("ProgramData", "/pd");
  imposta("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(cartellaDati(), "/pd/Quorin/Lettore");
  imposta("ProgramData", "");
  EXPECT_EQ(cartellaDati(), "/xdg/quorin-lettore");
  imposta("ProgramData", nullptr);
  imposta("XDG_CONFIG_HOME", nullptr);
  imposta("HOME", "/casa");
  EXPECT_EQ(cartellaDati(), "/casa/.config/quorin-lettore");
  imposta("HOME", nullptr);
  EXPECT_EQ(cartellaDati(), "quorin-lettore");
}

}  // namespace
}  // namespace lettore
