// "code_di_stampa" in lettore.json: read as written, written only when false, so that a file
// that never had it is written back byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The default text is kept in `senza` and used twice: first to show that the key is absent, later
// as the raw content of a file that must come back unchanged after a load.
TEST(ConfigurazioneCode, ScrittaSoloQuandoFalsa) {
  prova::CartellaTemporanea cartella;
  const std::string file = cartella / "lettore.json";
  Configurazione c = predefinita();
  EXPECT_TRUE(c.CodeDiStampa);
  // The id must not be empty: the loader gives a new id to a file without one and rewrites it, and
  // the comparisons below would then fail.
  c.ID = "0123456789abcdef01234567";
  const std::string senza = testoConfigurazione(c);
  EXPECT_THAT(senza, Not(HasSubstr("code_di_stampa")));

  c.CodeDiStampa = false;
  const std::string con = testoConfigurazione(c);
  // Pins the place of the key as well as its value: after "indirizzi" and before "community", at
  // the top indentation level.
  EXPECT_THAT(con, HasSubstr("  \"indirizzi\": [],\n  \"code_di_stampa\": false,\n  \"community\""));
  ASSERT_TRUE(salvaConfigurazione(file, c));
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  EXPECT_FALSE(r.configurazione.CodeDiStampa);
  EXPECT_EQ(*leggiFile(file), con);

  // Written back by the installation after loading: unchanged either way.
  r.configurazione.Invio.Chiave = "k";
  EXPECT_THAT(testoConfigurazione(r.configurazione), HasSubstr("\"code_di_stampa\": false"));
  std::ofstream(file, std::ios::binary) << senza;
  r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore);
  EXPECT_TRUE(r.configurazione.CodeDiStampa);
  EXPECT_EQ(testoConfigurazione(r.configurazione), senza);
}

TEST(ConfigurazioneCode, ValoriLetti) {
  struct Caso {
    const char* testo;
    bool code;
    std::string errore;
  };
  // Key names match in any letter case, and null keeps the default, true. In the last case `code`
  // is not compared, since the error branch looks at the message alone.
  const Caso casi[] = {
      {R"({"id":"x"})", true, ""},
      {R"({"id":"x","code_di_stampa":true})", true, ""},
      {R"({"id":"x","code_di_stampa":false})", false, ""},
      {R"({"id":"x","Code_Di_Stampa":false})", false, ""},
      {R"({"id":"x","code_di_stampa":null})", true, ""},
      {R"({"id":"x","code_di_stampa":"no"})", true,
       "il campo \"code_di_stampa\" deve essere true o false"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.testo);
    // A new folder per case, so a file left by one case cannot be what the next one loads.
    prova::CartellaTemporanea cartella;
    const std::string file = cartella / "lettore.json";
    std::ofstream(file, std::ios::binary) << c.testo;
    auto r = caricaConfigurazione(file);
    if (c.errore.empty()) {
      ASSERT_FALSE(r.errore) << r.errore->messaggio();
      EXPECT_EQ(r.configurazione.CodeDiStampa, c.code);
      // A file that only turns something on keeps its text: nothing is rewritten.
      EXPECT_EQ(*leggiFile(file), c.testo);
    } else {
      ASSERT_TRUE(r.errore);
      // A substring is enough here because the loader puts the file's path before the reason.
      EXPECT_THAT(r.errore->messaggio(), HasSubstr(c.errore));
    }
  }
}

}  // namespace
}  // namespace lettore
