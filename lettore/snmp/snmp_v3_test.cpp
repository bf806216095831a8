// The SNMPv3 client against the in-process agent: the paths no real agent takes on demand.
#include <gtest/gtest.h>

#include "lettore/prova/agente_finto.h"
#include "lettore/snmp/snmp.h"
#include "lettore/snmp/usm.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;

usm::Credenziali credenziali(usm::Autenticazione a, usm::Cifratura c) {
  usm::Credenziali k;
  k.utente = "lettore";
  k.autenticazione = a;
  k.fraseAutenticazione = "segreto-autenticazione";
  k.cifratura = c;
  k.fraseCifratura = "segreto-cifratura";
  return k;
}

prova::AgenteFinto::Valori valori() {
  prova::AgenteFinto::Valori v = {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("Stampante di prova")},
      {"1.3.6.1.2.1.1.5.0", prova::ottetti("STAMPA-1")},
  };
  for (int i = 1; i <= 45; ++i)
    v.emplace("1.3.6.1.2.1.43.11.1.1.9.1." + std::to_string(i), prova::intero(i * 10));
  return v;
}

std::size_t richiesteV3(const prova::AgenteFinto& a) {
  std::size_t n = 0;
  for (const auto& r : a.richieste()) n += r.versione == 3 ? 1 : 0;
  return n;
}

// The same reading over every level and protocol as over v2c, with one discovery per session.
TEST(SnmpV3, LetturaEPercorsoComeInV2c) {
  prova::AgenteFinto::Comportamento c;
  c.community = "public";
  auto agente = prova::AgenteFinto::avvia(valori(), c);
  ASSERT_NE(agente, nullptr);
  auto v2 = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 500ms, 1);
  ASSERT_TRUE(v2);
  auto attesa = v2->percorri("1.3.6.1.2.1.43.11", 0);
  auto attesaSys = v2->leggi({"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0"});
  const std::pair<usm::Autenticazione, usm::Cifratura> combinazioni[] = {
      {usm::Autenticazione::Nessuna, usm::Cifratura::Nessuna},
      {usm::Autenticazione::MD5, usm::Cifratura::Nessuna},
      {usm::Autenticazione::MD5, usm::Cifratura::DES},
      {usm::Autenticazione::SHA, usm::Cifratura::AES},
      {usm::Autenticazione::SHA256, usm::Cifratura::AES192},
      {usm::Autenticazione::SHA384, usm::Cifratura::AES256},
      {usm::Autenticazione::SHA512, usm::Cifratura::AES256},
  };
  for (const auto& [a, x] : combinazioni) {
    SCOPED_TRACE(std::string(usm::nome(a)) + " " + std::string(usm::nome(x)));
    auto k = credenziali(a, x);
    k.contesto = "ctx";
    c.v3 = k;
    agente->imposta(c);
    auto s = sessione::apriV3("127.0.0.1", agente->porta(), k, 500ms, 1);
    ASSERT_TRUE(s);
    auto sys = s->leggi({"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0"});
    ASSERT_FALSE(sys.errore) << sys.errore->messaggio();
    EXPECT_EQ(sys.mappa, attesaSys.mappa);
    auto p = s->percorri("1.3.6.1.2.1.43.11", 0);
    ASSERT_FALSE(p.errore) << p.errore->messaggio();
    EXPECT_EQ(p.mappa, attesa.mappa);
    // Discovery, one Get, three GetBulk of 20.
    EXPECT_EQ(s->scambi(), 1 + 1 + 3);
  }
}

// Every report kind ends the request with its reason, without a hang; the time window report is
// retried once after resynchronising.
TEST(SnmpV3, ReportComeErrori) {
  struct Caso {
    usm::Report report;
    const char* testo;
    std::size_t richieste;  // v3 requests the agent saw, discovery included
  };
  const Caso casi[] = {
      {usm::Report::UtenteSconosciuto, "non conosce l'utente \"lettore\"", 2},
      {usm::Report::DigestErrato, "digest errato", 2},
      {usm::Report::LivelloNonSupportato, "authPriv non supportato", 2},
      {usm::Report::DecifraturaFallita, "decifrare", 2},
      {usm::Report::MotoreSconosciuto, "dopo la scoperta", 2},
      {usm::Report::ContestoSconosciuto, "contesto", 2},
      {usm::Report::FuoriFinestra, "finestra temporale", 3},
      {usm::Report::Altro, "report", 2},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    prova::AgenteFinto::Comportamento comp;
    comp.v3 = credenziali(usm::Autenticazione::SHA256, usm::Cifratura::AES);
    comp.guastoV3 = prova::GuastoV3::Report;
    comp.reportV3 = c.report;
    auto agente = prova::AgenteFinto::avvia(valori(), comp);
    ASSERT_NE(agente, nullptr);
    // Attempts of 2 s: one waited out would be plain beside the key localisation and the
    // exchanges, which take well under a second even under the sanitizers on a busy machine.
    auto s = sessione::apriV3("127.0.0.1", agente->porta(), *comp.v3, 2000ms, 2);
    ASSERT_TRUE(s);
    auto inizio = std::chrono::steady_clock::now();
    auto r = s->leggi({"1.3.6.1.2.1.1.1.0"});
    // A report answers at once: no attempt waits out its time.
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 1000ms);
    ASSERT_TRUE(r.errore);
    EXPECT_NE(r.errore->messaggio().find(c.testo), std::string::npos) << r.errore->messaggio();
    EXPECT_EQ(r.errore->messaggio().find("segreto"), std::string::npos);
    ASSERT_TRUE(s->motivoV3());
    EXPECT_EQ(richiesteV3(*agente), c.richieste);
  }
}

// The engine reboots or its clock jumps under a session: one resynchronisation, and the
// request goes through.
TEST(SnmpV3, FinestraTemporaleCheSiSposta) {
  prova::AgenteFinto::Comportamento comp;
  comp.v3 = credenziali(usm::Autenticazione::SHA, usm::Cifratura::DES);
  auto agente = prova::AgenteFinto::avvia(valori(), comp);
  ASSERT_NE(agente, nullptr);
  auto s = sessione::apriV3("127.0.0.1", agente->porta(), *comp.v3, 300ms, 0);
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->leggi({"1.3.6.1.2.1.1.5.0"}).errore);
  EXPECT_EQ(richiesteV3(*agente), 2u);
  comp.avviiV3 = 2;
  agente->imposta(comp);
  auto r = s->leggi({"1.3.6.1.2.1.1.5.0"});
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  EXPECT_EQ(richiesteV3(*agente), 4u);
  comp.scartoTempoV3 = 100000;
  agente->imposta(comp);
  r = s->leggi({"1.3.6.1.2.1.1.5.0"});
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  EXPECT_EQ(richiesteV3(*agente), 6u);
  // Within the window nothing is resent.
  ASSERT_FALSE(s->leggi({"1.3.6.1.2.1.1.5.0"}).errore);
  EXPECT_EQ(richiesteV3(*agente), 7u);
}

// Answers that cannot be trusted or read are dropped like garbage: the request times out, and
// the same session works again once the agent behaves.
TEST(SnmpV3, RisposteGuasteScartate) {
  for (auto guasto : {prova::GuastoV3::DigestErrato, prova::GuastoV3::AltroMotore,
                      prova::GuastoV3::CifratoTroncato, prova::GuastoV3::CifratoGuasto}) {
    for (auto cifra : {usm::Cifratura::DES, usm::Cifratura::AES}) {
      SCOPED_TRACE(static_cast<int>(guasto));
      prova::AgenteFinto::Comportamento comp;
      comp.v3 = credenziali(usm::Autenticazione::MD5, cifra);
      auto agente = prova::AgenteFinto::avvia(valori(), comp);
      ASSERT_NE(agente, nullptr);
      auto s = sessione::apriV3("127.0.0.1", agente->porta(), *comp.v3, 150ms, 1);
      ASSERT_TRUE(s);
      ASSERT_FALSE(s->leggi({"1.3.6.1.2.1.1.5.0"}).errore);
      comp.guastoV3 = guasto;
      agente->imposta(comp);
      auto r = s->leggi({"1.3.6.1.2.1.1.5.0"});
      ASSERT_TRUE(r.errore);
      EXPECT_NE(r.errore->messaggio().find("timeout"), std::string::npos) << r.errore->messaggio();
      EXPECT_FALSE(s->motivoV3());
      comp.guastoV3 = prova::GuastoV3::Nessuno;
      agente->imposta(comp);
      auto bene = s->leggi({"1.3.6.1.2.1.1.5.0"});
      EXPECT_FALSE(bene.errore);
      EXPECT_EQ(stringa(bene.mappa, "1.3.6.1.2.1.1.5.0"), "STAMPA-1");
    }
  }
}

// Answers with the right msgID but another request id, and broken datagrams, come before the
// real one: they are skipped within the same attempt.
TEST(SnmpV3, RisposteNonCorrispondentiIgnorate) {
  prova::AgenteFinto::Comportamento comp;
  comp.v3 = credenziali(usm::Autenticazione::SHA, usm::Cifratura::AES);
  comp.idSbagliatiPrima = 2;
  comp.guastiPrima = 2;
  comp.guasto = prova::GuastoFinto::Spazzatura;
  auto agente = prova::AgenteFinto::avvia(valori(), comp);
  ASSERT_NE(agente, nullptr);
  auto s = sessione::apriV3("127.0.0.1", agente->porta(), *comp.v3, 500ms, 0);
  ASSERT_TRUE(s);
  auto r = s->leggi({"1.3.6.1.2.1.1.5.0"});
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  EXPECT_EQ(stringa(r.mappa, "1.3.6.1.2.1.1.5.0"), "STAMPA-1");
  EXPECT_EQ(s->scambi(), 2);
}

// A silent agent: the discovery's wait and attempts, then the plain timeout.
TEST(SnmpV3, AgenteMuto) {
  prova::AgenteFinto::Comportamento comp;
  comp.silenzioso = true;
  auto agente = prova::AgenteFinto::avvia(valori(), comp);
  ASSERT_NE(agente, nullptr);
  auto s = sessione::apriV3("127.0.0.1", agente->porta(),
                            credenziali(usm::Autenticazione::SHA, usm::Cifratura::AES), 100ms, 1);
  ASSERT_TRUE(s);
  auto r = s->leggi({"1.3.6.1.2.1.1.5.0"});
  ASSERT_TRUE(r.errore);
  EXPECT_EQ(r.errore->messaggio(), "request timeout (after 1 retries)");
  EXPECT_EQ(richiesteV3(*agente), 2u);
}

}  // namespace
}  // namespace lettore
