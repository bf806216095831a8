// The report of what real scheduled runs saved: three `esegui` runs against three simulated
// printers (snmpsimd on random loopback addresses, one recording per address; the last run
// without the third), then `rapporto` as a whole process.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "lettore/comandi/comandi.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/snmpsim_posix.h"
#include "lettore/uscita/json.h"

namespace lettore {
namespace rapporto_reale_posix_test {

namespace fs = std::filesystem;

TEST(RapportoReale, TreEseguiPoiRapporto) {
  const std::string stampanti = prova::cartellaStampanti();
  if (stampanti.empty()) GTEST_SKIP() << "registrazioni delle stampanti assenti";
  // snmpsimd picks a recording by community and then by the index of the endpoint the request
  // came in on: <community>/1.3.6.1.6.1.1.<index>.snmprec, so each address is another printer.
  prova::CartellaTemporanea registrazioni;
  const char* nomi[] = {"laser-mono", "mfp-colore", "toshiba-colore"};
  fs::create_directories(registrazioni.percorso() / "prova");
  for (int i = 0; i < 3; ++i) {
    fs::copy_file(fs::path(LETTORE_SORGENTI) / "lettore/prova/dati/stampanti" /
                      (std::string(nomi[i]) + ".snmprec"),
                  registrazioni.percorso() / "prova" / fmt::format("1.3.6.1.6.1.1.{}.snmprec", i));
  }
  std::random_device caso;
  const std::string base = fmt::format("127.{}.{}.", 20 + caso() % 200, caso() % 250);
  const std::vector<std::string> ip = {base + "1", base + "2", base + "3"};
  std::string motivo;
  // The older architecture: the newer one knows only the full community of each recording.
  auto agente =
      prova::AgenteSnmpsim::avvia(testoDa(registrazioni.percorso()), ip, &motivo, {"--v2c-arch"});
  if (!agente) GTEST_SKIP() << motivo;

  prova::CartellaTemporanea dati;
  const std::string config = dati / "lettore.json";
  // The third run no longer reaches the third printer (as a printer switched off).
  auto configura = [&](int quanti) {
    std::string indirizzi;
    for (int i = 0; i < quanti; ++i) indirizzi += (i ? ", \"" : "\"") + ip[i] + "\"";
    std::ofstream(config) << fmt::format(
        R"({{"id": "0123456789abcdef01234567", "cliente": "Studio Rossi", "reti": [], )"
        R"("indirizzi": [{}], "community": ["prova"], "porta": {}, )"
        R"("attesa_ms": 2000, "code_di_stampa": false, "ipp": false}})",
        indirizzi, agente->porta());
  };
  const Tempo adesso =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  std::vector<Tempo> inizi;
  for (int giro = 0; giro < 3; ++giro) {
    configura(giro < 2 ? 3 : 2);
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    // Never the machine's own networks: only the three addresses of the configuration.
    c.servizi.retiLocali = [] { return std::vector<std::string>{}; };
    c.servizi.codeDiStampa = nullptr;
    // An hour apart, as the scheduled task runs.
    const Tempo inizio = adesso - std::chrono::hours(3 - giro);
    c.servizi.adesso = [inizio] { return inizio; };
    inizi.push_back(inizio);
    ASSERT_EQ(avvia({"esegui", "--config", config}, c), 0) << errori.str();
  }
  std::size_t salvate = 0;
  for (const auto& e : fs::directory_iterator(dati.percorso() / "letture"))
    salvate += e.path().extension() == ".json";
  ASSERT_EQ(salvate, 3u);

  const std::string json = dati / "rapporto.json";
  const piattaforma::EsitoComando fatto = piattaforma::eseguiComando(
      LETTORE_ESEGUIBILE,
      {"rapporto", "--config", config, "--json", json, "--csv", dati / "rapporto.csv"});
  ASSERT_TRUE(fatto.riuscito()) << fatto.uscita;
  EXPECT_NE(fatto.uscita.find("Rapporto: " + (dati / "rapporto.html") + " (3 stampanti, 3 letture"),
            std::string::npos)
      << fatto.uscita;
  auto r = nlohmann::json::parse(*leggiFile(json), nullptr, false);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["cliente"], "Studio Rossi");
  EXPECT_EQ(r["letture"], 3);
  ASSERT_EQ(r["stampanti"].size(), 3u) << r.dump(2);
  std::set<std::string> marche;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& s = r["stampanti"][i];
    SCOPED_TRACE(s.dump());
    EXPECT_EQ(s["ip"], ip[i]);  // in address order
    EXPECT_TRUE(s["chiave"].get<std::string>().starts_with("matricola:"));
    EXPECT_EQ(s["chiave"], "matricola:" + s["matricola"].get<std::string>());
    EXPECT_EQ(s["protocollo"], "snmp");
    if (i < 2) {
      EXPECT_EQ(s["letture"], 3);
      EXPECT_EQ(s["mancate"], 0);
      EXPECT_TRUE(s["assente_da"].is_null());
    } else {
      EXPECT_EQ(s["letture"], 2);
      EXPECT_EQ(s["mancate"], 1);
      EXPECT_EQ(s["assente_da"], json::tempo(inizi[2]));
    }
    // A recording's counters stand still: no pages, but a figure.
    EXPECT_EQ(s["pagine"]["totale"], 0);
    EXPECT_FALSE(s["consumabili"].empty());
    marche.insert(s["marca"].get<std::string>());
  }
  EXPECT_EQ(marche.size(), 3u);
  const std::string pagina = *leggiFile(dati / "rapporto.html");
  for (const auto& s : r["stampanti"]) {
    EXPECT_NE(pagina.find("data-chiave=\"" + s["chiave"].get<std::string>() + "\""),
              std::string::npos);
  }
}

}  // namespace rapporto_reale_posix_test
}  // namespace lettore
