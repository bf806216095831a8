// The printer probe and reading against a real SNMP agent (snmpsimd) serving recordings: the ones
// made for these tests from the MIBs, and the shared recordings of real printers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "lettore/uscita/json.h"
#include "lettore/lettura/lettura.h"
#include "lettore/lettura/profili.h"
#include "lettore/prova/snmpsim_posix.h"
#include "lettore/snmp/usm.h"
#include "lettore/uscita/tabella.h"

namespace lettore {
namespace lettura_reale_posix_test {

using namespace std::chrono_literals;

const std::string kDati = LETTORE_SORGENTI "/lettore/prova/dati/stampanti";

// The whole printer as JSON, so that a difference shows field by field.
std::string json(const Stampante& s) {
  Lettura l;
  l.Stampanti = std::vector<Stampante>{s};
  return jsonIndentato(l);
}

// Compares `letta` with `attesa`, taking over the values that depend on the moment of reading.
void confronta(const Stampante& letta, Stampante attesa) {
  attesa.LettaIl = letta.LettaIl;
  attesa.Durata = letta.Durata;
  EXPECT_EQ(json(letta), json(attesa));
  EXPECT_GE(letta.Durata, 0);
}

Tempo secondoPrima(const Stampante& s, std::chrono::milliseconds indietro) {
  return std::chrono::floor<std::chrono::seconds>(s.LettaIl - indietro);
}

class LetturaReale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agente_ = prova::AgenteSnmpsim::avvia(kDati, {"127.0.0.1"}, &motivo_).release();
  }
  static void TearDownTestSuite() {
    delete agente_;
    agente_ = nullptr;
  }
  void SetUp() override {
    if (agente_ == nullptr) GTEST_SKIP() << motivo_;
  }

  // Probes and, if a printer answers, reads the recording `community`.
  static std::pair<bool, Stampante> leggi(const std::string& community, bool grezzi) {
    auto s = sessione::apri("127.0.0.1", agente_->porta(), community, "2c", 2000ms, 2);
    EXPECT_TRUE(s.has_value());
    if (!s) return {false, {}};
    auto [sistema, stampante] = eStampante(*s);
    EXPECT_TRUE(sistema.has_value());
    if (!sistema || !stampante) return {false, {}};
    Stampante r = leggiStampante(*s, "127.0.0.1", *sistema, grezzi);
    s->chiudi();
    return {true, r};
  }

  static prova::AgenteSnmpsim* agente_;
  static std::string motivo_;
};
prova::AgenteSnmpsim* LetturaReale::agente_ = nullptr;
std::string LetturaReale::motivo_;

TEST_F(LetturaReale, LaserMonocromatico) {
  auto [trovata, s] = leggi("laser-mono", true);
  ASSERT_TRUE(trovata);
  Stampante a;
  a.IP = "127.0.0.1";
  a.MAC = "00:25:07:A1:B2:C3";
  a.Marca = "Kyocera";
  a.Modello = "ECOSYS P2099dn";
  a.Matricola = "VCF9Z12345";
  a.Nome = "KM-UFFICIO-2";
  a.Posizione = "Piano 2, sala stampa";
  a.Descrizione = "KYOCERA Document Solutions Printing System";
  a.OggettoSNMP = "1.3.6.1.4.1.1347.41";
  a.AccesaDa = "1 giorno 0 ore";
  a.Colori = 1;
  a.Contatori = {48213, "impressioni", 48213, std::nullopt, "printer-mib", "", {48213}};
  a.Stato = {"in funzione", "pronta", {"toner in esaurimento"}};
  a.Consumabili = {
      {"TK-1150", "toner", "nero", 15, 100, 15, "ok"},
      {"MK-1150 Kit di manutenzione", "unità tamburo", "", -3, 100, std::nullopt, "presente"},
  };
  // Uptime 8640123, alert time 8000000: 6401.23 s before the reading started.
  a.Allarmi = {{4, 4, 11, 1, 1, 1102, "Toner quasi esaurito", secondoPrima(s, 6401230ms)}};
  a.Display = {"Pronta"};
  a.Cassetti = {{"Cassetto 1", "A4", -3, 250, 8, 0}, {"MP tray", "stationery", {}, {}, 8, 0}};
  a.Grezzi = {{"1.3.6.1.4.1.1347.42.3.1.1.1.1.1", std::int64_t{48213}},
              {"1.3.6.1.4.1.1347.42.3.1.2.1.1.1.1", std::int64_t{30012}},
              {"1.3.6.1.4.1.1347.42.3.1.2.1.1.1.3", std::int64_t{18201}}};
  confronta(s, a);
}

TEST_F(LetturaReale, MultifunzioneAColori) {
  auto [trovata, s] = leggi("mfp-colore", true);
  ASSERT_TRUE(trovata);
  Stampante a;
  a.IP = "127.0.0.1";
  // Six printable octets ("XUANOZ"): only the raw octets show that this is the address.
  a.MAC = "58:55:41:4E:4F:5A";
  a.Marca = "Ricoh";
  a.Modello = "RICOH MP C2099 1.02";
  a.Matricola = "E175M930123";
  a.Nome = "RICOH-AMMINISTRAZIONE";
  a.Descrizione =
      "RICOH MP C2099 1.02 / RICOH Network Printer C model / RICOH Network Scanner C model";
  a.OggettoSNMP = "1.3.6.1.4.1.367.1.1";
  a.AccesaDa = "2 ore 0 minuti";
  a.Colori = 4;
  a.Contatori = {120345, "impressioni", std::nullopt, std::nullopt, "printer-mib", "",
                 {120345, 60210}};
  a.Stato = {"avviso", "in stampa", {"carta esaurita", "cassetto mancante"}};
  a.Consumabili = {
      {"Black Toner", "toner", "nero", 80, 100, 80, "ok"},
      {"Cyan Toner", "toner", "ciano", 10, 100, 10, "in esaurimento"},
      {"Magenta Toner", "toner", "magenta", 0, 100, 0, "esaurito"},
      {"Yellow Toner", "toner", "giallo", -3, 100, std::nullopt, "presente"},
      {"Waste Toner Bottle", "toner di scarto", "", -2, std::nullopt, std::nullopt,
       "sconosciuto"},
      {"Fuser Unit", "fusore", "", 7500, 150000, 5, "in esaurimento"},
  };
  a.Allarmi = {
      {3, 3, 8, 2, 801, 808, "Cassetto 2 vuoto", std::nullopt},            // time 0
      {4, 4, 11, 2, 1, 1102, "Toner ciano quasi esaurito", std::nullopt},  // after the uptime
      {4, 3, 5, 1, 0, 99999, "Unit\xEF\xBF\xBD fusiva in sostitu", secondoPrima(s, 3600s)},
  };
  a.Display = {"READY", "Toner low"};
  a.Cassetti = {{"Tray 1", "A4 Plain", 250, 500, 8, 0},
                {"Tray 2", "stationery", 0, 500, 8, 9},
                {"Bypass Tray", "", std::nullopt, std::nullopt, 8, 0}};
  a.Grezzi = {{"1.3.6.1.4.1.367.3.2.1.2.19.1.0", std::int64_t{4}},
              {"1.3.6.1.4.1.367.3.2.1.2.19.5.1.9.1", std::int64_t{72001}},
              {"1.3.6.1.4.1.367.3.2.1.2.19.5.1.9.2", std::int64_t{48344}},
              {"1.3.6.1.4.1.367.3.2.1.2.19.9", std::string("Totale")},
              {"1.3.6.1.4.1.367.3.2.1.2.19.10", std::string("Colore")}};
  confronta(s, a);
}

TEST_F(LetturaReale, ToshibaConContatoriPrivatiSenzaRigaStampante) {
  auto [trovata, s] = leggi("toshiba-colore", false);
  ASSERT_TRUE(trovata);
  Stampante a;
  a.IP = "127.0.0.1";
  a.MAC = "00:80:91:0A:0B:0C";
  a.Marca = "Toshiba";
  a.Modello = "TOSHIBA e-STUDIO2099AC";  // the description: no hrDevicePrinter row
  a.Matricola = "CAJ099123";
  a.Nome = "ESTUDIO-MAGAZZINO";
  a.Posizione = "Magazzino";
  a.Descrizione = "TOSHIBA e-STUDIO2099AC;SYS V1.0";
  a.OggettoSNMP = "1.3.6.1.4.1.1129.2.3.50";
  a.AccesaDa = "1 ora 0 minuti";
  a.Colori = 4;
  a.Contatori = {17500, "impressioni", 15000, 2500, "printer-mib", "", {17500}};
  a.Consumabili = {
      {"T-FC99EK", "toner", "nero", 19200, 38400, 50, "ok"},
      {"T-FC99EC", "toner", "ciano", 3000, 33600, 8, "in esaurimento"},
      {"T-FC99EM", "toner", "magenta", 1, 33600, 0, "esaurito"},
      {"T-FC99EY", "toner", "giallo", 33600, 33600, 100, "ok"},
  };
  confronta(s, a);  // no raw data asked for: no `grezzi`
}

TEST_F(LetturaReale, UnoSwitchNonEUnaStampante) {
  auto s = sessione::apri("127.0.0.1", agente_->porta(), "switch", "2c", 2000ms, 0);
  ASSERT_TRUE(s.has_value());
  auto [sistema, stampante] = eStampante(*s);
  ASSERT_TRUE(sistema.has_value());
  EXPECT_FALSE(stampante);
  EXPECT_EQ(stringa(*sistema, "1.3.6.1.2.1.1.1.0"),
            "Switch di rete gestito 24 porte, firmware 3.2.1");
  EXPECT_EQ(stringa(*sistema, "1.3.6.1.2.1.1.2.0"), "1.3.6.1.4.1.54321.1.24");
  // One Get; the two absent Printer MIB columns cost a GetBulk and the Get of the prefix each;
  // the device types fit in one GetBulk.
  EXPECT_EQ(s->scambi(), 6);
}

TEST_F(LetturaReale, CommunitySconosciutaNonRisponde) {
  auto s = sessione::apri("127.0.0.1", agente_->porta(), "nessuna", "2c", 300ms, 0);
  ASSERT_TRUE(s.has_value());
  auto [sistema, stampante] = eStampante(*s);
  EXPECT_FALSE(sistema.has_value());
  EXPECT_FALSE(stampante);
}

// The shared recordings of real printers (partial walks: many columns are missing).
class RegistrazioniReale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string cartella = prova::cartellaStampanti();
    if (cartella.empty()) {
      motivo_ = "registrazioni condivise assenti";
      return;
    }
    agente_ = prova::AgenteSnmpsim::avvia(cartella, {"127.0.0.1"}, &motivo_).release();
  }
  static void TearDownTestSuite() {
    delete agente_;
    agente_ = nullptr;
  }
  void SetUp() override {
    if (agente_ == nullptr) GTEST_SKIP() << motivo_;
  }
  // The printer recorded as `community`, read over v2c; nullopt, and a failure, when it does not
  // answer as a printer.
  static std::optional<Stampante> leggi(const std::string& community, bool grezzi) {
    auto s = sessione::apri("127.0.0.1", agente_->porta(), community, "2c", 2000ms, 2);
    if (!s) {
      ADD_FAILURE() << "sessione non aperta";
      return std::nullopt;
    }
    auto [sistema, stampante] = eStampante(*s);
    if (!sistema || !stampante) {
      ADD_FAILURE() << "non risponde come una stampante";
      return std::nullopt;
    }
    return leggiStampante(*s, "127.0.0.1", *sistema, grezzi);
  }
  static prova::AgenteSnmpsim* agente_;
  static std::string motivo_;
};
prova::AgenteSnmpsim* RegistrazioniReale::agente_ = nullptr;
std::string RegistrazioniReale::motivo_;

TEST_F(RegistrazioniReale, OgniRegistrazioneSiLeggeSenzaErrori) {
  // These two recordings keep only supplies and trays of the Printer MIB: no marker counter, no
  // serial number, no Host Resources printer, so the probe cannot tell them from other devices.
  const std::set<std::string> nonStampanti = {"oki-mc873", "xerox-altalink-c8045"};
  ASSERT_GE(agente_->community().size(), 20u);
  for (const std::string& c : agente_->community()) {
    SCOPED_TRACE(c);
    auto s = sessione::apri("127.0.0.1", agente_->porta(), c, "2c", 2000ms, 2);
    ASSERT_TRUE(s.has_value());
    auto [sistema, stampante] = eStampante(*s);
    ASSERT_TRUE(sistema.has_value());
    EXPECT_EQ(stampante, !nonStampanti.contains(c));
    // Read every one all the same: a partial recording must not upset the reading.
    const Stampante st = leggiStampante(*s, "127.0.0.1", *sistema, true);
    EXPECT_EQ(st.IP, "127.0.0.1");
    EXPECT_TRUE(st.Errori.empty()) << ::testing::PrintToString(st.Errori);
    EXPECT_FALSE(st.Modello.empty());
    EXPECT_EQ(st.Contatori.Fonte.empty(), !st.Contatori.Totale.has_value());
    EXPECT_LE(st.Allarmi.size(), 50u);
    EXPECT_LE(st.Cassetti.size(), 20u);
    for (const Consumabile& k : st.Consumabili) {
      EXPECT_FALSE(k.Tipo.empty());
      EXPECT_FALSE(k.Stato.empty());
    }
  }
}

// Values checked by hand against the recordings.
TEST_F(RegistrazioniReale, ValoriVerificatiAMano) {
  using O = std::optional<std::int64_t>;
  struct Caso {
    const char* community;
    const char* marca;
    const char* modello;
    const char* matricola;
    const char* mac;
    O totale;
    const char* unita;
    O bn;
    std::int64_t colori;
    const char* accesaDa;
    std::vector<std::string> avvisi;
    std::size_t grezzi;
  } casi[] = {
      {"hp-laserjet-500-color-m551", "HP", "HP LaserJet 500 color M551", "CNCCF1K2L8",
       "88:51:fb:e8:48:c7",  // stored as text in the recording, kept as it is
       72864, "impressioni", {}, 4, "10 giorni 9 ore", {}, 0},
      {"hp-laserjet-mfp-m130nw", "HP", "HP LaserJet MFP M130nw", "VNCRC48198",
       "14:CB:19:95:2E:A0", 15232, "impressioni", {}, 0, "0 ore 23 minuti", {}, 0},
      {"konica-minolta-bizhub-c250i", "Konica Minolta", "KONICA MINOLTA bizhub C250i",
       "AA2M021115700", "00:20:6B:4A:F3:25", 33810, "", {}, 0, "", {"assistenza richiesta"}, 6},
      {"ricoh-aficio-mp-c3002", "Ricoh", "RICOH Aficio MP C3002", "W492KB03439",
       "00:26:73:54:E2:6A", 271871, "fogli", {}, 0, "10 giorni 10 ore", {}, 0},
      {"sharp-mx-3570n", "Sharp", "SHARP MX-3570N", "6509415X00", "24:31:84:C8:46:6A", 121104,
       "impressioni", {}, 0, "83 giorni 20 ore", {"toner in esaurimento"}, 56},
      // One colorant ("Black"): the single-colour rule copies the total.
      {"samsung-ml-2850", "Samsung", "Samsung ML-2850 Series", "4F61BKFB101043J",
       "",  // "0:15:99:7d:b1:6a" is no 17-byte form
       1512, "fogli", 1512, 1, "12 giorni 18 ore", {}, 0},
      {"utax-p-4532dn", "Kyocera", "P-4532DN", "", "00:17:C8:94:5F:14", 427, "impressioni", {},
       0, "45 giorni 21 ore", {}, 0},
      {"dell-s5830dn", "", "Dell S5830dn 7XQ1R92 LW62.DN4.P636", "7XQ1R92-132-13",
       "00:21:B7:43:F5:81", {}, "", {}, 0, "21 giorni 0 ore", {}, 0},
      // Both addresses hold no control byte (74 BF C0 DA 4A 3D, 00 20 6B 4A F3 25): taken from
      // the raw octets. The text form alone would give the Canon's second interface and the
      // Konica Minolta no address at all.
      {"canon-imageprograf-tm-5300", "Canon", "Canon TM-5300", "", "74:BF:C0:DA:4A:3D", 21588,
       "fogli", {}, 0, "2 giorni 1 ora", {}, 0},
      {"canon-lbp6670", "Canon", "Canon LBP6670", "MKRA012345", "88:87:17:00:00:00", {}, "", {},
       0, "0 ore 43 minuti", {}, 0},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.community);
    const std::optional<Stampante> letta = leggi(c.community, true);
    ASSERT_TRUE(letta);
    const Stampante& st = *letta;
    EXPECT_EQ(st.Marca, c.marca);
    EXPECT_EQ(st.Modello, c.modello);
    EXPECT_EQ(st.Matricola, c.matricola);
    EXPECT_EQ(st.MAC, c.mac);
    EXPECT_EQ(st.Contatori.Totale, c.totale);
    EXPECT_EQ(st.Contatori.Unita, c.unita);
    EXPECT_EQ(st.Contatori.BN, c.bn);
    EXPECT_EQ(st.Colori, c.colori);
    EXPECT_EQ(st.AccesaDa, c.accesaDa);
    EXPECT_EQ(st.Stato.Avvisi, c.avvisi);
    EXPECT_EQ(st.Grezzi.size(), c.grezzi);
  }
}

// HP's enterprise printers give their toner cartridges type 21 (tonerCartridge): the console
// table's summary must show them, in the reading's own words and order.
TEST_F(RegistrazioniReale, TonerHPNellaTabella) {
  const struct {
    const char* community;
    const char* consumabili;
  } casi[] = {
      // Levels out of 100, as recorded; the fuser (15) and the collection unit (18) stay out.
      {"hp-laserjet-500-color-m551", "nero 78%, ciano 90%, magenta 21%, giallo 60%"},
      {"hp-color-laserjet-flow-mfp-m880", "nero 92%, ciano 16%, magenta 100%, giallo 70%"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.community);
    const std::optional<Stampante> st = leggi(c.community, false);
    ASSERT_TRUE(st);
    std::ostringstream tabella;
    stampaTabella({*st}, tabella);
    // The summary is the last column and is not padded: the row ends with it.
    const std::string testo = tabella.str();
    const std::string riga = testo.substr(testo.find('\n') + 1);
    EXPECT_TRUE(riga.ends_with(std::string("  ") + c.consumabili + "\n")) << testo;
  }
}

// --- Benchmark (scripts/bench-lettura.sh): exchanges and time per real recording. ---

// A recording as sorted OIDs with their tag and value text.
struct Riga {
  std::string oid, tag, valore;
};
std::vector<Riga> caricaRegistrazione(const std::string& file) {
  std::vector<Riga> r;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) {
    const auto a = l.find('|'), b = l.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    r.push_back({l.substr(0, a), l.substr(a + 1, b - a - 1), l.substr(b + 1)});
  }
  std::sort(r.begin(), r.end(),
            [](const Riga& x, const Riga& y) { return confrontaOID(x.oid, y.oid) < 0; });
  return r;
}

// What the reading rules require of a GetBulk walk (20 per request) of `prefisso` with `limite`:
// one request per started twenty values, one more when the end of the subtree has to be seen, and
// the Get of the prefix itself when the subtree is empty.
std::int64_t costoPercorso(const std::vector<Riga>& reg, const std::string& prefisso,
                           std::int64_t limite) {
  std::int64_t n = 0;
  for (const Riga& r : reg) n += r.oid.starts_with(prefisso + ".") ? 1 : 0;
  if (n == 0) return 2;
  if (n >= limite) return (limite + 19) / 20;
  return n / 20 + 1;
}

std::int64_t scambiAttesi(const std::vector<Riga>& reg, bool grezzi) {
  const auto valore = [&](const std::string& oid) -> const Riga* {
    for (const Riga& r : reg) {
      if (r.oid == oid) return &r;
    }
    return nullptr;
  };
  const auto presenti = [&](const std::string& prefisso) {
    return std::any_of(reg.begin(), reg.end(),
                       [&](const Riga& r) { return r.oid.starts_with(prefisso + "."); });
  };
  std::int64_t n = 1;                                                 // system Get
  n += costoPercorso(reg, "1.3.6.1.2.1.25.3.2.1", 200);               // devices
  std::string descrizioneStampante;
  for (const Riga& r : reg) {
    if (r.oid.starts_with("1.3.6.1.2.1.25.3.2.1.2.") && r.valore == "1.3.6.1.2.1.25.3.1.5") {
      n += 2;  // hrPrinterStatus and the error state
      const std::string riga = r.oid.substr(std::string("1.3.6.1.2.1.25.3.2.1.2.").size());
      if (const Riga* d = valore("1.3.6.1.2.1.25.3.2.1.3." + riga); d && d->tag == "4") {
        descrizioneStampante = d->valore;
      }
      break;
    }
  }
  n += costoPercorso(reg, "1.3.6.1.2.1.43.5.1.1.17", 5);              // serial number
  n += costoPercorso(reg, "1.3.6.1.2.1.2.2.1.6", 20);                 // MAC
  for (const Riga& r : reg) {  // short printable addresses need their raw octets
    if (!r.oid.starts_with("1.3.6.1.2.1.2.2.1.6.")) continue;
    std::vector<std::uint8_t> o;
    if (r.tag == "4x") {
      for (std::size_t i = 0; i + 1 < r.valore.size(); i += 2) {
        o.push_back(static_cast<std::uint8_t>(std::stoi(r.valore.substr(i, 2), nullptr, 16)));
      }
    } else {
      o.assign(r.valore.begin(), r.valore.end());
    }
    const std::string t = testo(o);
    if (t.size() == 17 && t != "00:00:00:00:00:00") break;
    if (t.empty() || t.size() > 6) continue;
    ++n;
    if (o.size() == 6 && std::any_of(o.begin(), o.end(), [](std::uint8_t b) { return b != 0; })) {
      break;
    }
  }
  n += costoPercorso(reg, "1.3.6.1.2.1.43.10.2.1", 200);              // markers
  n += costoPercorso(reg, "1.3.6.1.2.1.43.12.1.1.4", 20);             // colorants
  n += costoPercorso(reg, "1.3.6.1.2.1.43.11.1.1", 500);              // supplies
  if (presenti("1.3.6.1.2.1.43.11.1.1.3")) n += costoPercorso(reg, "1.3.6.1.2.1.43.12.1.1.4", 20);
  n += costoPercorso(reg, "1.3.6.1.2.1.43.18.1.1", 400);              // alerts
  n += costoPercorso(reg, "1.3.6.1.2.1.43.16.5.1.2", 20);             // display
  n += costoPercorso(reg, "1.3.6.1.2.1.43.8.2.1", 400);               // trays
  const Riga* descr = valore("1.3.6.1.2.1.1.1.0");
  const Riga* oggetto = valore("1.3.6.1.2.1.1.2.0");
  const std::string d = descr && descr->tag == "4" ? descr->valore : "";
  if (const produttore* p =
          profiloDi(oggetto ? oggetto->valore : "", d + " " + descrizioneStampante)) {
    for (const profiloContatore& c : p->contatori) {
      n += (static_cast<std::int64_t>(c.oid.size()) + 9) / 10;
    }
    if (grezzi) {
      for (const std::string& radice : p->radici) n += costoPercorso(reg, radice, 3000);
    }
  }
  return n;
}

TEST(BancoReale, DISABLED_LetturaDelleRegistrazioni) {
  const std::string cartella = prova::cartellaStampanti();
  if (cartella.empty()) GTEST_SKIP() << "registrazioni condivise assenti";
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(cartella, {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  const bool grezzi = std::getenv("LETTORE_BANCO_GREZZI") != nullptr;
  std::int64_t totale = 0, totaleMs = 0;
  for (const std::string& c : agente->community()) {
    SCOPED_TRACE(c);
    auto s = sessione::apri("127.0.0.1", agente->porta(), c, "2c", 2000ms, 2);
    ASSERT_TRUE(s.has_value());
    auto [sistema, stampante] = eStampante(*s);
    ASSERT_TRUE(sistema.has_value());
    const std::int64_t proba = s->scambi();
    // Warm the agent's index of this recording, then measure a second reading.
    auto primo = sessione::apri("127.0.0.1", agente->porta(), c, "2c", 2000ms, 2);
    ASSERT_TRUE(primo.has_value());
    (void)leggiStampante(*primo, "127.0.0.1", *sistema, grezzi);
    auto t = sessione::apri("127.0.0.1", agente->porta(), c, "2c", 2000ms, 2);
    ASSERT_TRUE(t.has_value());
    const auto inizio = std::chrono::steady_clock::now();
    const Stampante st = leggiStampante(*t, "127.0.0.1", *sistema, grezzi);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - inizio)
                        .count();
    const std::int64_t attesi = scambiAttesi(caricaRegistrazione(cartella + "/" + c + ".snmprec"),
                                             grezzi);
    std::printf("stampante %-34s proba %lld lettura %3lld attesi %3lld ms %4lld errori %zu\n",
                c.c_str(), static_cast<long long>(proba), static_cast<long long>(t->scambi()),
                static_cast<long long>(attesi), static_cast<long long>(ms), st.Errori.size());
    EXPECT_EQ(t->scambi(), attesi);
    totale += t->scambi();
    totaleMs += ms;
  }
  std::printf("totale scambi %lld ms %lld\n", static_cast<long long>(totale),
              static_cast<long long>(totaleMs));
}

}  // namespace
}  // namespace lettore

namespace lettore {
namespace lettura_reale_posix_test {

// Every shared recording served over SNMPv3 authPriv (the context name picks the recording)
// gives the very reading it gives over v2c.
TEST(RegistrazioniV3Reale, OgniRegistrazioneUgualeInV3EInV2c) {
  const std::string cartella = prova::cartellaStampanti();
  if (cartella.empty()) GTEST_SKIP() << "registrazioni condivise assenti";
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(
      cartella, {"127.0.0.1"}, &motivo,
      {"--v3-user=lettore", "--v3-auth-key=autenticazione-prova", "--v3-auth-proto=SHA256",
       "--v3-priv-key=cifratura-prova", "--v3-priv-proto=AES"});
  if (!agente) GTEST_SKIP() << motivo;
  usm::Credenziali k;
  k.utente = "lettore";
  k.autenticazione = usm::Autenticazione::SHA256;
  k.fraseAutenticazione = "autenticazione-prova";
  k.cifratura = usm::Cifratura::AES;
  k.fraseCifratura = "cifratura-prova";
  ASSERT_GE(agente->community().size(), 20u);
  for (const std::string& c : agente->community()) {
    SCOPED_TRACE(c);
    auto v2 = sessione::apri("127.0.0.1", agente->porta(), c, "2c", 2000ms, 2);
    ASSERT_TRUE(v2);
    auto [sistema2, stampante2] = eStampante(*v2);
    ASSERT_TRUE(sistema2);
    const Stampante attesa = leggiStampante(*v2, "127.0.0.1", *sistema2, true);
    k.contesto = c;
    auto v3 = sessione::apriV3("127.0.0.1", agente->porta(), k, 2000ms, 2);
    ASSERT_TRUE(v3);
    auto [sistema3, stampante3] = eStampante(*v3);
    ASSERT_TRUE(sistema3) << (v3->motivoV3() ? v3->motivoV3()->messaggio() : "");
    EXPECT_EQ(stampante3, stampante2);
    confronta(leggiStampante(*v3, "127.0.0.1", *sistema3, true), attesa);
  }
}

}  // namespace
}  // namespace lettore
