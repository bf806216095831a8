// The interactive reading takes the site profiles, and nothing else, from the configuration file:
// `leggi` against an in-process agent gives the profile's counters; a missing file is no error and
// is not created; a broken one fails the run. Also run under Wine with the Windows build.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/comandi/comandi.h"
#include "lettore/prova/agente_finto.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

TEST(ProfiliModo, LeggiConProfiloNellaConfigurazione) {
  auto agente = prova::AgenteFinto::avvia({
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("HP ETHERNET MULTI-ENVIRONMENT")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.11.2.3.9.1")},
      {"1.3.6.1.2.1.25.3.2.1.2.1", prova::oid("1.3.6.1.2.1.25.3.1.5")},
      {"1.3.6.1.2.1.25.3.2.1.3.1", prova::ottetti("HP LaserJet 500 color M551")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(72864)},
      {"1.3.6.1.2.1.43.12.1.1.4.1.1", prova::ottetti("black")},
      {"1.3.6.1.2.1.43.12.1.1.4.1.2", prova::ottetti("cyan")},
      {"1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0", prova::intero(49549)},
      {"1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0", prova::intero(23315)},
  });
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  const std::string uscita = t / "lettura.json";
  const auto leggi = [&](std::string& errori) {
    std::ostringstream out, err;
    Contesto c{out, err};
    const int codice = avvia({"leggi", "127.0.0.1", "--porta", std::to_string(agente->porta()),
                              "--attesa", "1000", "--config", config, "--json", uscita},
                             c);
    errori = err.str();
    return codice;
  };
  const auto contatori = [&] {
    auto j = nlohmann::json::parse(*leggiFile(uscita), nullptr, false);
    return j["stampanti"][0]["contatori"];
  };

  std::string errori;
  ASSERT_EQ(leggi(errori), 0) << errori;
  EXPECT_FALSE(std::filesystem::exists(percorsoDa(config)));
  EXPECT_FALSE(contatori().contains("bn"));
  EXPECT_FALSE(contatori().contains("fonte_bn_colore"));

  // Only the profiles count: the file's port and community would find no printer.
  ASSERT_TRUE(scriviSostituendo(
      config,
      R"({"id": "0123456789abcdef01234567", "porta": 9, "community": ["altra"], "profili": [)"
      R"({"modello": "HP LaserJet 500 color M551",)"
      R"( "bn": ["1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0"],)"
      R"( "colore": ["1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0"]}]})",
      0600));
  ASSERT_EQ(leggi(errori), 0) << errori;
  EXPECT_EQ(contatori(), nlohmann::json::parse(R"({"totale": 72864, "bn": 49549, "colore": 23315,
      "fonte": "printer-mib", "fonte_bn_colore": "profilo", "marcatori": [72864]})"));

  ASSERT_TRUE(scriviSostituendo(
      config, R"({"profili": [{"modello": "HP LaserJet 500 color M551", "bn": ["1.3.6.x"]}]})",
      0600));
  std::filesystem::remove(percorsoDa(uscita));
  ASSERT_EQ(leggi(errori), 1);
  EXPECT_EQ(errori, "Errore: " + config +
                        " non è leggibile: profili[0].bn[0]: \"1.3.6.x\" non è un OID numerico\n");
  EXPECT_FALSE(std::filesystem::exists(percorsoDa(uscita)));
}

}  // namespace
}  // namespace lettore
