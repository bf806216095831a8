// Reading over IPP against a real IPP printer (ippeveprinter), with ipptool as the reference
// client; the same printer behind socat's TLS, read over IPPS as ipptool reads it; and the same
// printer both ways: a shared SNMP recording served by snmpsimd, and an IPP printer given the same
// supplies and trays, read to the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "lettore/piattaforma/processo.h"
#include "lettore/piattaforma/tcp.h"
#include "lettore/piattaforma/tls.h"
#include "lettore/lettura/avvisi.h"
#include "lettore/lettura/lettura.h"
#include "lettore/lettura/lettura_ipp.h"
#include "lettore/lettura/profili.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ipp_finto.h"
#include "lettore/prova/ippeveprinter_posix.h"
#include "lettore/prova/snmpsim_posix.h"
#include "lettore/prova/tls_finto_posix.h"
#include "lettore/uscita/json.h"

namespace lettore {
namespace lettura_ipp_reale_posix_test {

using namespace std::chrono_literals;

std::string json(const Stampante& s) {
  Lettura l;
  l.Stampanti = std::vector<Stampante>{s};
  return jsonIndentato(l);
}

// Counters, supplies and trays as a colour printer gives them (the device id's serial number has
// blanks around it).
constexpr const char* kAttributi = R"(ATTR text printer-make-and-model "Fabbrica Laser 500 Color"
ATTR text printer-device-id "MFG:Fabbrica;MDL:Laser 500 Color;CMD:PWG,URF;SN: FB500C0042 ;"
ATTR integer printer-impressions-completed 48213
ATTR collection printer-impressions-completed-col {MEMBER integer monochrome 40107 MEMBER integer full-color 8106}
ATTR octetString printer-supply "index=1;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=62;colorantname=black;","index=2;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=8;colorantname=cyan;","index=3;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=-3;colorantname=magenta;","index=4;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=0;colorantname=yellow;","index=5;class=receptacleThatIsFilled;type=wasteToner;unit=percent;maxcapacity=100;level=-2;colorantname=unknown;"
ATTR text printer-supply-description "Black Toner","Cyan Toner","Magenta Toner","Yellow Toner","Toner Collection Unit"
ATTR octetString printer-input-tray "type=sheetFeedManual;mediafeed=0;mediaxfeed=0;maxcapacity=100;level=-2;status=0;name=Tray 1;","type=sheetFeedAutoRemovableTray;mediafeed=0;mediaxfeed=0;maxcapacity=500;level=250;status=0;name=Tray 2;"
)";

// What a reading asks, as an ipptool test.
constexpr const char* kTestIpptool = R"({
  NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-make-and-model,printer-device-id,printer-name,printer-location,printer-info,printer-up-time,printer-state,printer-state-reasons,printer-impressions-completed,printer-impressions-completed-col,printer-supply,printer-supply-description,printer-alert,printer-alert-description,printer-input-tray
  STATUS successful-ok
}
)";

// "name (type) = value" lines of `ipptool -tv`.
std::map<std::string, std::string> valoriIpptool(const std::string& uscita) {
  std::map<std::string, std::string> r;
  std::size_t inizio = 0;
  while (inizio < uscita.size()) {
    auto fine = uscita.find('\n', inizio);
    if (fine == std::string::npos) fine = uscita.size();
    const std::string riga(rifila(std::string_view(uscita).substr(inizio, fine - inizio)));
    inizio = fine + 1;
    const auto tipo = riga.find(" (");
    const auto uguale = riga.find(") = ");
    if (tipo == std::string::npos || uguale == std::string::npos || uguale < tipo) continue;
    r[riga.substr(0, tipo)] = riga.substr(uguale + 4);
  }
  return r;
}

std::vector<std::string> dividi(std::string_view s, char c) {
  std::vector<std::string> r;
  while (true) {
    const auto p = s.find(c);
    r.emplace_back(s.substr(0, p));
    if (p == std::string_view::npos) break;
    s.remove_prefix(p + 1);
  }
  return r;
}

// The value of "key=value;" in one ipptool value (ipptool writes a blank as "\ ").
std::string campo(const std::string& valore, const std::string& chiave) {
  for (std::string coppia : dividi(valore, ';')) {
    if (!coppia.starts_with(chiave + "=")) continue;
    std::string v = coppia.substr(chiave.size() + 1), r;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      r += v[i];
    }
    return r;
  }
  return "";
}

std::optional<std::int64_t> numero(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return std::stoll(s);
}

TEST(LetturaIppReale, IppeveprinterLettoComeLoMostraIpptool) {
  if (!prova::programmaPresente("ipptool")) GTEST_SKIP() << "ipptool non installato";
  std::string motivo;
  auto p = prova::StampanteIppeve::avvia(kAttributi, "Ufficio 2, primo piano", "Stampante prova",
                                         &motivo);
  if (!p) GTEST_SKIP() << motivo;

  auto letta = ipp::leggiStampante("127.0.0.1", p->porta());
  ASSERT_TRUE(letta) << letta.error().messaggio() << "\n" << p->registro();
  ASSERT_TRUE(letta->has_value());
  const Stampante& s = **letta;

  prova::CartellaTemporanea cartella;
  const std::string test = (cartella.percorso() / "lettura.test").string();
  std::ofstream(test) << kTestIpptool;
  auto esito = piattaforma::eseguiComando("ipptool", {"-tv", p->uri(), test});
  ASSERT_TRUE(esito.riuscito()) << esito.uscita;
  auto v = valoriIpptool(esito.uscita);

  EXPECT_EQ(s.Protocollo, "ipp");
  EXPECT_EQ(s.Modello, v["printer-make-and-model"]);
  EXPECT_EQ(s.Matricola, "FB500C0042");
  EXPECT_NE(v["printer-device-id"].find("SN: FB500C0042 ;"), std::string::npos);
  EXPECT_EQ(s.Nome, v["printer-name"]);
  EXPECT_EQ(s.Posizione, v["printer-location"]);
  EXPECT_EQ(s.Posizione, "Ufficio 2, primo piano");
  EXPECT_EQ(s.Descrizione, v["printer-info"]);
  EXPECT_EQ(v["printer-state"], "idle");
  EXPECT_EQ(s.Stato.Stampante, "pronta");
  EXPECT_EQ(s.Contatori.Totale, numero(v["printer-impressions-completed"]));
  EXPECT_EQ(v["printer-impressions-completed-col"], "{monochrome=40107 full-color=8106}");
  EXPECT_EQ(s.Contatori.BN, 40107);
  EXPECT_EQ(s.Contatori.Colore, 8106);
  EXPECT_EQ(s.Contatori.Unita, "impressioni");
  EXPECT_EQ(s.Contatori.Fonte, "ipp");
  EXPECT_EQ(s.Colori, 4);

  const auto forniture = dividi(v["printer-supply"], ',');
  const auto descrizioni = dividi(v["printer-supply-description"], ',');
  ASSERT_EQ(s.Consumabili.size(), forniture.size());
  for (std::size_t i = 0; i < forniture.size(); ++i) {
    SCOPED_TRACE(forniture[i]);
    EXPECT_EQ(s.Consumabili[i].Descrizione, descrizioni.at(i));
    EXPECT_EQ(s.Consumabili[i].Livello, numero(campo(forniture[i], "level")));
    EXPECT_EQ(s.Consumabili[i].Massimo, numero(campo(forniture[i], "maxcapacity")));
  }
  const auto cassetti = dividi(v["printer-input-tray"], ',');
  ASSERT_EQ(s.Cassetti.size(), cassetti.size());
  for (std::size_t i = 0; i < cassetti.size(); ++i) {
    EXPECT_EQ(s.Cassetti[i].Nome, campo(cassetti[i], "name"));
    EXPECT_EQ(s.Cassetti[i].Massimo, numero(campo(cassetti[i], "maxcapacity")));
  }

  // The whole record, worked out by hand from the attributes.
  Stampante attesa;
  attesa.IP = "127.0.0.1";
  attesa.Modello = "Fabbrica Laser 500 Color";
  attesa.Matricola = "FB500C0042";
  attesa.Nome = "Stampante prova";
  attesa.Posizione = "Ufficio 2, primo piano";
  attesa.Descrizione = "Stampante prova";
  attesa.Protocollo = "ipp";
  attesa.AccesaDa = s.AccesaDa;  // seconds since ippeveprinter started
  attesa.Colori = 4;
  attesa.Contatori = {48213, "impressioni", 40107, 8106, "ipp", "", {}};
  attesa.Stato = {"in funzione", "pronta", {}};
  attesa.Consumabili = {
      {"Black Toner", "toner", "nero", 62, 100, 62, "ok"},
      {"Cyan Toner", "toner", "ciano", 8, 100, 8, "in esaurimento"},
      {"Magenta Toner", "toner", "magenta", -3, 100, std::nullopt, "presente"},
      {"Yellow Toner", "toner", "giallo", 0, 100, 0, "esaurito"},
      {"Toner Collection Unit", "toner di scarto", "", -2, 100, std::nullopt, "sconosciuto"},
  };
  attesa.Cassetti = {{"Tray 1", "", std::nullopt, 100, 0, 0}, {"Tray 2", "", 250, 500, 0, 0}};
  attesa.LettaIl = s.LettaIl;
  attesa.Durata = s.Durata;
  EXPECT_EQ(json(s), json(attesa));
  EXPECT_EQ(s.AccesaDa.substr(0, 6), "0 ore ");

  auto split = ipp::leggiBnColore("127.0.0.1", p->porta());
  ASSERT_TRUE(split) << split.error().messaggio();
  EXPECT_EQ(split->bn, 40107);
  EXPECT_EQ(split->colore, 8106);
}

// socat with a certificate on a free port of 127.0.0.1, in front of a plain printer: a port that
// speaks only TLS (socat resets a plain request). Stopped on destruction.
class SocatTls {
 public:
  static std::unique_ptr<SocatTls> avvia(const prova::CertificatoProva& c, std::uint16_t dietro,
                                         const std::string& opzioni, const std::string& registro) {
    if (!prova::programmaPresente("socat")) return nullptr;
    for (int tentativo = 0; tentativo < 3; ++tentativo) {
      auto libera = piattaforma::AscoltoTcp::apri("127.0.0.1", 0);
      if (!libera) return nullptr;
      const std::uint16_t porta = libera->porta();
      libera->chiudi();
      std::unique_ptr<SocatTls> s(new SocatTls);
      s->porta_ = porta;
      s->pid_ = prova::avviaProcesso(
          {"socat",
           fmt::format("OPENSSL-LISTEN:{},bind=127.0.0.1,reuseaddr,fork,cert={},key={},verify=0{}",
                       porta, c.certificato(), c.chiave(), opzioni),
           fmt::format("TCP:127.0.0.1:{}", dietro)},
          registro);
      for (int i = 0; i < 200; ++i) {
        auto t = piattaforma::ConnessioneTcp::avvia("127.0.0.1", porta);
        if (auto ok = t ? t->attendi(std::chrono::steady_clock::now() + 200ms)
                        : Risultato<bool>(false);
            ok && *ok)
          return s;
        std::this_thread::sleep_for(25ms);
      }
    }
    return nullptr;
  }
  ~SocatTls() { prova::fermaProcesso(pid_); }
  std::uint16_t porta() const { return porta_; }

 private:
  SocatTls() = default;
  pid_t pid_ = -1;
  std::uint16_t porta_ = 0;
};

// A printer whose port speaks only TLS, over TLS 1.2 and 1.3: the record of its plain reading,
// with ipps and the fingerprint the openssl command gives; ipptool over ipps:// (TLS 1.2: it cannot
// read an OpenSSL TLS 1.3 server) sees the same values.
TEST(LetturaIppReale, SoloTlsLettoComeIpptoolSuIpps) {
  if (!prova::programmaPresente("ipptool") || !prova::programmaPresente("socat"))
    GTEST_SKIP() << "ipptool o socat non installati";
  std::string motivo;
  auto certificato = prova::CertificatoProva::crea(&motivo, "rsa:2048");
  if (!certificato) GTEST_SKIP() << motivo;
  auto p = prova::StampanteIppeve::avvia(kAttributi, "Ufficio 2, primo piano", "Stampante prova",
                                         &motivo);
  if (!p) GTEST_SKIP() << motivo;
  prova::CartellaTemporanea cartella;
  auto tls12 = SocatTls::avvia(*certificato, p->porta(), ",max-version=TLS1.2",
                               cartella / "socat12.log");
  auto tls13 = SocatTls::avvia(*certificato, p->porta(), ",min-version=TLS1.3",
                               cartella / "socat13.log");
  ASSERT_NE(tls12, nullptr);
  ASSERT_NE(tls13, nullptr);

  auto inChiaro = ipp::leggiStampante("127.0.0.1", p->porta());
  ASSERT_TRUE(inChiaro && *inChiaro) << p->registro();
  const Stampante attesa = **inChiaro;
  EXPECT_TRUE(attesa.UuidIpp.starts_with("urn:uuid:")) << attesa.UuidIpp;

  for (const auto* socat : {tls12.get(), tls13.get()}) {
    SCOPED_TRACE(socat == tls12.get() ? "TLS 1.2" : "TLS 1.3");
    auto letta = ipp::leggiStampante("127.0.0.1", socat->porta());
    ASSERT_TRUE(letta) << letta.error().messaggio();
    ASSERT_TRUE(letta->has_value());
    Stampante s = **letta;
    EXPECT_EQ(s.Protocollo, "ipps");
    EXPECT_EQ(s.Certificato, certificato->impronta());
    EXPECT_EQ(s.UuidIpp, attesa.UuidIpp);
    EXPECT_NE(json(s).find("\"protocollo\": \"ipps\",\n      \"certificato\": \"" +
                           certificato->impronta() + "\""),
              std::string::npos)
        << json(s);
    s.Protocollo = attesa.Protocollo;
    s.Certificato.clear();
    s.AccesaDa = attesa.AccesaDa;  // a second may have passed
    s.LettaIl = attesa.LettaIl;
    s.Durata = attesa.Durata;
    EXPECT_EQ(json(s), json(attesa));

    auto divisione = ipp::leggiBnColore("127.0.0.1", socat->porta());
    ASSERT_TRUE(divisione) << divisione.error().messaggio();
    EXPECT_EQ(divisione->bn, 40107);
    EXPECT_EQ(divisione->colore, 8106);
  }

  std::string conUuid = kTestIpptool;
  conUuid.replace(conUuid.find("printer-input-tray"), 18, "printer-input-tray,printer-uuid");
  const std::string test = cartella / "lettura.test";
  std::ofstream(test) << conUuid;
  auto esito = piattaforma::eseguiComando(
      "ipptool",
      {"-tv", "-T", "10", fmt::format("ipps://127.0.0.1:{}/ipp/print", tls12->porta()), test});
  ASSERT_TRUE(esito.riuscito()) << esito.uscita;
  auto v = valoriIpptool(esito.uscita);
  auto letta = ipp::leggiStampante("127.0.0.1", tls12->porta());
  ASSERT_TRUE(letta && *letta);
  const Stampante& s = **letta;
  EXPECT_EQ(s.UuidIpp, v["printer-uuid"]);
  EXPECT_EQ(s.Modello, v["printer-make-and-model"]);
  EXPECT_EQ(s.Nome, v["printer-name"]);
  EXPECT_EQ(s.Posizione, v["printer-location"]);
  EXPECT_EQ(s.Contatori.Totale, numero(v["printer-impressions-completed"]));
  EXPECT_EQ(v["printer-impressions-completed-col"], "{monochrome=40107 full-color=8106}");
  const auto forniture = dividi(v["printer-supply"], ',');
  ASSERT_EQ(s.Consumabili.size(), forniture.size());
  for (std::size_t i = 0; i < forniture.size(); ++i)
    EXPECT_EQ(s.Consumabili[i].Livello, numero(campo(forniture[i], "level")));
  const auto cassetti = dividi(v["printer-input-tray"], ',');
  ASSERT_EQ(s.Cassetti.size(), cassetti.size());
  for (std::size_t i = 0; i < cassetti.size(); ++i)
    EXPECT_EQ(s.Cassetti[i].Nome, campo(cassetti[i], "name"));
}

// --- The same printer both ways ---

// A text in double quotes for an ATTR line.
std::string tra(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

std::string nomeDi(std::int64_t codice, const std::map<std::int64_t, std::string>& nomi) {
  auto it = nomi.find(codice);
  return it == nomi.end() ? std::to_string(codice) : it->second;
}

// The attributes of an IPP printer with the supplies and trays of a Printer MIB walk, their
// enumerations written by their RFC 3805 names as printers do.
std::string attributiDa(const Mappa& forniture, const Mappa& coloranti, const Mappa& ingressi) {
  static const std::map<std::int64_t, std::string> classi = {
      {1, "other"}, {3, "supplyThatIsConsumed"}, {4, "receptacleThatIsFilled"}};
  static const std::map<std::int64_t, std::string> tipi = {
      {1, "other"},        {2, "unknown"},       {3, "toner"},          {4, "wasteToner"},
      {5, "ink"},          {6, "inkCartridge"},  {7, "inkRibbon"},      {8, "wasteInk"},
      {9, "opc"},          {10, "developer"},    {11, "fuserOil"},      {15, "fuser"},
      {18, "cleanerUnit"}, {20, "transferUnit"}, {21, "tonerCartridge"}};
  static const std::map<std::int64_t, std::string> unita = {
      {3, "tenThousandthsOfInches"}, {4, "micrometers"}, {8, "sheets"}, {19, "percent"}};
  const std::string t = "1.3.6.1.2.1.43.11.1.1";
  const Mappa descrizioni = colonna(forniture, t + ".6");
  std::vector<std::string> valori, testi;
  for (const std::string& riga : chiaviOrdinate(descrizioni)) {
    std::string v = "index=" + riga.substr(riga.find('.') + 1) + ";";
    auto aggiungi = [&](const char* chiave, int col,
                        const std::map<std::int64_t, std::string>* nomi) {
      auto [n, ok] = intero(forniture, t + "." + std::to_string(col) + "." + riga);
      if (ok) v += std::string(chiave) + "=" + (nomi ? nomeDi(n, *nomi) : std::to_string(n)) + ";";
    };
    aggiungi("class", 4, &classi);
    aggiungi("type", 5, &tipi);
    aggiungi("unit", 7, &unita);
    aggiungi("maxcapacity", 8, nullptr);
    aggiungi("level", 9, nullptr);
    std::string colorante = "unknown";
    if (auto [indice, ok] = intero(forniture, t + ".3." + riga); ok && indice > 0) {
      const std::string nome =
          stringa(coloranti, "1.3.6.1.2.1.43.12.1.1.4." + riga.substr(0, riga.find('.')) + "." +
                                 std::to_string(indice));
      if (!nome.empty()) colorante = nome;
    }
    valori.push_back(tra(v + "colorantname=" + colorante + ";"));
    testi.push_back(tra(stringa(descrizioni, riga)));
  }
  std::string r;
  auto riga = [&](const char* intestazione, const std::vector<std::string>& v) {
    if (v.empty()) return;
    r += intestazione;
    for (std::size_t i = 0; i < v.size(); ++i) r += (i ? "," : " ") + v[i];
    r += "\n";
  };
  riga("ATTR octetString printer-supply", valori);
  riga("ATTR text printer-supply-description", testi);

  const std::string e = "1.3.6.1.2.1.43.8.2.1";
  std::vector<std::string> cassetti;
  for (const std::string& riga : chiaviOrdinate(colonna(ingressi, e + ".2"))) {
    std::string v = "type=other;";
    for (auto [chiave, col] :
         {std::pair{"unit", 8}, {"maxcapacity", 9}, {"level", 10}, {"status", 11}}) {
      if (auto [n, ok] = intero(ingressi, e + "." + std::to_string(col) + "." + riga); ok)
        v += std::string(chiave) + "=" + std::to_string(n) + ";";
    }
    cassetti.push_back(tra(v + "name=" + primoTesto(ingressi, riga, {".13", ".18"}) + ";"));
  }
  riga("ATTR octetString printer-input-tray", cassetti);
  return r;
}

TEST(LetturaIppReale, LaStessaStampanteDaSnmpEDaIpp) {
  const std::string cartella = prova::cartellaStampanti();
  if (cartella.empty()) GTEST_SKIP() << "registrazioni condivise assenti";
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(cartella, {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;

  std::vector<std::string> scelte = {"hp-color-laserjet-m452nw", "brother-mfc-9970cdw",
                                     "xerox-altalink-c8045",     "konica-minolta-bizhub-c250i",
                                     "epson-wf-c5790",           "ricoh-mp-c2503"};
  // LETTORE_TUTTE=1: every recording (about 20 s more).
  if (std::getenv("LETTORE_TUTTE")) scelte = agente->community();
  for (const std::string& registrazione : scelte) {
    SCOPED_TRACE(registrazione);
    auto s = sessione::apri("127.0.0.1", agente->porta(), registrazione, "2c", 2000ms, 2);
    ASSERT_TRUE(s);
    // Read even when the probe would not take it for a printer (the Xerox recording keeps only
    // supplies and trays of the Printer MIB): the rows are what is compared.
    auto [sistema, eStampante] = lettore::eStampante(*s);
    ASSERT_TRUE(sistema);
    const Stampante daSnmp = leggiStampante(*s, "127.0.0.1", *sistema, false);
    const Mappa forniture = s->percorri("1.3.6.1.2.1.43.11.1.1", 500).mappa;
    const Mappa coloranti = s->percorri("1.3.6.1.2.1.43.12.1.1.4", 20).mappa;
    const Mappa ingressi = s->percorri("1.3.6.1.2.1.43.8.2.1", 400).mappa;
    s->chiudi();
    if (daSnmp.Consumabili.empty() && daSnmp.Cassetti.empty()) continue;  // nothing to compare

    auto p = prova::StampanteIppeve::avvia("ATTR text printer-make-and-model \"Stessa\"\n" +
                                               attributiDa(forniture, coloranti, ingressi),
                                           "qui", "stessa", &motivo);
    if (!p) GTEST_SKIP() << motivo;
    auto daIpp = ipp::leggiStampante("127.0.0.1", p->porta());
    ASSERT_TRUE(daIpp) << daIpp.error().messaggio();
    ASSERT_TRUE(daIpp->has_value());

    Stampante a, b;
    a.Consumabili = daSnmp.Consumabili;
    b.Consumabili = (*daIpp)->Consumabili;
    a.Cassetti = daSnmp.Cassetti;
    b.Cassetti = (*daIpp)->Cassetti;
    for (Cassetto& c : a.Cassetti) c.Supporto.clear();  // no media name over IPP
    EXPECT_EQ(json(b), json(a));
  }
}

// What scripts/bench-ipp.sh gives a benchmark test: LETTORE_BANCO_PORTA, the port on 127.0.0.1
// (nullopt without it), and LETTORE_BANCO_VOLTE, the rounds (default 20).
struct ParametriBanco {
  std::uint16_t porta;
  int volte;
};
std::optional<ParametriBanco> parametriBanco() {
  const char* porta = std::getenv("LETTORE_BANCO_PORTA");
  if (porta == nullptr) return std::nullopt;
  const char* volte = std::getenv("LETTORE_BANCO_VOLTE");
  return ParametriBanco{static_cast<std::uint16_t>(std::atoi(porta)), volte ? std::atoi(volte) : 20};
}

using Orologio = std::chrono::steady_clock;

// Milliseconds from `da` to now.
double ms(Orologio::time_point da) {
  return std::chrono::duration<double, std::milli>(Orologio::now() - da).count();
}

// For scripts/bench-ipp.sh: LETTORE_BANCO_PORTA is a printer on 127.0.0.1; LETTORE_BANCO_VOLTE
// exchanges (default 20), each the whole reading, timed inside the process.
TEST(BancoIppReale, DISABLED_Scambio) {
  const auto banco = parametriBanco();
  if (!banco) GTEST_SKIP() << "LETTORE_BANCO_PORTA non impostata";
  std::vector<double> tempi;
  for (int i = 0; i < banco->volte; ++i) {
    const auto inizio = Orologio::now();
    auto r = ipp::leggiStampante("127.0.0.1", banco->porta);
    tempi.push_back(ms(inizio));
    ASSERT_TRUE(r && r->has_value());
  }
  std::sort(tempi.begin(), tempi.end());
  std::printf("scambi %d mediana_ms %.3f minimo_ms %.3f\n", banco->volte, tempi[tempi.size() / 2],
              tempi.front());
}

using FasiBanco = std::map<std::string, std::vector<double>>;

// The last two parts of a reading's time, the answer's decoding and the record, timed on their own
// from an answer the exchange gave.
void decodificaERecord(const ipp::Messaggio& risposta, const std::string& decodifica,
                       const std::string& record, FasiBanco& fasi) {
  const auto corpo = ipp::codifica(risposta);
  auto inizio = Orologio::now();
  auto decodificata = ipp::decodifica(corpo);
  fasi[decodifica].push_back(ms(inizio));
  ASSERT_TRUE(decodificata);

  inizio = Orologio::now();
  const Stampante s = ipp::stampanteDa(*decodificata, "127.0.0.1", {});
  fasi[record].push_back(ms(inizio));
  ASSERT_FALSE(s.Modello.empty());
}

void stampaFasi(FasiBanco& fasi) {
  for (auto& [nome, v] : fasi) {
    std::sort(v.begin(), v.end());
    std::printf("fase %s: mediana_ms %.3f minimo_ms %.3f\n", nome.c_str(), v[v.size() / 2],
                v.front());
  }
}

// Where the time of one reading goes, each part timed on its own as often as the exchange: the
// connection alone (opened and closed), the request's encoding, the whole exchange without the
// record (connection, request, answer, decoding), the answer's decoding, and the record.
TEST(BancoIppReale, DISABLED_Fasi) {
  const auto banco = parametriBanco();
  if (!banco) GTEST_SKIP() << "LETTORE_BANCO_PORTA non impostata";
  const std::uint16_t porta = banco->porta;
  const int n = banco->volte;
  ipp::Messaggio richiesta = prova::soloStato(ipp::GetPrinterAttributes);
  prova::aggiungi(richiesta, "printer-uri",
                  {prova::testoIpp(fmt::format("ipp://127.0.0.1:{}/ipp/print", porta),
                                   ipp::tag::Uri)},
                  ipp::gruppo::Operazione);
  std::vector<ipp::Valore> richiesti;
  for (const auto& a : ipp::attributiLettura())
    richiesti.push_back(prova::testoIpp(a, ipp::tag::ParolaChiave));
  prova::aggiungi(richiesta, "requested-attributes", std::move(richiesti),
                  ipp::gruppo::Operazione);
  FasiBanco fasi;
  for (int i = 0; i < n; ++i) {
    auto inizio = Orologio::now();
    auto c = piattaforma::ConnessioneTcp::avvia("127.0.0.1", porta);
    ASSERT_TRUE(c);
    auto connessa = c->attendi(Orologio::now() + std::chrono::seconds(5));
    ASSERT_TRUE(connessa && *connessa);
    c->chiudi();
    fasi["1 connessione"].push_back(ms(inizio));

    inizio = Orologio::now();
    const auto byte = ipp::codifica(richiesta);
    fasi["2 codifica della richiesta"].push_back(ms(inizio));
    ASSERT_FALSE(byte.empty());

    inizio = Orologio::now();
    auto risposta = ipp::getPrinterAttributes("127.0.0.1", porta, ipp::attributiLettura());
    fasi["3 scambio senza record"].push_back(ms(inizio));
    ASSERT_TRUE(risposta);

    decodificaERecord(*risposta, "4 decodifica della risposta", "5 record", fasi);
  }
  stampaFasi(fasi);
}

// The same over TLS, for scripts/bench-ipp.sh: LETTORE_BANCO_PORTA is a port of 127.0.0.1 that
// speaks only TLS. The connection alone, the plain attempt the reading makes first (connection,
// request, and the port's refusal), the connection with the TLS handshake, the whole exchange
// without the record (the plain attempt, then connection, handshake, request, answer, decoding),
// the answer's decoding, and the record.
TEST(BancoIppReale, DISABLED_FasiTls) {
  const auto banco = parametriBanco();
  if (!banco) GTEST_SKIP() << "LETTORE_BANCO_PORTA non impostata";
  const std::uint16_t porta = banco->porta;
  const int n = banco->volte;
  auto connessione = [&] {
    auto c = piattaforma::ConnessioneTcp::avvia("127.0.0.1", porta);
    EXPECT_TRUE(c);
    auto connessa = c->attendi(Orologio::now() + std::chrono::seconds(5));
    EXPECT_TRUE(connessa && *connessa);
    return std::move(*c);
  };
  const std::string inChiaro =
      fmt::format("POST /ipp/print HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                  "Content-Type: application/ipp\r\nContent-Length: 9\r\nConnection: close\r\n\r\n",
                  porta) +
      std::string("\x02\x00\x00\x0b\x00\x00\x00\x01\x03", 9);
  FasiBanco fasi;
  for (int i = 0; i < n; ++i) {
    auto inizio = Orologio::now();
    connessione().chiudi();
    fasi["1 connessione"].push_back(ms(inizio));

    inizio = Orologio::now();
    {
      auto c = connessione();
      ASSERT_TRUE(c.invia(inChiaro, Orologio::now() + std::chrono::seconds(5)));
      std::array<std::uint8_t, 4096> buffer{};
      for (;;) {
        auto letti = c.ricevi(buffer, Orologio::now() + std::chrono::seconds(5));
        if (!letti || !*letti || **letti == 0) break;
      }
    }
    fasi["2 tentativo in chiaro"].push_back(ms(inizio));

    inizio = Orologio::now();
    auto tls = piattaforma::ConnessioneTls::apri(connessione(),
                                                 Orologio::now() + std::chrono::seconds(5));
    fasi["3 connessione e negoziazione TLS"].push_back(ms(inizio));
    ASSERT_TRUE(tls) << tls.error().messaggio();

    inizio = Orologio::now();
    std::string impronta;
    auto risposta =
        ipp::getPrinterAttributes("127.0.0.1", porta, ipp::attributiLettura(), {}, &impronta);
    fasi["4 scambio senza record"].push_back(ms(inizio));
    ASSERT_TRUE(risposta) << risposta.error().messaggio();
    ASSERT_FALSE(impronta.empty());

    decodificaERecord(*risposta, "5 decodifica della risposta", "6 record", fasi);
  }
  stampaFasi(fasi);
}

}  // namespace
}  // namespace lettore
