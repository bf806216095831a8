// The status report names the site's counter profiles when the configuration has some.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/comandi/stato.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

TEST(StatoProfili, RigaConNumeroEModelli) {
  prova::CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  const std::string inizio =
      "Lettore Quorin " + std::string(impostazioni::versione) + "\nConfigurazione: " + config +
      "\nId lettore:     x\nInvio:          non configurato\n";
  struct Caso {
    std::string profili;
    std::string riga;
  };
  const Caso casi[] = {
      {R"([{"modello": "HP LaserJet 500 color M551", "bn": ["1.3.6.1.4.1.11.1"]}])",
       "Profili:        1 modello (HP LaserJet 500 color M551)\n"},
      {R"([{"modello": "HP LaserJet 500 color M551", "bn": ["1.3.6.1.4.1.11.1"]},)"
       R"( {"modello": "Canon LBP6670", "totale": ["1.3.6.1.4.1.1602.1"]}])",
       "Profili:        2 modelli (HP LaserJet 500 color M551, Canon LBP6670)\n"},
      {"[]", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.profili);
    ASSERT_TRUE(scriviSostituendo(config, R"({"id": "x", "profili": )" + c.profili + "}", 0600));
    std::ostringstream uscita;
    ASSERT_TRUE(mostraStato(config, uscita));
    EXPECT_EQ(uscita.str(), inizio + c.riga + "In coda:        0 letture\n");
  }
}

}  // namespace
}  // namespace lettore
