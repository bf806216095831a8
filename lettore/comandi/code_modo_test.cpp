// The reading runs with the printers of the computer's print queues: single addresses after the
// networks, shown and logged only when there are some, and never for `leggi` or when turned off.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/comandi/comandi.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/registro_prova.h"

namespace lettore {
namespace {

using ::testing::ElementsAre;

struct BancoCode {
  std::ostringstream uscita;
  std::ostringstream errori;
  Contesto contesto{uscita, errori};
  std::vector<std::vector<std::string>> scansioni;
  IndirizziDalleCode code;
  int lettureCode = 0;
  prova::CartellaTemporanea t;
  std::string config = t / "lettore.json";

  BancoCode() {
    contesto.servizi.retiLocali = [] { return std::vector<std::string>{"127.0.0.8/30"}; };
    contesto.servizi.nomeHost = [] { return std::string("pc-prova"); };
    contesto.servizi.adesso = [] { return Tempo(std::chrono::seconds(1714979289)); };
    contesto.servizi.scansiona = [this](const std::vector<std::string>& indirizzi, bool,
                                        const Configurazione&) {
      scansioni.push_back(indirizzi);
      return std::vector<Stampante>{};
    };
    contesto.servizi.codeDiStampa = [this] {
      ++lettureCode;
      return code;
    };
  }
  int avvia(const std::vector<std::string>& argomenti) {
    return lettore::avvia(argomenti, contesto);
  }
  std::vector<std::string> registro() const { return prova::vociDelRegistro(t.percorso()); }
};

TEST(ComandiCode, ScansionaAggiungeGliIndirizziDelleCode) {
  BancoCode b;
  // 127.0.0.10 is also in the local network: scanned once, still counted as one of the queues'.
  b.code = {{"127.0.0.10", "127.0.3.7", "127.0.3.8"}, {"sala.invalid"}};
  const std::string json = b.t / "lettura.json";
  ASSERT_EQ(b.avvia({"scansiona", "--json", json}), 0) << b.errori.str();
  ASSERT_EQ(b.scansioni.size(), 1u);
  EXPECT_THAT(b.scansioni[0], ElementsAre("127.0.0.9", "127.0.0.10", "127.0.3.7", "127.0.3.8"));
  EXPECT_EQ(b.errori.str(),
            "code di stampa: sala.invalid non risolto\n"
            "Dalle code di stampa: 3 indirizzi\n"
            "Ricerca stampanti su 127.0.0.8/30 (4 indirizzi)\n"
            "Lettura salvata in " + json + "\n");
  // Single addresses are no networks: the reading's networks stay those scanned.
  auto testo = leggiFile(json);
  ASSERT_TRUE(testo);
  nlohmann::json j = nlohmann::json::parse(*testo, nullptr, false);
  EXPECT_EQ(j["reti"], nlohmann::json::array({"127.0.0.8/30"}));
  // Nothing of it is ever written to a log: scansiona has none.
  EXPECT_TRUE(b.registro().empty());
}

TEST(ComandiCode, SenzaCodeNienteDiNuovo) {
  BancoCode b;
  ASSERT_EQ(b.avvia({"scansiona", "--rete", "127.0.0.4/30"}), 0);
  EXPECT_EQ(b.lettureCode, 1);
  EXPECT_EQ(b.errori.str(), "Ricerca stampanti su 127.0.0.4/30 (2 indirizzi)\n");
}

TEST(ComandiCode, QuandoLeCodeNonSiLeggono) {
  struct Caso {
    const char* nome;
    std::vector<std::string> argomenti;
    std::string configurazione;  // written before the run when not empty
    std::vector<std::string> scansione;
  };
  const Caso casi[] = {
      {"scansiona --senza-code", {"scansiona", "--senza-code"}, "", {"127.0.0.9", "127.0.0.10"}},
      {"leggi legge solo ciò che riceve", {"leggi", "127.0.0.2"}, "", {"127.0.0.2"}},
      {"esegui con code_di_stampa false",
       {"esegui"},
       R"({"id":"0123456789abcdef01234567","code_di_stampa":false})",
       {"127.0.0.9", "127.0.0.10"}},
      {"esegui --senza-code",
       {"esegui", "--senza-code"},
       R"({"id":"0123456789abcdef01234567"})",
       {"127.0.0.9", "127.0.0.10"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    BancoCode b;
    b.code = {{"127.0.3.7"}, {"sala.invalid"}};
    if (!c.configurazione.empty()) std::ofstream(b.config) << c.configurazione;
    std::vector<std::string> argomenti = c.argomenti;
    argomenti.insert(argomenti.end(), {"--config", b.config});
    ASSERT_EQ(b.avvia(argomenti), 0) << b.errori.str();
    EXPECT_EQ(b.lettureCode, 0);
    ASSERT_EQ(b.scansioni.size(), 1u);
    EXPECT_EQ(b.scansioni[0], c.scansione);
    EXPECT_EQ(b.errori.str().find("code di stampa"), std::string::npos) << b.errori.str();
    for (const std::string& r : b.registro()) EXPECT_EQ(r.find("code di stampa"), std::string::npos);
  }
}

TEST(ComandiCode, EseguiRegistraQuantiIndirizzi) {
  BancoCode b;
  b.code = {{"127.0.3.7", "127.0.0.5"}, {"sala.invalid"}};
  std::ofstream(b.config) << R"({"id":"0123456789abcdef01234567","reti":["127.0.0.4/30"],)"
                          << R"("indirizzi":["127.0.2.1"]})";
  ASSERT_EQ(b.avvia({"esegui", "--config", b.config}), 0) << b.errori.str();
  ASSERT_EQ(b.scansioni.size(), 1u);
  EXPECT_THAT(b.scansioni[0], ElementsAre("127.0.0.5", "127.0.0.6", "127.0.2.1", "127.0.3.7"));
  EXPECT_EQ(b.errori.str(), "");
  const std::vector<std::string> registro = b.registro();
  ASSERT_EQ(registro.size(), 3u);
  EXPECT_EQ(registro[0], "code di stampa: sala.invalid non risolto");
  EXPECT_EQ(registro[1], "code di stampa: 2 indirizzi");
  EXPECT_EQ(registro[2].rfind("lettura completata: 0 stampanti in 0s, salvata in ", 0), 0u);
  // The configuration file is not touched by the run.
  EXPECT_EQ(*leggiFile(b.config),
            R"({"id":"0123456789abcdef01234567","reti":["127.0.0.4/30"],"indirizzi":["127.0.2.1"]})");
}

}  // namespace
}  // namespace lettore
