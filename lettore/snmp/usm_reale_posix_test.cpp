// SNMPv3 against Debian's snmpd, with net-snmp's snmpbulkwalk -v3 as the reference client.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lettore/prova/snmpsim_posix.h"
#include "lettore/snmp/snmp.h"
#include "lettore/snmp/snmp_client.h"
#include "lettore/snmp/usm.h"

namespace lettore {

// In snmp_reale_posix_test.cpp.
void confrontaConNetSnmp(std::uint16_t porta, const std::string& credenziali,
                         ClientSNMP::Impostazioni imp, const std::string& radice);

namespace {

using namespace std::chrono_literals;
using usm::Autenticazione;
using usm::Cifratura;

struct Utente {
  usm::Credenziali credenziali;
  std::string netSnmp;  // the same for snmpbulkwalk
};

// Fills in everything except `contesto`, which stays empty until a caller sets it, as the timing
// test does. `verifica` is not called here, so a test can build any combination it likes, wrong
// ones included.
usm::Credenziali credenziali(std::string utente, Autenticazione a, std::string fa, Cifratura c,
                             std::string fc) {
  usm::Credenziali k;
  k.utente = std::move(utente);
  k.autenticazione = a;
  k.fraseAutenticazione = std::move(fa);
  k.cifratura = c;
  k.fraseCifratura = std::move(fc);
  return k;
}

// Translates the credentials under test into snmpbulkwalk's options, so both clients log in as the
// same user at the same level. "uauth" becomes `-v3 -u uauth -l authNoPriv -a SHA -A
// 'passauthonly'`. Phrases go between single quotes unescaped, so none may contain one, and
// `contesto` is not passed on.
std::string opzioniNetSnmp(const usm::Credenziali& k) {
  std::string s = "-v3 -u " + k.utente + " -l " + std::string(usm::nome(k.livello()));
  if (k.autenticazione != Autenticazione::Nessuna)
    s += " -a " + std::string(usm::nome(k.autenticazione)) + " -A '" + k.fraseAutenticazione + "'";
  if (k.cifratura != Cifratura::Nessuna)
    s += " -x " + std::string(usm::nome(k.cifratura)) + " -X '" + k.fraseCifratura + "'";
  return s;
}

// The one list behind both the agent's configuration and the walks: a user added here is created
// in snmpd and tried without further changes. The error cases below repeat the names and phrases
// of "usha256" and "uauth", so those entries must change together with them.
const std::vector<usm::Credenziali>& utenti() {
  static const std::vector<usm::Credenziali> u = {
      credenziali("umd5des", Autenticazione::MD5, "passmd5des", Cifratura::DES, "privmd5des"),
      credenziali("ushaaes", Autenticazione::SHA, "passshaaes", Cifratura::AES, "privshaaes"),
      credenziali("usha256", Autenticazione::SHA256, "passsha256", Cifratura::AES, "privsha256"),
      credenziali("usha512", Autenticazione::SHA512, "passsha512", Cifratura::AES256, "privsha512"),
      credenziali("usha384", Autenticazione::SHA384, "passsha384", Cifratura::AES192, "privsha384"),
      credenziali("uauth", Autenticazione::SHA, "passauthonly", Cifratura::Nessuna, ""),
      credenziali("unoauth", Autenticazione::Nessuna, "", Cifratura::Nessuna, ""),
  };
  return u;
}

// Writes two configuration lines per user, one creating it and one granting it read access, for
// example `createUser usha256 SHA-256 "passsha256" AES "privsha256"` and `rouser usha256 priv`. A
// null result means there is no agent to test against; callers then skip with the text left in
// `motivo`.
std::unique_ptr<prova::AgenteSnmpd> avviaSnmpd(std::string* motivo) {
  std::vector<std::string> righe;
  for (const auto& k : utenti()) {
    std::string r = "createUser " + k.utente;
    if (k.autenticazione != Autenticazione::Nessuna)
      r += " " + std::string(usm::nome(k.autenticazione)) + " \"" + k.fraseAutenticazione + "\"";
    if (k.cifratura != Cifratura::Nessuna)
      r += " " + std::string(usm::nome(k.cifratura)) + " \"" + k.fraseCifratura + "\"";
    righe.push_back(r);
    // The level here is the lowest one snmpd accepts from the user. Privacy is tested first
    // because the users with a cipher also have authentication: asking about that first would give
    // them "auth", and the agent would then let them in unencrypted.
    const char* livello = k.cifratura != Cifratura::Nessuna             ? "priv"
                          : k.autenticazione != Autenticazione::Nessuna ? "auth"
                                                                        : "noauth";
    righe.push_back("rouser " + k.utente + " " + livello);
  }
  return prova::AgenteSnmpd::avvia(righe, motivo);
}

// Every combination walks the same stable tables as snmpbulkwalk -v3 does, value for value.
TEST(SnmpV3Reale, SnmpdPercorsoUgualeASnmpbulkwalk) {
  // Checked before the agent is started, since without the reference client there is nothing to
  // compare with.
  if (!prova::programmaPresente("snmpbulkwalk")) GTEST_SKIP() << "snmpbulkwalk non è installato";
  std::string motivo;
  auto agente = avviaSnmpd(&motivo);
  if (!agente) GTEST_SKIP() << motivo;
  for (const auto& k : utenti()) {
    SCOPED_TRACE(k.utente);
    ClientSNMP::Impostazioni imp;
    imp.attesa = 5000ms;
    imp.tentativi = 1;
    imp.v3 = k;
    // usmUserTable and sysORTable do not change while the test runs (counters would).
    confrontaConNetSnmp(agente->porta(), opzioniNetSnmp(k), imp, "1.3.6.1.6.3.15.1.2.2");
    confrontaConNetSnmp(agente->porta(), opzioniNetSnmp(k), imp, "1.3.6.1.2.1.1.9");
    // After the walks, the same user also opens a session and reads two scalars, sysDescr.0 and
    // sysName.0. Both must be in the map, so an answer lacking one fails with size 1.
    auto s = sessione::apriV3("127.0.0.1", agente->porta(), k, 5s, 1);
    ASSERT_TRUE(s);
    auto r = s->leggi({"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0"});
    ASSERT_FALSE(r.errore) << r.errore->messaggio();
    EXPECT_EQ(r.mappa.size(), 2u);
  }
}

// Wrong credentials come back as reports, which become errors that say what to check.
TEST(SnmpV3Reale, SnmpdReportComeErrori) {
  std::string motivo;
  auto agente = avviaSnmpd(&motivo);
  if (!agente) GTEST_SKIP() << motivo;
  // `atteso` is a fragment the error message must contain. When it is empty the search succeeds at
  // position 0, so any error at all passes.
  struct Caso {
    usm::Credenziali k;
    std::string atteso;
  };
  // Each case departs from a user of `utenti()` in one respect: phrase, authentication protocol,
  // name, level or privacy phrase. A wrong protocol shows up as a wrong digest just as a wrong
  // phrase does: SHA sends 12 bytes where this user's SHA-256 needs 24.
  const Caso casi[] = {
      {credenziali("usha256", Autenticazione::SHA256, "frasesbagliata", Cifratura::AES,
                   "privsha256"),
       "digest errato"},
      {credenziali("usha256", Autenticazione::SHA, "passsha256", Cifratura::AES, "privsha256"),
       "digest errato"},
      {credenziali("nessuno", Autenticazione::SHA, "passsha256", Cifratura::AES, "privsha256"),
       "non conosce l'utente \"nessuno\""},
      {credenziali("uauth", Autenticazione::SHA, "passauthonly", Cifratura::AES, "privauthonly"),
       "livello di sicurezza authPriv non supportato"},
      {credenziali("usha256", Autenticazione::SHA256, "passsha256", Cifratura::AES,
                   "privsbagliata"),
       ""},  // the agent cannot decrypt: net-snmp answers nothing or a decryption report
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.k.utente + " " + c.atteso);
    // Opening must succeed even with wrong credentials; the refusal is expected from the first
    // read, as `r.errore`.
    auto s = sessione::apriV3("127.0.0.1", agente->porta(), c.k, 1s, 0);
    ASSERT_TRUE(s);
    auto r = s->leggi({"1.3.6.1.2.1.1.5.0"});
    ASSERT_TRUE(r.errore);
    EXPECT_NE(r.errore->messaggio().find(c.atteso), std::string::npos) << r.errore->messaggio();
    // No error may quote a pass phrase. Empty phrases are left out because searching for one finds
    // it at position 0 in every text, which would fail the check for nothing.
    for (const auto& frase : {c.k.fraseAutenticazione, c.k.fraseCifratura})
      if (!frase.empty()) {
        EXPECT_EQ(r.errore->messaggio().find(frase), std::string::npos);
      }
    // `motivoV3` is required only where the report is certain; when the agent may simply stay
    // silent, just the error itself is checked.
    if (!c.atteso.empty()) {
      EXPECT_TRUE(s->motivoV3());
    }
  }
}

// Timing of one v3 walk (SHA-256 + AES) for scripts/bench-snmpv3.sh, which passes the agent
// through the environment; skipped in ordinary runs. A fresh session each time: the discovery
// is part of the walk, as it is of snmpbulkwalk's.
TEST(BancoReale, DISABLED_PercorsoV3) {
  const char* porta = std::getenv("LETTORE_BANCO_PORTA");
  const char* contesto = std::getenv("LETTORE_BANCO_CONTESTO");
  if (porta == nullptr || contesto == nullptr) GTEST_SKIP() << "solo per scripts/bench-snmpv3.sh";
  // This user is not in `utenti()`: the agent behind the port must already know it with exactly
  // these protocols and phrases.
  auto k = credenziali("lettore", Autenticazione::SHA256, "autenticazione-prova", Cifratura::AES,
                       "cifratura-prova");
  k.contesto = contesto;
  auto s = sessione::apriV3("127.0.0.1", static_cast<std::uint16_t>(std::atoi(porta)), k, 5s, 1);
  ASSERT_TRUE(s);
  // The clock starts once `apriV3` has returned, so the figure covers `percorri` alone.
  auto inizio = std::chrono::steady_clock::now();
  auto r = s->percorri("1.3.6.1", 0);
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inizio);
  // Checked before printing, so a failed walk leaves no figures behind.
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  std::printf("valori %zu scambi %lld ms %.1f\n", r.mappa.size(),
              static_cast<long long>(s->scambi()), ms.count());
}

}  // namespace
}  // namespace lettore
