// SNMP against a real agent (snmpsimd), with net-snmp's snmpbulkwalk as the reference client.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "lettore/prova/snmpsim_posix.h"
#include "lettore/snmp/snmp.h"
#include "lettore/snmp/snmp_client.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;

// `LETTORE_SORGENTI` has to be a string literal defined by the build, since it is joined to the
// path by placing the two literals side by side.
const std::string kDati = LETTORE_SORGENTI "/lettore/prova/dati/snmp";

TEST(SnmpsimReale, AvviaSuPiuIndirizziEFerma) {
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(kDati, {"127.0.0.1", "127.0.0.2"}, &motivo);
  // A null agent skips the test with the stated reason, so a machine where the simulator cannot
  // start reports no failure.
  if (!agente) GTEST_SKIP() << motivo;
  EXPECT_NE(agente->porta(), 0);
  EXPECT_EQ(agente->community(), std::vector<std::string>{"prova"});
  // Both addresses are tried on the one port the agent reports, which shows that a single agent
  // answers on each of them.
  for (const char* indirizzo : {"127.0.0.1", "127.0.0.2"}) {
    auto s = sessione::apri(indirizzo, agente->porta(), "prova", "2c", 1s, 1);
    ASSERT_TRUE(s);
    auto r = s->leggi({"1.3.6.1.2.1.1.1.0"});
    EXPECT_FALSE(r.errore) << indirizzo;
    EXPECT_EQ(stringa(r.mappa, "1.3.6.1.2.1.1.1.0"), "Stampante di prova 1.0");
  }
}

TEST(SnmpReale, LeggiEPercorriLaRegistrazioneDiProva) {
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(kDati, {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  // The expectations sit inside the loop because the two versions must decode the same recording
  // to identical maps.
  for (const char* versione : {"2c", "1"}) {
    SCOPED_TRACE(versione);
    auto s = sessione::apri("127.0.0.1", agente->porta(), "prova", versione, 1s, 1);
    ASSERT_TRUE(s);
    auto r = s->leggi({"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.3.0",
                       "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.2.2.1.6.1", "1.3.6.1.2.1.4.20.1.1.127.0.0.1",
                       "1.3.6.1.2.1.25.3.2.1.3.1", "1.3.6.1.2.1.25.3.2.1.3.2",
                       "1.3.6.1.2.1.43.10.2.1.4.1.1", "1.3.6.1.4.1.99999.1.2.0"});
    ASSERT_FALSE(r.errore) << r.errore->messaggio();
    // The map pins down the decoding by kind: a hardware address becomes colon-separated hex,
    // UTF-8 text stays, and a lone Latin-1 byte E8 is kept as it is. 4294967295 stays positive
    // because values are held in 64 bits, and -2147483648 keeps its sign.
    EXPECT_EQ(r.mappa, (Mappa{{"1.3.6.1.2.1.1.1.0", Valore("Stampante di prova 1.0")},
                              {"1.3.6.1.2.1.1.2.0", Valore("1.3.6.1.4.1.99999.1")},
                              {"1.3.6.1.2.1.1.3.0", Valore(std::int64_t{123456})},
                              {"1.3.6.1.2.1.1.5.0", Valore("Modello X")},
                              {"1.3.6.1.2.1.2.2.1.6.1", Valore("00:1B:A9:12:34:56")},
                              {"1.3.6.1.2.1.4.20.1.1.127.0.0.1", Valore("127.0.0.1")},
                              {"1.3.6.1.2.1.25.3.2.1.3.1", Valore("黑色碳粉")},
                              {"1.3.6.1.2.1.25.3.2.1.3.2", Valore("Caf\xE8")},
                              {"1.3.6.1.2.1.43.10.2.1.4.1.1", Valore(std::int64_t{4294967295})},
                              {"1.3.6.1.4.1.99999.1.2.0", Valore(std::int64_t{-2147483648})}}));
    auto colonne = s->percorri("1.3.6.1.2.1.43.11.1.1", 0);
    ASSERT_FALSE(colonne.errore);
    // The walk fetches the whole table; `colonna` then picks column 6 and strips its OID, so the
    // key ending in `.6.1.1` becomes `1.1`.
    EXPECT_EQ(colonna(colonne.mappa, "1.3.6.1.2.1.43.11.1.1.6"),
              (Mappa{{"1.1", Valore("Toner nero")},
                     {"1.2", Valore("Toner ciano")},
                     {"1.3", Valore("Toner magenta")}}));
    // Nothing lies beneath a scalar instance, so this value arrives through the single Get that
    // follows an empty walk.
    auto scalare = s->percorri("1.3.6.1.2.1.1.5.0", 0);
    EXPECT_EQ(scalare.mappa, (Mappa{{"1.3.6.1.2.1.1.5.0", Valore("Modello X")}}));
    // One GetBulk answer holds at most 20 bindings here, so 25 cannot be met by the first.
    // Reaching the limit is a normal end, not an error.
    auto limitato = s->percorri("1.3.6.1.4.1.99999.2", 25);
    EXPECT_FALSE(limitato.errore);
    EXPECT_EQ(limitato.mappa.size(), 25u);
  }
  // Counter64 exists only in v2c.
  auto s = sessione::apri("127.0.0.1", agente->porta(), "prova", "2c", 1s, 1);
  ASSERT_TRUE(s);
  // 2^64-1 does not fit a signed 64-bit value and reads as -1; the `true` says that an integer was
  // found all the same.
  EXPECT_EQ(intero(s->leggi({"1.3.6.1.4.1.99999.1.1.0"}).mappa, "1.3.6.1.4.1.99999.1.1.0"),
            std::make_pair(std::int64_t{-1}, true));
}

// One binding as net-snmp prints it with -On -Oe -Ot -Ox.
struct Riga {
  // Keeps the leading dot, as `ber::testoOid` writes it, so the two can be compared as text.
  std::string oid;
  // The text after ` = `, with the type label still in front.
  std::string resto;
};

// `credenziali`: net-snmp's options for the version and the community or user.
std::vector<Riga> bulkwalk(std::uint16_t porta, const std::string& credenziali,
                           const std::string& radice) {
  // The empty `-m` loads no MIB files, so names and display hints cannot alter the output, and
  // `-Cr20` asks for the same 20 repetitions as the client. The line passes through a shell, so
  // `credenziali` must arrive already quoted.
  std::string comando = "snmpbulkwalk -m '' " + credenziali + " -Cr20 -On -Oe -Ot -Ox -t 5 -r 1 " +
                        "127.0.0.1:" + std::to_string(porta) + " " + radice + " 2>/dev/null";
  FILE* f = ::popen(comando.c_str(), "r");
  std::vector<Riga> righe;
  // A command that cannot start, like one that prints nothing, gives an empty list, which the
  // comparison turns into a test failure.
  if (f == nullptr) return righe;
  std::string testo;
  char blocco[4096];
  std::size_t n;
  while ((n = std::fread(blocco, 1, sizeof blocco, f)) > 0) testo.append(blocco, n);
  ::pclose(f);
  std::istringstream in(testo);
  std::string linea;
  while (std::getline(in, linea)) {
    auto uguale = linea.find(" = ");
    // A line opens a binding when it starts with a dot and contains ` = `: `.1.3.6 = INTEGER: 5`
    // splits into `.1.3.6` and `INTEGER: 5`. Other lines are joined to the binding before them, or
    // dropped when there is none yet.
    if (!linea.empty() && linea[0] == '.' && uguale != std::string::npos) {
      righe.push_back({linea.substr(0, uguale), linea.substr(uguale + 3)});
    } else if (!righe.empty()) {
      righe.back().resto += " " + linea;  // continuation of a long Hex-STRING
    }
  }
  // The closing "No more variables left in this MIB View" is not a binding.
  while (!righe.empty() && righe.back().resto.rfind("No more variables", 0) == 0) righe.pop_back();
  return righe;
}

std::string esadecimale(const std::vector<std::uint8_t>& o) {
  std::string s;
  for (auto b : o) {
    // Room for two digits, a space and the terminator: 0x1B is written as `1B `.
    char t[4];
    std::snprintf(t, sizeof t, "%02X ", b);
    s += t;
  }
  return s;
}

// Removing the spaces hides differences in wrapping and the space after the last byte: `00 1B  A9
// ` and `00 1B A9` both become `001BA9`.
std::string normalizza(std::string s) {
  std::string r;
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}

// Our walk and net-snmp's must agree binding by binding: same OIDs in the same order, same values.
}  // namespace

// Also used by the SNMPv3 tests.
void confrontaConNetSnmp(std::uint16_t porta, const std::string& credenziali,
                         ClientSNMP::Impostazioni imp, const std::string& radice);
// Takes the settings by value because it overwrites host and port. The two walks run one after the
// other, so the agent's data must stay the same between them.
void confrontaConNetSnmp(std::uint16_t porta, const std::string& credenziali,
                         ClientSNMP::Impostazioni imp, const std::string& radice) {
  SCOPED_TRACE(credenziali + " " + radice);
  auto attese = bulkwalk(porta, credenziali, radice);
  ASSERT_FALSE(attese.empty());
  imp.host = "127.0.0.1";
  imp.porta = porta;
  auto client = ClientSNMP::apri(imp);
  ASSERT_TRUE(client);
  std::vector<ber::Binding> nostre;
  Esito e = (*client)->percorri(*ber::analizzaOid(radice), [&](const ber::Binding& b) -> Esito {
    nostre.push_back(b);
    return {};
  });
  ASSERT_TRUE(e) << e.error().messaggio();
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(nostre.size(), attese.size());
  int confrontati = 0;
  for (std::size_t i = 0; i < nostre.size(); ++i) {
    const auto& b = nostre[i];
    const auto& r = attese[i];
    // Fatal, because after one misplaced OID the later pairs would no longer belong together.
    ASSERT_EQ(ber::testoOid(b.oid), r.oid) << i;
    std::string atteso;
    const std::string& t = r.resto;
    // Gives the text behind a label only when the line begins with it: for `INTEGER: 5`, the label
    // `INTEGER: ` yields `5` and the others yield nothing.
    auto dopo = [&](std::string_view etichetta) {
      return t.rfind(etichetta, 0) == 0 ? std::optional<std::string>(t.substr(etichetta.size()))
                                        : std::nullopt;
    };
    std::string nostro;
    if (auto h = dopo("Hex-STRING: ")) {
      atteso = normalizza(*h);
      // `std::get` throws when the client stored another kind of value than the label implies, so
      // a wrong type fails the test as well as a wrong value.
      nostro = normalizza(esadecimale(std::get<std::vector<std::uint8_t>>(b.valore)));
    } else if (t == "\"\"") {
      // net-snmp prints an empty string as two quotes with no label, so it needs a case of its
      // own.
      atteso = "";
      nostro = esadecimale(std::get<std::vector<std::uint8_t>>(b.valore));
    } else if (auto n = dopo("INTEGER: ")) {
      atteso = *n;
      nostro = std::to_string(std::get<std::int64_t>(b.valore));
    } else if (auto c = dopo("Counter32: ") ? dopo("Counter32: ")
                        : dopo("Gauge32: ")  ? dopo("Gauge32: ")
                        : dopo("Counter64: ") ? dopo("Counter64: ")
                                              : std::nullopt) {
      atteso = *c;
      nostro = std::to_string(std::get<std::uint64_t>(b.valore));
    } else if (auto o = dopo("OID: ")) {
      atteso = *o;
      nostro = std::get<std::string>(b.valore);
    } else if (auto ip = dopo("IpAddress: ")) {
      atteso = *ip;
      nostro = std::get<std::string>(b.valore);
    } else if (b.tipo == tipo_snmp::TimeTicks) {
      // With `-Ot` the ticks are printed as a bare number, so this case is recognised by the type
      // the client decoded.
      atteso = t;
      nostro = std::to_string(std::get<std::uint64_t>(b.valore));
    } else {
      continue;  // types net-snmp prints in its own way (Opaque, ...)
    }
    EXPECT_EQ(nostro, atteso) << r.oid << " = " << t;
    ++confrontati;
  }
  // Guards against a change of output format that would send many bindings to the `continue`
  // above: of 100 bindings, at least 91 must have been compared.
  EXPECT_GT(confrontati, static_cast<int>(nostre.size()) * 9 / 10);
}

namespace {

void confrontaConNetSnmp(std::uint16_t porta, const std::string& community,
                         const std::string& radice) {
  // The quotes are for the shell line alone; the client gets the bare community. Its wait of 5
  // seconds and one further attempt match `-t 5 -r 1` in the reference command.
  lettore::confrontaConNetSnmp(
      porta, "-v2c -c '" + community + "'",
      ClientSNMP::Impostazioni{"127.0.0.1", porta, community, false, 5000ms, 1, std::nullopt},
      radice);
}

TEST(SnmpReale, PercorsoUgualeASnmpbulkwalk) {
  if (!prova::programmaPresente("snmpbulkwalk")) GTEST_SKIP() << "snmpbulkwalk non è installato";
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(kDati, {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  confrontaConNetSnmp(agente->porta(), "prova", "1.3.6.1");
  // A narrow walk has to stop at the first binding past the table, which the wide one above does
  // not test there.
  confrontaConNetSnmp(agente->porta(), "prova", "1.3.6.1.2.1.43.11.1.1");
}

TEST(SnmpReale, PercorsoUgualeASnmpbulkwalkSulleStampanti) {
  if (!prova::programmaPresente("snmpbulkwalk")) GTEST_SKIP() << "snmpbulkwalk non è installato";
  std::string cartella = prova::cartellaStampanti();
  // An empty folder name means the recordings are not available, which skips the test instead of
  // failing it.
  if (cartella.empty()) GTEST_SKIP() << "registrazioni delle stampanti assenti";
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(cartella, {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  for (const auto& community : agente->community()) confrontaConNetSnmp(agente->porta(), community, "1.3.6.1");
}


// Timing of one walk for scripts/bench-snmp.sh, which starts the agent and passes it through the
// environment; skipped in ordinary runs.
TEST(BancoReale, DISABLED_Percorso) {
  // The `DISABLED_` prefix keeps googletest from running this unless disabled tests are asked for,
  // so setting the variables is not enough by itself.
  const char* porta = std::getenv("LETTORE_BANCO_PORTA");
  const char* community = std::getenv("LETTORE_BANCO_COMMUNITY");
  const char* radice = std::getenv("LETTORE_BANCO_RADICE");
  if (porta == nullptr || community == nullptr) GTEST_SKIP() << "solo per scripts/bench-snmp.sh";
  auto s = sessione::apri("127.0.0.1", static_cast<std::uint16_t>(std::atoi(porta)), community,
                          "2c", 5s, 1);
  ASSERT_TRUE(s);
  // The clock starts once the session is open, so resolving the address and connecting are not
  // part of the measured time.
  auto inizio = std::chrono::steady_clock::now();
  auto r = s->percorri(radice != nullptr ? radice : "1.3.6.1", 0);
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inizio);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  std::printf("valori %zu scambi %lld ms %.1f\n", r.mappa.size(),
              static_cast<long long>(s->scambi()), ms.count());
}

}  // namespace
}  // namespace lettore
