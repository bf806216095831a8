#include "lettore/scoperta/scansione.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "lettore/prova/agente_finto.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> indirizzi(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(fmt::format("10.0.{}.{}", i / 250, i % 250 + 1));
  return v;
}

std::pair<Stampante, bool> trovata(const std::string& ip) {
  Stampante s;
  s.IP = ip;
  return {s, true};
}

TEST(Scansione, SessantaquattroLavoratoriOgniIndirizzoUnaVolta) {
  const auto elenco = indirizzi(300);
  std::mutex mutex;
  std::condition_variable cv;
  int attivi = 0;     // guarded by mutex
  int massimo = 0;    // guarded by mutex
  bool pieno = false;  // guarded by mutex
  std::multiset<std::string> provati;  // guarded by mutex
  auto prova = [&](const std::string& ip) -> std::pair<Stampante, bool> {
    std::unique_lock blocco(mutex);
    provati.insert(ip);
    massimo = std::max(massimo, ++attivi);
    if (attivi == kLavoratori) pieno = true;
    cv.notify_all();
    // The first wave holds its workers until the whole pool is busy: a smaller pool never gets
    // there, a larger one goes past 64.
    if (provati.size() <= kLavoratori) cv.wait_for(blocco, 5s, [&] { return pieno; });
    --attivi;
    return {Stampante{}, false};
  };
  std::ostringstream errori;
  auto risultato = scansionaCon(elenco, false, prova, errori);
  EXPECT_TRUE(risultato.empty());
  EXPECT_EQ(massimo, kLavoratori);
  EXPECT_EQ(provati, std::multiset<std::string>(elenco.begin(), elenco.end()));
  EXPECT_EQ(errori.str(), "");
}

TEST(Scansione, RigheDiAvanzamento) {
  const auto elenco = indirizzi(100);
  {
    SCOPED_TRACE("interattiva, nessuna stampante");
    std::ostringstream errori;
    scansionaCon(elenco, true, [](const std::string&) { return std::pair{Stampante{}, false}; },
                 errori);
    EXPECT_EQ(errori.str(),
              "\r  32/100 indirizzi controllati, 0 stampanti"
              "\r  64/100 indirizzi controllati, 0 stampanti"
              "\r  96/100 indirizzi controllati, 0 stampanti"
              "\r  100/100 indirizzi controllati, 0 stampanti\n");
  }
  {
    SCOPED_TRACE("interattiva, ogni indirizzo una stampante");
    std::ostringstream errori;
    auto r = scansionaCon(elenco, true, trovata, errori);
    EXPECT_EQ(r.size(), 100u);
    // A record is listed before its address is counted, so each line shows at least as many
    // printers as addresses.
    std::string testo = errori.str();
    for (const char* conteggio : {"32", "64", "96"}) {
      auto inizio = testo.find(std::string("\r  ") + conteggio + "/100 indirizzi controllati, ");
      ASSERT_NE(inizio, std::string::npos) << conteggio;
      int stampanti = std::stoi(testo.substr(testo.find(", ", inizio) + 2));
      EXPECT_GE(stampanti, std::stoi(conteggio));
    }
    EXPECT_TRUE(testo.ends_with("\r  100/100 indirizzi controllati, 100 stampanti\n")) << testo;
    EXPECT_EQ(std::count(testo.begin(), testo.end(), '\r'), 4);
  }
  {
    SCOPED_TRACE("non interattiva");
    std::ostringstream errori;
    auto r = scansionaCon(elenco, false, trovata, errori);
    EXPECT_EQ(r.size(), 100u);
    EXPECT_EQ(errori.str(), "");
  }
  {
    SCOPED_TRACE("elenco vuoto");
    std::ostringstream errori;
    EXPECT_TRUE(scansionaCon({}, true, trovata, errori).empty());
    EXPECT_EQ(errori.str(), "\r  0/0 indirizzi controllati, 0 stampanti\n");
  }
}

TEST(Scansione, OrdineNumericoQualunqueSiaIlPrimoARispondere) {
  // The addresses that come first in the list answer last.
  const std::vector<std::string> elenco = {"10.0.0.100", "10.0.0.2", "10.0.0.10", "10.0.0.9",
                                           "10.0.0.1"};
  auto prova = [&](const std::string& ip) {
    auto posizione = std::find(elenco.begin(), elenco.end(), ip) - elenco.begin();
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * (elenco.size() - posizione)));
    return trovata(ip);
  };
  std::ostringstream errori;
  auto r = scansionaCon(elenco, false, prova, errori);
  std::vector<std::string> ip;
  for (const auto& s : r) ip.push_back(s.IP);
  EXPECT_EQ(ip, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.9", "10.0.0.10",
                                          "10.0.0.100"}));
}

// A printer as small as the probe accepts it: the system group and one page counter.
prova::AgenteFinto::Valori stampanteFinta() {
  return {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("Stampante di prova")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.99999.1")},
      {"1.3.6.1.2.1.1.3.0", prova::timeTicks(12345)},
      {"1.3.6.1.2.1.1.5.0", prova::ottetti("STAMPA-1")},
      {"1.3.6.1.2.1.1.6.0", prova::ottetti("Ufficio")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(4321)},
  };
}

Configurazione configurazione(std::uint16_t porta, std::vector<std::string> community) {
  Configurazione c = predefinita();
  c.Porta = porta;
  c.AttesaMs = 200;
  c.DatiGrezzi = false;
  c.Community = std::move(community);
  return c;
}

// Versions and communities of the requests, in the order the agent received them.
std::vector<std::string> tentativi(const prova::AgenteFinto& agente) {
  std::vector<std::string> v;
  for (const auto& r : agente.richieste()) {
    std::string t = (r.versione == 0 ? "v1 " : r.versione == 3 ? "v3 " : "v2c ") + r.community;
    if (v.empty() || v.back() != t) v.push_back(t);
  }
  return v;
}

TEST(ProvaIndirizzo, VersioniECommunityInOrdine) {
  struct Caso {
    const char* nome;
    prova::AgenteFinto::Valori valori;
    prova::AgenteFinto::Comportamento comportamento;
    bool trovata;
    std::vector<std::string> tentativi;
  };
  prova::AgenteFinto::Comportamento seconda;
  seconda.community = "seconda";
  prova::AgenteFinto::Comportamento soloV1;
  soloV1.community = "seconda";
  soloV1.soloV1 = true;
  prova::AgenteFinto::Comportamento tutte;
  tutte.community = "";
  const Caso casi[] = {
      {"risponde alla seconda community", stampanteFinta(), seconda, true,
       {"v2c prima", "v2c seconda"}},
      {"risponde solo in v1, dopo ogni community in v2c", stampanteFinta(), soloV1, true,
       {"v2c prima", "v2c seconda", "v1 prima", "v1 seconda"}},
      // One Get of the system group is enough to hear that it is no printer.
      {"non è una stampante", {{"1.3.6.1.2.1.1.1.0", prova::ottetti("Switch 24 porte")}}, tutte,
       false, {"v2c prima"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto agente = prova::AgenteFinto::avvia(c.valori, c.comportamento);
    ASSERT_NE(agente, nullptr);
    auto conf = configurazione(agente->porta(), {"prima", "seconda"});
    auto [stampante, trovata] = provaIndirizzo("127.0.0.1", 200ms, conf);
    EXPECT_EQ(trovata, c.trovata);
    EXPECT_EQ(tentativi(*agente), c.tentativi);
    if (c.trovata) {
      EXPECT_EQ(stampante.IP, "127.0.0.1");
      EXPECT_EQ(stampante.Descrizione, "Stampante di prova");
      EXPECT_EQ(stampante.Nome, "STAMPA-1");
    }
  }
}

TEST(ProvaIndirizzo, IndirizzoMutoCostaMezzaAttesaPerTentativo) {
  prova::AgenteFinto::Comportamento muto;
  muto.silenzioso = true;
  auto agente = prova::AgenteFinto::avvia(stampanteFinta(), muto);
  ASSERT_NE(agente, nullptr);
  auto conf = configurazione(agente->porta(), {"prima", "seconda"});
  auto inizio = std::chrono::steady_clock::now();
  auto [stampante, trovata] = provaIndirizzo("127.0.0.1", 200ms, conf);
  auto durata = std::chrono::steady_clock::now() - inizio;
  EXPECT_FALSE(trovata);
  // Two communities in two versions, one request each without retries, 100 ms each.
  EXPECT_EQ(agente->richieste().size(), 4u);
  EXPECT_GE(durata, 400ms);
  EXPECT_LT(durata, 1500ms);
}

TEST(ProvaIndirizzo, SenzaCommunityNienteDomande) {
  auto agente = prova::AgenteFinto::avvia(stampanteFinta());
  ASSERT_NE(agente, nullptr);
  auto conf = configurazione(agente->porta(), {});
  EXPECT_FALSE(provaIndirizzo("127.0.0.1", 200ms, conf).second);
  EXPECT_TRUE(agente->richieste().empty());
}

usm::Credenziali credenziali() {
  usm::Credenziali k;
  k.utente = "lettore";
  k.autenticazione = usm::Autenticazione::SHA256;
  k.fraseAutenticazione = "frase di autenticazione";
  k.cifratura = usm::Cifratura::AES;
  k.fraseCifratura = "frase di cifratura";
  return k;
}

Configurazione configurazioneV3(std::uint16_t porta, std::vector<std::string> community) {
  Configurazione c = configurazione(porta, std::move(community));
  c.SNMPv3 = ImpostazioniV3{"lettore", "SHA-256", "frase di autenticazione", "AES",
                            "frase di cifratura", ""};
  return c;
}

// v3 first, then the communities as without it; a v3 refusal does not end the tries.
TEST(ProvaIndirizzo, V3PrimaPoiLeCommunity) {
  struct Caso {
    const char* nome;
    prova::AgenteFinto::Comportamento comportamento;
    std::vector<std::string> community;
    bool trovata;
    std::vector<std::string> tentativi;
    const char* motivo;
  };
  prova::AgenteFinto::Comportamento v3;
  v3.community = "";
  v3.soloV1 = true;  // no v2c answers: v3 must carry the whole reading
  v3.v3 = credenziali();
  prova::AgenteFinto::Comportamento rifiuta;
  rifiuta.community = "seconda";
  rifiuta.v3 = credenziali();
  rifiuta.guastoV3 = prova::GuastoV3::Report;
  rifiuta.reportV3 = usm::Report::UtenteSconosciuto;
  prova::AgenteFinto::Comportamento rifiutaESoloV3 = rifiuta;
  rifiutaESoloV3.community = "nessuna di queste";
  prova::AgenteFinto::Comportamento senzaV3;
  senzaV3.community = "prima";
  const Caso casi[] = {
      // The first community's probe travels beside the discovery.
      {"stampante v3", v3, {"prima", "seconda"}, true, {"v3 ", "v2c prima", "v3 lettore"}, nullptr},
      {"v3 solo, senza community", v3, {}, true, {"v3 ", "v3 lettore"}, nullptr},
      {"v3 rifiutato, community risponde", rifiuta, {"prima", "seconda"}, true,
       {"v3 ", "v2c prima", "v3 lettore", "v2c prima", "v2c seconda"}, nullptr},
      {"v3 rifiutato, nessuna community", rifiutaESoloV3, {"prima"}, false,
       {"v3 ", "v2c prima", "v3 lettore", "v2c prima", "v1 prima"}, "non conosce l'utente"},
      {"agente senza v3", senzaV3, {"prima"}, true, {"v3 ", "v2c prima"}, nullptr},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto agente = prova::AgenteFinto::avvia(stampanteFinta(), c.comportamento);
    ASSERT_NE(agente, nullptr);
    auto conf = configurazioneV3(agente->porta(), c.community);
    std::optional<Errore> motivo;
    auto [stampante, trovata] = provaIndirizzo("127.0.0.1", 400ms, conf, &motivo);
    EXPECT_EQ(trovata, c.trovata);
    EXPECT_EQ(tentativi(*agente), c.tentativi);
    if (c.trovata) {
      EXPECT_EQ(stampante.Descrizione, "Stampante di prova");
      EXPECT_EQ(stampante.Nome, "STAMPA-1");
      EXPECT_TRUE(stampante.Errori.empty());
    }
    if (c.motivo != nullptr) {
      ASSERT_TRUE(motivo);
      EXPECT_NE(motivo->messaggio().find(c.motivo), std::string::npos) << motivo->messaggio();
    } else {
      EXPECT_FALSE(motivo);
    }
  }
}

// A silent address with v3 configured costs what it costs without it: the discovery and the
// first community's probe share one wait, and that probe is not sent again.
TEST(ProvaIndirizzo, IndirizzoMutoConV3StessaAttesa) {
  prova::AgenteFinto::Comportamento muto;
  muto.silenzioso = true;
  auto agente = prova::AgenteFinto::avvia(stampanteFinta(), muto);
  ASSERT_NE(agente, nullptr);
  auto conf = configurazioneV3(agente->porta(), {"prima", "seconda"});
  auto inizio = std::chrono::steady_clock::now();
  EXPECT_FALSE(provaIndirizzo("127.0.0.1", 200ms, conf).second);
  auto durata = std::chrono::steady_clock::now() - inizio;
  EXPECT_EQ(tentativi(*agente),
            (std::vector<std::string>{"v3 ", "v2c prima", "v2c seconda", "v1 prima", "v1 seconda"}));
  EXPECT_GE(durata, 400ms);
  EXPECT_LT(durata, 1500ms);
}

// A fleet: each pass phrase is expanded once, and localised once per engine, however many
// requests and scans follow.
TEST(ProvaIndirizzo, ChiaviUnaVoltaPerFraseEMotore) {
  prova::AgenteFinto::Comportamento comp;
  comp.v3 = credenziali();
  comp.v3->fraseAutenticazione = "flotta-autenticazione";
  comp.v3->fraseCifratura = "flotta-cifratura";
  std::vector<std::unique_ptr<prova::AgenteFinto>> agenti;
  for (int i = 0; i < 3; ++i) {
    comp.motoreV3.back() = static_cast<std::uint8_t>('a' + i);
    agenti.push_back(prova::AgenteFinto::avvia(stampanteFinta(), comp));
    ASSERT_NE(agenti.back(), nullptr);
  }
  const usm::ContoChiavi prima = usm::contoChiavi();
  for (int giro = 0; giro < 2; ++giro) {
    for (const auto& a : agenti) {
      auto conf = configurazioneV3(a->porta(), {});
      conf.SNMPv3->FraseAutenticazione = "flotta-autenticazione";
      conf.SNMPv3->FraseCifratura = "flotta-cifratura";
      // A generous wait: the first probe of the run pays for the expansions.
      EXPECT_TRUE(provaIndirizzo("127.0.0.1", 3000ms, conf).second);
    }
  }
  const usm::ContoChiavi dopo = usm::contoChiavi();
  EXPECT_EQ(dopo.espansioni - prima.espansioni, 2);      // two phrases
  EXPECT_EQ(dopo.localizzazioni - prima.localizzazioni, 6);  // two phrases, three engines
}

// A printer that refuses v3 and answers no community stays out of the result; an interactive run
// (scansiona, leggi) says why after the progress line.
TEST(Scansione, RifiutoV3DettoDopoLaScansione) {
  prova::AgenteFinto::Comportamento comp;
  comp.community = "altra";
  comp.v3 = credenziali();
  comp.guastoV3 = prova::GuastoV3::Report;
  comp.reportV3 = usm::Report::UtenteSconosciuto;
  auto agente = prova::AgenteFinto::avvia(stampanteFinta(), comp);
  ASSERT_NE(agente, nullptr);
  auto conf = configurazioneV3(agente->porta(), {"public"});
  // The refusal comes after the phrases' expansion, which alone can take longer than the usual
  // short wait under the race detector on a busy machine; then only the silence would be seen.
  conf.AttesaMs = 2000;
  std::ostringstream errori;
  EXPECT_TRUE(scansiona({"127.0.0.1"}, true, conf, errori).empty());
  EXPECT_EQ(errori.str(),
            "\r  1/1 indirizzi controllati, 0 stampanti\n"
            "127.0.0.1: SNMPv3: la stampante non conosce l'utente \"lettore\": verificare il nome "
            "utente\n");
  std::ostringstream quieti;
  EXPECT_TRUE(scansiona({"127.0.0.1"}, false, conf, quieti).empty());
  EXPECT_EQ(quieti.str(), "");
}

}  // namespace
}  // namespace lettore
