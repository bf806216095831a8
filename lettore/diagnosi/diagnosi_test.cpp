#include "lettore/diagnosi/diagnosi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/prova/agente_finto.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;
using prova::AgenteFinto;
namespace fs = std::filesystem;

// 05/03/2025 14:07:09
std::tm oraFissa() {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  return t;
}

std::string contenuto(const std::string& percorso) {
  auto letto = leggiFile(percorso);
  return letto ? *letto : "<" + letto.error().messaggio() + ">";
}

Configurazione configurazione(std::uint16_t porta, std::vector<std::string> community,
                              std::int64_t attesaMs = 2000) {
  Configurazione c = predefinita();
  c.Porta = porta;
  c.Community = std::move(community);
  c.AttesaMs = attesaMs;
  return c;
}

// A colour printer of a known maker, with values outside the dumped subtrees (and under a longer
// enterprise number that shares the maker's digits) that must stay out of the file.
AgenteFinto::Valori stampanteRicoh() {
  return {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("RICOH MP C2099")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.367.1.1")},
      {"1.3.6.1.2.1.1.3.0", prova::timeTicks(8640123)},
      {"1.3.6.1.2.1.1.5.0", prova::ottetti("Ufficio \"A\" \\ B")},
      {"1.3.6.1.2.1.1.6.0", prova::ottetti("Piano 1\nstanza 3")},
      {"1.3.6.1.2.1.1.7.0", prova::intero(72)},
      {"1.3.6.1.2.1.2.1.0", prova::intero(2)},
      {"1.3.6.1.2.1.25.1.1.0", prova::timeTicks(100)},
      {"1.3.6.1.2.1.25.3.2.1.3.1", prova::ottetti("RICOH MP C2099")},
      {"1.3.6.1.2.1.25.3.5.1.1.1", prova::intero(2)},
      {"1.3.6.1.2.1.43.5.1.1.2.1", prova::intero(3)},
      {"1.3.6.1.2.1.43.5.1.1.10.1", prova::intero(4)},
      {"1.3.6.1.2.1.43.5.1.1.17.1", prova::ottetti("E175M930123")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(12345)},
      {"1.3.6.1.4.1.367.3.2.1.2.19.1.0", prova::intero(1000)},
      {"1.3.6.1.4.1.367.3.2.1.2.19.2.0", prova::intero(-200)},
      {"1.3.6.1.4.1.3670.1.0", prova::intero(5)},
  };
}

constexpr std::string_view kAnnotazioni =
    "# Annotare qui i contatori letti sul pannello nello stesso momento:\n"
    "#   totale:            bianco e nero:            colore:\n"
    "#\n";

constexpr std::string_view kSezioniRicoh =
    "\n## Sistema (1.3.6.1.2.1.1): 6 valori\n"
    "1.3.6.1.2.1.1.1.0 = \"RICOH MP C2099\"\n"
    "1.3.6.1.2.1.1.2.0 = \"1.3.6.1.4.1.367.1.1\"\n"
    "1.3.6.1.2.1.1.3.0 = 8640123\n"
    "1.3.6.1.2.1.1.5.0 = \"Ufficio \\\"A\\\" \\\\ B\"\n"
    "1.3.6.1.2.1.1.6.0 = \"Piano 1\\nstanza 3\"\n"
    "1.3.6.1.2.1.1.7.0 = 72\n"
    "\n## Dispositivi (Host Resources) (1.3.6.1.2.1.25.3): 2 valori\n"
    "1.3.6.1.2.1.25.3.2.1.3.1 = \"RICOH MP C2099\"\n"
    "1.3.6.1.2.1.25.3.5.1.1.1 = 2\n"
    "\n## Printer MIB (1.3.6.1.2.1.43): 4 valori\n"
    "1.3.6.1.2.1.43.5.1.1.2.1 = 3\n"
    "1.3.6.1.2.1.43.5.1.1.10.1 = 4\n"
    "1.3.6.1.2.1.43.5.1.1.17.1 = \"E175M930123\"\n"
    "1.3.6.1.2.1.43.10.2.1.4.1.1 = 12345\n"
    "\n## Ramo privato del produttore (1.3.6.1.4.1.367): 2 valori\n"
    "1.3.6.1.4.1.367.3.2.1.2.19.1.0 = 1000\n"
    "1.3.6.1.4.1.367.3.2.1.2.19.2.0 = -200\n";

constexpr std::string_view kProgressoRicoh =
    "Lettura Sistema...\n"
    "Lettura Dispositivi (Host Resources)...\n"
    "Lettura Printer MIB...\n"
    "Lettura Ramo privato del produttore...\n";

TEST(Diagnosi, FileIntero) {
  auto agente = AgenteFinto::avvia(stampanteRicoh());
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string file = t / "diagnosi.txt";
  // A longer file from an earlier dump: nothing of it may remain.
  ASSERT_TRUE(scriviSostituendo(file, std::string(10000, 'x') + "\n", 0644));

  std::ostringstream errori;
  // Only the second community answers, in version 2c.
  auto fatta = diagnosi("127.0.0.1", file, configurazione(agente->porta(), {"private", "public"}, 300),
                        errori, oraFissa);
  ASSERT_TRUE(fatta) << fatta.error().messaggio();

  EXPECT_EQ(contenuto(file),
            "# Diagnosi lettore Quorin " + std::string(impostazioni::versione) + "\n" + std::string(
                        "# Stampante 127.0.0.1, SNMP v2c, community \"public\"\n"
                        "# Data 05/03/2025 14:07:09\n"
                        "# Marca Ricoh, sysObjectID 1.3.6.1.4.1.367.1.1\n"
                        "# Descrizione RICOH MP C2099\n"
                        "#\n") +
                std::string(kAnnotazioni) + std::string(kSezioniRicoh));
  EXPECT_EQ(errori.str(), std::string(kProgressoRicoh) + "Diagnosi salvata in " + file +
                              " (14 valori)\n");
  // Every walk went through the one session that answered.
  for (const prova::RichiestaSnmp& r : agente->richieste()) {
    if (r.pdu == ber::PduGet && r.community == "private") continue;
    EXPECT_EQ(r.community, "public");
    EXPECT_EQ(r.versione, 1);
  }
}

TEST(Diagnosi, DispositivoSoloV1) {
  AgenteFinto::Comportamento soloV1;
  soloV1.soloV1 = true;
  auto agente = AgenteFinto::avvia(stampanteRicoh(), soloV1);
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string file = t / "v1.txt";
  std::ostringstream errori;
  auto fatta = diagnosi("127.0.0.1", file, configurazione(agente->porta(), {"public"}, 200),
                        errori, oraFissa);
  ASSERT_TRUE(fatta) << fatta.error().messaggio();

  const std::string testo = contenuto(file);
  EXPECT_NE(testo.find("\n# Stampante 127.0.0.1, SNMP v1, community \"public\"\n"),
            std::string::npos)
      << testo;
  // The same values as in version 2c, walked with GetNext.
  EXPECT_TRUE(testo.ends_with(std::string(kAnnotazioni) + std::string(kSezioniRicoh))) << testo;
  bool percorsa = false;
  for (const prova::RichiestaSnmp& r : agente->richieste()) {
    if (r.versione == 1) {
      EXPECT_EQ(r.pdu, ber::PduGet);  // the search in version 2c, unanswered
      continue;
    }
    EXPECT_NE(r.pdu, ber::PduGetBulk);
    percorsa = percorsa || r.pdu == ber::PduGetNext;
  }
  EXPECT_TRUE(percorsa);
}

TEST(Diagnosi, IntestazioneDiUnDispositivoStrano) {
  // No sysObjectID, an unknown maker and a description with line ends and other controls.
  auto agente = AgenteFinto::avvia({
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("Linea 1\r\nLinea 2\tfine \xe2\x80\xa8 è")},
      {"1.3.6.1.2.1.43.5.1.1.16.1", prova::ottetti("x")},
  });
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string file = t / "strano.txt";
  std::ostringstream errori;
  auto fatta = diagnosi("127.0.0.1", file, configurazione(agente->porta(), {"public"}), errori,
                        oraFissa);
  ASSERT_TRUE(fatta) << fatta.error().messaggio();
  EXPECT_EQ(contenuto(file),
            "# Diagnosi lettore Quorin " + std::string(impostazioni::versione) + "\n" + std::string(
                        "# Stampante 127.0.0.1, SNMP v2c, community \"public\"\n"
                        "# Data 05/03/2025 14:07:09\n"
                        "# Marca , sysObjectID \n"
                        "# Descrizione Linea 1  Linea 2 fine   è\n"
                        "#\n") +
                std::string(kAnnotazioni) +
                "\n## Sistema (1.3.6.1.2.1.1): 1 valori\n"
                "1.3.6.1.2.1.1.1.0 = \"Linea 1\\r\\nLinea 2\\tfine \\u2028 è\"\n"
                "\n## Dispositivi (Host Resources) (1.3.6.1.2.1.25.3): 0 valori\n"
                "\n## Printer MIB (1.3.6.1.2.1.43): 1 valori\n"
                "1.3.6.1.2.1.43.5.1.1.16.1 = \"x\"\n");
  EXPECT_EQ(errori.str(),
            "Lettura Sistema...\nLettura Dispositivi (Host Resources)...\nLettura Printer MIB...\n"
            "Diagnosi salvata in " + file + " (2 valori)\n");
}

TEST(Diagnosi, PercorsoInterrottoNonFermaLeSezioniSeguenti) {
  AgenteFinto::Valori valori = stampanteRicoh();
  for (int i = 1; i <= 45; ++i) {
    valori["1.3.6.1.2.1.25.3.2.1.1." + std::to_string(i)] = prova::intero(i);
  }
  // The Get, the system group's one GetBulk and the first GetBulk of the devices are answered;
  // nothing after that.
  AgenteFinto::Comportamento c;
  c.rispondiPrime = 3;
  auto agente = AgenteFinto::avvia(valori, c);
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string file = t / "interrotta.txt";
  std::ostringstream errori;
  auto fatta = diagnosi("127.0.0.1", file, configurazione(agente->porta(), {"public"}, 100),
                        errori, oraFissa);
  ASSERT_TRUE(fatta) << fatta.error().messaggio();

  const std::string testo = contenuto(file);
  std::string attese = "\n## Dispositivi (Host Resources) (1.3.6.1.2.1.25.3): 20 valori\n"
                       "## interrotta: request timeout (after 1 retries)\n";
  for (int i = 1; i <= 20; ++i) {
    attese += "1.3.6.1.2.1.25.3.2.1.1." + std::to_string(i) + " = " + std::to_string(i) + "\n";
  }
  attese += "\n## Printer MIB (1.3.6.1.2.1.43): 0 valori\n"
            "## interrotta: request timeout (after 1 retries)\n"
            "\n## Ramo privato del produttore (1.3.6.1.4.1.367): 0 valori\n"
            "## interrotta: request timeout (after 1 retries)\n";
  EXPECT_TRUE(testo.ends_with(attese)) << testo;
  EXPECT_NE(testo.find("\n## Sistema (1.3.6.1.2.1.1): 6 valori\n1.3.6.1.2.1.1.1.0 = "),
            std::string::npos)
      << testo;
  EXPECT_EQ(errori.str(), std::string(kProgressoRicoh) + "Diagnosi salvata in " + file +
                              " (26 valori)\n");
}

TEST(Diagnosi, NessunaRispostaNessunFile) {
  AgenteFinto::Comportamento muto;
  muto.silenzioso = true;
  muto.community = "";
  auto agente = AgenteFinto::avvia({{"1.3.6.1.2.1.1.1.0", prova::ottetti("x")}}, muto);
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string nuovo = t / "nuovo.txt";
  const std::string vecchio = t / "vecchio.txt";
  ASSERT_TRUE(scriviSostituendo(vecchio, "dump di ieri\n", 0644));
  for (const std::string& file : {nuovo, vecchio}) {
    SCOPED_TRACE(file);
    std::ostringstream errori;
    auto fatta = diagnosi("127.0.0.1", file,
                          configurazione(agente->porta(), {"private", "public"}, 50), errori,
                          oraFissa);
    ASSERT_FALSE(fatta);
    EXPECT_EQ(fatta.error().messaggio(),
              "127.0.0.1 non risponde a SNMP con le community indicate");
    EXPECT_EQ(errori.str(), "");
  }
  EXPECT_FALSE(fs::exists(t.percorso() / "nuovo.txt"));
  EXPECT_EQ(contenuto(vecchio), "dump di ieri\n");

  // Version 2c then 1, the communities in order, each tried twice with the two objects.
  struct Attesa {
    std::int64_t versione;
    const char* community;
  };
  const Attesa ordine[] = {{1, "private"}, {1, "private"}, {1, "public"}, {1, "public"},
                           {0, "private"}, {0, "private"}, {0, "public"}, {0, "public"}};
  const auto richieste = agente->richieste();
  ASSERT_EQ(richieste.size(), 2 * std::size(ordine));  // two dumps
  for (std::size_t i = 0; i < richieste.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = richieste[i];
    EXPECT_EQ(r.versione, ordine[i % std::size(ordine)].versione);
    EXPECT_EQ(r.community, ordine[i % std::size(ordine)].community);
    EXPECT_EQ(r.pdu, ber::PduGet);
    EXPECT_EQ(r.oids, (std::vector<std::string>{"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0"}));
  }
}

TEST(Diagnosi, FileNonCreabile) {
  auto agente = AgenteFinto::avvia(stampanteRicoh());
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string file = (t / "manca") + "/d.txt";
  std::ostringstream errori;
  auto fatta = diagnosi("127.0.0.1", file, configurazione(agente->porta(), {"public"}), errori,
                        oraFissa);
  ASSERT_FALSE(fatta);
  EXPECT_EQ(fatta.error().messaggio(), file + ": file o cartella inesistente");
  EXPECT_EQ(errori.str(), "");
  // Nothing was walked.
  EXPECT_EQ(agente->richieste().size(), 1u);
}

TEST(Diagnosi, Sezioni) {
  struct Caso {
    const char* oggetto;
    const char* privato;  // "" for three sections only
  } casi[] = {
      {"1.3.6.1.4.1.1602.4.6", "1.3.6.1.4.1.1602"},
      {"1.3.6.1.4.1.367.1.1", "1.3.6.1.4.1.367"},
      {"1.3.6.1.4.1.11", "1.3.6.1.4.1.11"},
      {"1.3.6.1.2.1.1", ""},
      {"1.3.6.1.4.10.5", ""},
      {"1.3.6.1.4.1", ""},
      {"", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.oggetto);
    auto sezioni = sezioniDiagnosi(c.oggetto);
    ASSERT_EQ(sezioni.size(), *c.privato ? 4u : 3u);
    EXPECT_EQ(sezioni[0].nome, "Sistema");
    EXPECT_EQ(sezioni[0].oid, "1.3.6.1.2.1.1");
    EXPECT_EQ(sezioni[1].nome, "Dispositivi (Host Resources)");
    EXPECT_EQ(sezioni[1].oid, "1.3.6.1.2.1.25.3");
    EXPECT_EQ(sezioni[2].nome, "Printer MIB");
    EXPECT_EQ(sezioni[2].oid, "1.3.6.1.2.1.43");
    if (*c.privato) {
      EXPECT_EQ(sezioni[3].nome, "Ramo privato del produttore");
      EXPECT_EQ(sezioni[3].oid, c.privato);
    }
  }
}

TEST(Diagnosi, TestiDiSupporto) {
  std::tm fine{};
  fine.tm_year = 99;
  fine.tm_mon = 11;
  fine.tm_mday = 31;
  fine.tm_hour = 23;
  fine.tm_min = 59;
  fine.tm_sec = 59;
  EXPECT_EQ(dataDiagnosi(oraFissa()), "05/03/2025 14:07:09");
  EXPECT_EQ(dataDiagnosi(fine), "31/12/1999 23:59:59");
  EXPECT_EQ(std::string_view("#   totale:            bianco e nero:            colore:").size(),
            56u);

  struct Caso {
    const char* nome;
    std::string dentro;
    std::string fuori;
  } casi[] = {
      {"righe", "a\r\nb\n", "a  b "},
      {"C0 e DEL", std::string("a\0b\x1b[0m\x7f", 8), "a b [0m "},
      {"C1 e separatori", "x\xc2\x85y\xe2\x80\xa8z\xe2\x80\xa9", "x y z "},
      {"testo normale", "Città «più» € \xc2\xa0", "Città «più» € \xc2\xa0"},
      {"sequenza tronca", "a\xc2", "a\xc2"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(senzaControlli(c.dentro), c.fuori);
  }
}

}  // namespace
}  // namespace lettore
