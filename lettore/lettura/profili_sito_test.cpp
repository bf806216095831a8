// The site's counter profiles in a reading, against an in-process agent: a matching model gets
// the profile's counters over the vendor's, objects that are missing change nothing, a failed Get
// leaves only its note, and a printer of another model reads exactly as without profiles.
#include "lettore/lettura/profili_sito.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "lettore/lettura/lettura.h"
#include "lettore/prova/agente_finto.h"
#include "lettore/uscita/json.h"

namespace lettore {
namespace profili_sito_test {

using namespace std::chrono_literals;
using prova::AgenteFinto;

const std::string kHPBN = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0";
const std::string kHPColore = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0";

TEST(ProfiliSito, ModelloEOID) {
  EXPECT_TRUE(stessoModello("HP LaserJet 500 color M551", "  hp laserjet 500 COLOR m551\t"));
  EXPECT_FALSE(stessoModello("HP LaserJet 500 color M551", "HP LaserJet 500 color M552"));
  for (const char* buono : {"1.3", "0.39", "2.999.1", "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0",
                            "1.3.6.4294967295"}) {
    EXPECT_TRUE(controllaOIDProfilo(buono)) << buono;
  }
  for (const char* cattivo : {"", "1", ".1.3.6", "1.3.", "1..3", "1.3.06", "3.1", "1.40",
                              "1.3.6.4294967296", "1.3 .6", "1.3.6.a", "-1.3"}) {
    EXPECT_FALSE(controllaOIDProfilo(cattivo)) << cattivo;
  }
}

// A colour HP: no vendor entry, four colorants, its black-and-white and colour impressions in
// its private branch.
AgenteFinto::Valori colorHP() {
  return {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("HP ETHERNET MULTI-ENVIRONMENT")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.11.2.3.9.1")},
      {"1.3.6.1.2.1.1.5.0", prova::ottetti("NPI0A1B2C")},
      {"1.3.6.1.2.1.25.3.2.1.2.1", prova::oid("1.3.6.1.2.1.25.3.1.5")},
      {"1.3.6.1.2.1.25.3.2.1.3.1", prova::ottetti("HP LaserJet 500 color M551")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(72864)},
      {"1.3.6.1.2.1.43.12.1.1.4.1.1", prova::ottetti("black")},
      {"1.3.6.1.2.1.43.12.1.1.4.1.2", prova::ottetti("cyan")},
      {"1.3.6.1.2.1.43.12.1.1.4.1.3", prova::ottetti("magenta")},
      {"1.3.6.1.2.1.43.12.1.1.4.1.4", prova::ottetti("yellow")},
      {kHPBN, prova::intero(49549)},
      {kHPColore, prova::intero(23315)},
  };
}

struct Agente {
  std::unique_ptr<AgenteFinto> agente;
  std::string versione = "2c";
};

std::optional<Stampante> leggiCon(const Agente& a, const std::vector<ProfiloSito>& profili) {
  auto s = sessione::apri("127.0.0.1", a.agente->porta(), "public", a.versione, 500ms, 1);
  if (!s) return std::nullopt;
  auto sistema = eStampante(*s).first;
  if (!sistema) return std::nullopt;
  Stampante st = leggiStampante(*s, "127.0.0.1", *sistema, true, profili);
  s->chiudi();
  // What differs from one reading to the next anyway.
  st.LettaIl = Tempo{};
  st.Durata = 0;
  return st;
}

std::string json(const Stampante& st) {
  Lettura l;
  l.Stampanti = std::vector<Stampante>{st};
  return jsonIndentato(l);
}

TEST(ProfiliSitoFinto, ContatoriDelProfiloSopraQuelliDelProduttore) {
  // A Toshiba: its vendor profiles give bn 1000 and colore 500; the site's profile (the model
  // written in another case) gives bn from another object and the total as a sum of two.
  Agente a{AgenteFinto::avvia({
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("TOSHIBA e-STUDIO")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.1129.2.3.50")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(5000)},
      {"1.3.6.1.2.1.43.12.1.1.4.1.1", prova::ottetti("black")},
      {"1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.1", prova::contatore32(200)},
      {"1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.2", prova::contatore32(300)},
      {"1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.3", prova::contatore32(1000)},
      {"1.3.6.1.4.1.1129.9.1", prova::contatore32(777)},
      {"1.3.6.1.4.1.1129.9.2", prova::contatore32(4000)},
      {"1.3.6.1.4.1.1129.9.3", prova::contatore64(1500)},
  })};
  ASSERT_NE(a.agente, nullptr);
  const std::vector<ProfiloSito> profili = {
      {"Canon X", {"1.3.6.1.4.1.1129.9.2"}, {}, {}},
      {" toshiba E-STUDIO ", {"1.3.6.1.4.1.1129.9.1"}, {},
       {"1.3.6.1.4.1.1129.9.2", "1.3.6.1.4.1.1129.9.3"}},
  };
  const std::size_t prima = a.agente->richieste().size();
  auto st = leggiCon(a, profili);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->Errori.empty()) << ::testing::PrintToString(st->Errori);
  EXPECT_EQ(st->Contatori.BN, 777);
  EXPECT_EQ(st->Contatori.Colore, 500);  // the vendor's: the site's profile has no colore
  EXPECT_EQ(st->Contatori.FonteBnColore, "profilo");
  EXPECT_EQ(st->Contatori.Totale, 5500);
  EXPECT_EQ(st->Contatori.Fonte, "profilo");
  EXPECT_EQ(st->Contatori.Marcatori, std::vector<std::int64_t>{5000});
  // One Get for the profile's three objects.
  const auto richieste = a.agente->richieste();
  std::size_t conProfilo = 0;
  for (std::size_t i = prima; i < richieste.size(); ++i) {
    if (std::find(richieste[i].oids.begin(), richieste[i].oids.end(), "1.3.6.1.4.1.1129.9.1") !=
        richieste[i].oids.end()) {
      ++conProfilo;
      EXPECT_EQ(richieste[i].oids, (std::vector<std::string>{"1.3.6.1.4.1.1129.9.1",
                                                             "1.3.6.1.4.1.1129.9.2",
                                                             "1.3.6.1.4.1.1129.9.3"}));
    }
  }
  EXPECT_EQ(conProfilo, 1u);
  const std::string testo = json(*st);
  EXPECT_NE(testo.find(R"("fonte": "profilo",
        "fonte_bn_colore": "profilo",
        "marcatori")"),
            std::string::npos)
      << testo;
}

TEST(ProfiliSitoFinto, OggettiMancantiEGetFallita) {
  const ProfiloSito hp = {"HP LaserJet 500 color M551", {kHPBN}, {kHPColore}, {}};
  struct Caso {
    const char* nome;
    std::string versione;
    std::vector<ProfiloSito> profili;
    std::optional<std::int64_t> bn;
    bool nota;
  } casi[] = {
      {"profilo applicato", "2c", {hp}, 49549, false},
      {"altro modello", "2c", {{"HP LaserJet 600 M601", {kHPBN}, {kHPColore}, {}}}, {}, false},
      // v2c answers noSuchInstance for the missing object: no counter, no note.
      {"oggetto mancante", "2c", {{hp.Modello, {kHPBN + "9"}, {}, {}}}, {}, false},
      // The agent stops answering right before the profile's Get.
      {"Get fallita", "2c", {hp}, {}, true},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    Agente a{AgenteFinto::avvia(colorHP()), c.versione};
    ASSERT_NE(a.agente, nullptr);
    auto senza = leggiCon(a, {});
    if (c.nota) {
      // The reading without profiles asked as much as the one with them asks before their Get.
      AgenteFinto::Comportamento muto;
      muto.rispondiPrime = static_cast<int>(2 * a.agente->richieste().size());
      a.agente->imposta(muto);
    }
    auto con = leggiCon(a, c.profili);
    ASSERT_TRUE(senza);
    ASSERT_TRUE(con);
    EXPECT_EQ(senza->Contatori.BN, std::nullopt);
    EXPECT_EQ(con->Contatori.BN, c.bn);
    if (c.bn) {
      EXPECT_EQ(con->Contatori.Colore, 23315);
      EXPECT_EQ(con->Contatori.FonteBnColore, "profilo");
      EXPECT_EQ(con->Contatori.Totale, 72864);
      EXPECT_EQ(con->Contatori.Fonte, "printer-mib");
      continue;
    }
    if (c.nota) {
      ASSERT_FALSE(con->Errori.empty());
      EXPECT_TRUE(con->Errori.back().starts_with("contatori del sito: ")) << con->Errori.back();
      con->Errori.pop_back();
    }
    // Otherwise the reading is the one without profiles, byte for byte.
    EXPECT_EQ(json(*con), json(*senza));
  }
}

}  // namespace
}  // namespace lettore
