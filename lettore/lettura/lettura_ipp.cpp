#include "lettore/lettura/lettura_ipp.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <map>
#include <set>

#include "lettore/base/testo.h"
#include "lettore/lettura/avvisi.h"
#include "lettore/lettura/lettura.h"
#include "lettore/lettura/profili.h"

namespace lettore::ipp {

namespace {

// As many as an SNMP reading can list: the supplies walk stops at 500 values, the alert and tray
// lists at 50 and 20.
constexpr std::size_t kMassimiConsumabili = 100;
constexpr std::size_t kMassimiAllarmi = 50;
constexpr std::size_t kMassimiCassetti = 20;

using Nomi = std::map<std::string, std::int64_t, std::less<>>;

// RFC 3805's enumerations by name, as printers send them inside printer-supply, printer-alert and
// printer-input-tray (compared without regard to case).
const Nomi& classiFornitura() {
  static const Nomi t = {{"other", 1}, {"supplythatisconsumed", 3}, {"receptaclethatisfilled", 4}};
  return t;
}

const Nomi& tipiFornitura() {
  static const Nomi t = {
      {"other", 1},
      {"unknown", 2},
      {"toner", 3},
      {"wastetoner", 4},
      {"ink", 5},
      {"inkcartridge", 6},
      {"inkribbon", 7},
      {"wasteink", 8},
      {"opc", 9},
      {"developer", 10},
      {"fuseroil", 11},
      {"solidwax", 12},
      {"ribbonwax", 13},
      {"wastewax", 14},
      {"fuser", 15},
      {"coronawire", 16},
      {"fuseroilwick", 17},
      {"cleanerunit", 18},
      {"fusercleaningpad", 19},
      {"transferunit", 20},
      {"tonercartridge", 21},
      {"fuseroiler", 22},
      {"water", 23},
      {"wastewater", 24},
      {"gluewateradditive", 25},
      {"wastepaper", 26},
      {"bindingsupply", 27},
      {"bandingsupply", 28},
      {"stitchingwire", 29},
      {"shrinkwrap", 30},
      {"paperwrap", 31},
      {"staples", 32},
      {"inserts", 33},
      {"covers", 34},
  };
  return t;
}

const Nomi& unitaCapacita() {
  static const Nomi t = {{"other", 1},       {"unknown", 2}, {"tenthousandthsofinches", 3},
                         {"micrometers", 4}, {"sheets", 8},  {"feet", 16},
                         {"meters", 17},     {"items", 18},  {"percent", 19}};
  return t;
}

const Nomi& gravitaAllarme() {
  static const Nomi t = {
      {"other", 1}, {"critical", 3}, {"warning", 4}, {"warningbinarychangeevent", 5}};
  return t;
}

const Nomi& livelliAllarme() {
  static const Nomi t = {{"other", 1},
                         {"unknown", 2},
                         {"untrained", 3},
                         {"trained", 4},
                         {"fieldservice", 5},
                         {"management", 6},
                         {"nointerventionrequired", 7}};
  return t;
}

const Nomi& gruppiAllarme() {
  static const Nomi t = {
      {"other", 1},
      {"unknown", 2},
      {"hostresourcesmibstoragetable", 3},
      {"hostresourcesmibdevicetable", 4},
      {"generalprinter", 5},
      {"cover", 6},
      {"localization", 7},
      {"input", 8},
      {"output", 9},
      {"marker", 10},
      {"markersupplies", 11},
      {"markercolorant", 12},
      {"mediapath", 13},
      {"channel", 14},
      {"interpreter", 15},
      {"consoledisplaybuffer", 16},
      {"consolelights", 17},
      {"alert", 18},
      {"findevice", 30},
      {"finsupply", 31},
      {"finsupplymediainput", 32},
      {"finattribute", 33},
  };
  return t;
}

const Nomi& codiciAllarme() {
  static const Nomi t = {
      {"other", 1},
      {"unknown", 2},
      {"coveropen", 3},
      {"coverclosed", 4},
      {"interlockopen", 5},
      {"interlockclosed", 6},
      {"configurationchange", 7},
      {"jam", 8},
      {"subunitmissing", 9},
      {"subunitlifealmostover", 10},
      {"subunitlifeover", 11},
      {"subunitalmostempty", 12},
      {"subunitempty", 13},
      {"subunitalmostfull", 14},
      {"subunitfull", 15},
      {"subunitnearlimit", 16},
      {"subunitatlimit", 17},
      {"subunitopened", 18},
      {"subunitclosed", 19},
      {"subunitturnedon", 20},
      {"subunitturnedoff", 21},
      {"subunitoffline", 22},
      {"subunitpowersaver", 23},
      {"subunitwarmingup", 24},
      {"subunitadded", 25},
      {"subunitremoved", 26},
      {"subunitresourceadded", 27},
      {"subunitresourceremoved", 28},
      {"subunitrecoverablefailure", 29},
      {"subunitunrecoverablefailure", 30},
      {"subunitrecoverablestorageerror", 31},
      {"subunitunrecoverablestorageerror", 32},
      {"subunitmotorfailure", 33},
      {"subunitmemoryexhausted", 34},
      {"subunitundertemperature", 35},
      {"subunitovertemperature", 36},
      {"subunittimingfailure", 37},
      {"subunitthermistorfailure", 38},
      {"dooropen", 501},
      {"doorclosed", 502},
      {"powerup", 503},
      {"powerdown", 504},
      {"printernmsreset", 505},
      {"printermanualreset", 506},
      {"printerreadytoprint", 507},
      {"inputmediatraymissing", 801},
      {"inputmediasizechange", 802},
      {"inputmediaweightchange", 803},
      {"inputmediatypechange", 804},
      {"inputmediacolorchange", 805},
      {"inputmediaformpartschange", 806},
      {"inputmediasupplylow", 807},
      {"inputmediasupplyempty", 808},
      {"inputmediachangerequest", 809},
      {"inputmanualinputrequest", 810},
      {"inputtraypositionfailure", 811},
      {"inputtrayelevationfailure", 812},
      {"inputcannotfeedsizeselected", 813},
      {"outputmediatraymissing", 901},
      {"outputmediatrayalmostfull", 902},
      {"outputmediatrayfull", 903},
      {"outputmailboxselectfailure", 904},
      {"markerfuserundertemperature", 1001},
      {"markerfuserovertemperature", 1002},
      {"markerfusertimingfailure", 1003},
      {"markerfuserthermistorfailure", 1004},
      {"markeradjustingprintquality", 1005},
      {"markertonerempty", 1101},
      {"markerinkempty", 1102},
      {"markerprintribbonempty", 1103},
      {"markertoneralmostempty", 1104},
      {"markerinkalmostempty", 1105},
      {"markerprintribbonalmostempty", 1106},
      {"markerwastetonerreceptaclealmostfull", 1107},
      {"markerwasteinkreceptaclealmostfull", 1108},
      {"markerwastetonerreceptaclefull", 1109},
      {"markerwasteinkreceptaclefull", 1110},
      {"markeropclifealmostover", 1111},
      {"markeropclifeover", 1112},
      {"markerdeveloperalmostempty", 1113},
      {"markerdeveloperempty", 1114},
      {"markertonercartridgemissing", 1115},
      {"mediapathmediatraymissing", 1301},
      {"mediapathmediatrayalmostfull", 1302},
      {"mediapathmediatrayfull", 1303},
      {"mediapathcannotduplexmediaselected", 1304},
      {"interpretermemoryincrease", 1501},
      {"interpretermemorydecrease", 1502},
      {"interpretercartridgeadded", 1503},
      {"interpretercartridgedeleted", 1504},
      {"interpreterresourceadded", 1505},
      {"interpreterresourcedeleted", 1506},
      {"interpreterresourceunavailable", 1507},
      {"interpretercomplexpageencountered", 1509},
      {"alertremovalofbinarychangeentry", 1801},
  };
  return t;
}

// printer-state-reasons (suffix removed) to the bit of the warning texts they share with
// hrPrinterDetectedErrorState.
const std::map<std::string, std::size_t, std::less<>>& bitMotivi() {
  static const std::map<std::string, std::size_t, std::less<>> t = {
      {"media-low", 0},
      {"media-empty", 1},
      {"media-needed", 1},
      {"toner-low", 2},
      {"marker-supply-low", 2},
      {"toner-empty", 3},
      {"marker-supply-empty", 3},
      {"door-open", 4},
      {"cover-open", 4},
      {"media-jam", 5},
      {"offline", 6},
      {"shutdown", 6},
      {"input-tray-missing", 8},
      {"output-tray-missing", 9},
      {"marker-supply-missing", 10},
      {"output-area-almost-full", 11},
      {"output-area-full", 12},
  };
  return t;
}

std::optional<std::int64_t> numero(std::string_view s) {
  s = rifila(s);
  std::int64_t n = 0;
  const auto [fine, errore] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || errore != std::errc() || fine != s.data() + s.size()) return std::nullopt;
  return n;
}

// A number as it stands, or an enumeration's name.
std::optional<std::int64_t> numeroONome(std::string_view s, const Nomi& nomi) {
  if (auto n = numero(s)) return n;
  if (auto it = nomi.find(minuscolo(rifila(s))); it != nomi.end()) return it->second;
  return std::nullopt;
}

// The "key=value;" fields of a printer-supply, printer-alert or printer-input-tray value.
class Campi {
 public:
  explicit Campi(std::string_view testo) {
    while (!testo.empty()) {
      const auto fine = testo.find(';');
      const std::string_view coppia = testo.substr(0, fine);
      testo = fine == std::string_view::npos ? std::string_view() : testo.substr(fine + 1);
      const auto uguale = coppia.find('=');
      if (uguale == std::string_view::npos) continue;
      coppie_.emplace_back(minuscolo(rifila(coppia.substr(0, uguale))),
                           std::string(coppia.substr(uguale + 1)));
    }
  }
  std::optional<std::string_view> operator[](std::string_view chiave) const {
    for (const auto& [k, v] : coppie_)
      if (k == chiave) return std::string_view(v);
    return std::nullopt;
  }
  std::optional<std::int64_t> numero(std::string_view chiave) const {
    auto v = (*this)[chiave];
    return v ? ipp::numero(*v) : std::nullopt;
  }
  std::optional<std::int64_t> numero(std::string_view chiave, const Nomi& nomi) const {
    auto v = (*this)[chiave];
    return v ? numeroONome(*v, nomi) : std::nullopt;
  }

 private:
  std::vector<std::pair<std::string, std::string>> coppie_;
};

// IEEE 1284 device id "KEY:value;...": the value of the first of `chiavi` present, trimmed.
std::string chiaveId(std::string_view id, std::initializer_list<std::string_view> chiavi) {
  for (std::string_view cercata : chiavi) {
    std::string_view resto = id;
    while (!resto.empty()) {
      const auto fine = resto.find(';');
      const std::string_view coppia = resto.substr(0, fine);
      resto = fine == std::string_view::npos ? std::string_view() : resto.substr(fine + 1);
      const auto dp = coppia.find(':');
      if (dp == std::string_view::npos) continue;
      if (minuscolo(rifila(coppia.substr(0, dp))) == minuscolo(cercata))
        return std::string(rifila(coppia.substr(dp + 1)));
    }
  }
  return "";
}

bool testuale(const Valore& v) { return v.testo() != nullptr; }

// Every text value of an attribute (octet strings, texts, names, keywords), in order.
std::vector<std::string> testi(const Messaggio& m, std::string_view nome) {
  std::vector<std::string> r;
  if (const Attributo* a = m.trova(nome)) {
    for (const Valore& v : a->valori)
      if (testuale(v)) r.push_back(*v.testo());
  }
  return r;
}

std::string testo(const Messaggio& m, std::string_view nome) {
  const Attributo* a = m.trova(nome);
  if (a == nullptr || a->valori.empty() || !testuale(a->valori.front())) return "";
  return std::string(rifila(*a->valori.front().testo()));
}

std::optional<std::int64_t> intero(const Messaggio& m, std::string_view nome) {
  const Attributo* a = m.trova(nome);
  if (a == nullptr || a->valori.empty()) return std::nullopt;
  const Valore& v = a->valori.front();
  if (v.tag != tag::Intero && v.tag != tag::Enum) return std::nullopt;
  return *v.intero();
}

// The brands known only by their enterprise number have no name for the description match: the
// device id's maker names them.
std::string marcaDaProduttore(std::string_view mfg) {
  const std::string m = minuscolo(rifila(mfg));
  if (m == "hp" || m == "hewlett-packard") return "HP";
  if (m == "samsung") return "Samsung";
  if (m == "lexmark") return "Lexmark";
  if (m == "oki" || m == "oki data") return "OKI";
  return "";
}

void stato(const Messaggio& m, Stampante& s) {
  const auto statoStampante = intero(m, "printer-state");
  if (statoStampante == 3) s.Stato.Stampante = "pronta";
  if (statoStampante == 4) s.Stato.Stampante = "in stampa";
  if (statoStampante == 5) s.Stato.Stampante = "altro";
  bool errore = statoStampante == 5;
  bool avviso = false;
  std::set<std::size_t> bit;
  for (const std::string& motivo : testi(m, "printer-state-reasons")) {
    std::string_view base = rifila(motivo);
    if (base.ends_with("-error")) {
      base.remove_suffix(6);
      errore = true;
    } else if (base.ends_with("-warning")) {
      base.remove_suffix(8);
      avviso = true;
    } else if (base.ends_with("-report")) {
      // Information only: it moves the device's state neither way, yet the condition it names is
      // what the provider acts on (low toner above all), so its warning text is kept.
      base.remove_suffix(7);
    } else if (base != "none") {
      errore = true;  // a reason without a suffix is an error
    }
    if (auto it = bitMotivi().find(base); it != bitMotivi().end()) bit.insert(it->second);
  }
  s.Stato.Dispositivo = errore ? "ferma" : avviso ? "avviso" : "in funzione";
  for (std::size_t b : bit) s.Stato.Avvisi.push_back(testiAvvisi().at(b));
}

void contatori(const Messaggio& m, Stampante& s) {
  const BnColore split = bnColoreDa(m);
  std::optional<std::int64_t> totale = intero(m, "printer-impressions-completed");
  if (totale && *totale < 0) totale.reset();
  // Without the total, its parts: the two-sided and blank counts of the collection are subsets
  // of these and are not added.
  if (!totale && (split.bn || split.colore))
    totale = split.bn.value_or(0) + split.colore.value_or(0);
  if (totale) {
    s.Contatori.Totale = totale;
    s.Contatori.Unita = "impressioni";
    s.Contatori.Fonte = "ipp";
  }
  s.Contatori.BN = split.bn;
  s.Contatori.Colore = split.colore;
}

void consumabili(const Messaggio& m, Stampante& s) {
  const auto forniture = testi(m, "printer-supply");
  const auto descrizioni = testi(m, "printer-supply-description");
  std::set<std::string> coloranti;
  for (std::size_t i = 0; i < forniture.size() && i < kMassimiConsumabili; ++i) {
    const Campi c(forniture[i]);
    std::string colorante(rifila(c["colorantname"].value_or("")));
    const std::string nome = minuscolo(colorante);
    if (nome == "unknown" || nome == "none") colorante.clear();
    if (!colorante.empty() && c.numero("class", classiFornitura()) == 3) coloranti.insert(nome);
    s.Consumabili.push_back(consumabile(
        i < descrizioni.size() ? std::string(rifila(descrizioni[i])) : std::string(),
        c.numero("type", tipiFornitura()), colorante, c.numero("level"), c.numero("maxcapacity")));
  }
  s.Colori = static_cast<std::int64_t>(coloranti.size());
}

void allarmi(const Messaggio& m, Stampante& s, std::optional<std::int64_t> accesa) {
  const auto valori = testi(m, "printer-alert");
  const auto descrizioni = testi(m, "printer-alert-description");
  for (std::size_t i = 0; i < valori.size() && i < kMassimiAllarmi; ++i) {
    const Campi c(valori[i]);
    Allarme a;
    a.Gravita = c.numero("severity", gravitaAllarme()).value_or(0);
    a.Livello = c.numero("training", livelliAllarme()).value_or(0);
    a.Gruppo = c.numero("group", gruppiAllarme()).value_or(0);
    a.Indice = c.numero("groupindex").value_or(0);
    a.Posizione = c.numero("location").value_or(0);
    a.Codice = c.numero("code", codiciAllarme()).value_or(0);
    if (i < descrizioni.size()) a.Testo = pulisciTesto(descrizioni[i], 160);
    // The alert time is on the printer's uptime clock, in seconds like printer-up-time.
    if (const auto t = c.numero("time"); t && accesa && *t > 0 && *t <= *accesa) {
      a.Dal =
          std::chrono::floor<std::chrono::seconds>(s.LettaIl - std::chrono::seconds(*accesa - *t));
    }
    s.Allarmi.push_back(std::move(a));
  }
}

void cassetti(const Messaggio& m, Stampante& s) {
  const auto valori = testi(m, "printer-input-tray");
  for (std::size_t i = 0; i < valori.size() && i < kMassimiCassetti; ++i) {
    const Campi c(valori[i]);
    Cassetto k;
    k.Nome = pulisciTesto(c["name"].value_or(""), 80);
    if (const auto livello = c.numero("level"); livello && *livello != -2) k.Livello = livello;
    if (const auto massimo = c.numero("maxcapacity"); massimo && *massimo > 0) k.Massimo = massimo;
    k.Unita = c.numero("unit", unitaCapacita()).value_or(0);
    k.Stato = c.numero("status").value_or(0);
    s.Cassetti.push_back(std::move(k));
  }
}

// printer-uuid as given (it keys what is remembered of the printer), or "" when it is not a short
// printable URI: cut or cleaned, it would key another printer.
std::string uuid(const Messaggio& m) {
  std::string u = testo(m, "printer-uuid");
  const bool buono = u.size() <= 100 &&
                     std::all_of(u.begin(), u.end(), [](char c) { return c > ' ' && c < '\x7f'; });
  return buono ? u : std::string();
}

// The path of a URI ("ipp://host:631/printers/x" gives "/printers/x").
std::string_view percorsoUri(std::string_view uri) {
  const auto schema = uri.find("://");
  if (schema == std::string_view::npos) return {};
  const auto barra = uri.find('/', schema + 3);
  return barra == std::string_view::npos ? std::string_view() : uri.substr(barra);
}

}  // namespace

bool eStampanteIpp(const Messaggio& risposta) {
  if (risposta.codice > 0x00FF || risposta.trova("printer-state") == nullptr) return false;
  // A print server answers for its queues as if each were a printer; the device behind a queue is
  // counted, if at all, at its own address.
  for (const std::string& uri : testi(risposta, "printer-uri-supported")) {
    const std::string_view p = percorsoUri(uri);
    if (p.starts_with("/printers/") || p.starts_with("/classes/")) return false;
  }
  return true;
}

Stampante stampanteDa(const Messaggio& m, const std::string& ip, Tempo lettaIl) {
  Stampante s;
  s.IP = ip;
  s.LettaIl = lettaIl;
  s.Protocollo = "ipp";
  s.Consumabili = {};

  const std::string marcaModello = testo(m, "printer-make-and-model");
  const std::string id = testo(m, "printer-device-id");
  s.Marca = marcaDa("", marcaModello + " " + id).first;
  if (s.Marca.empty()) s.Marca = marcaDaProduttore(chiaveId(id, {"MFG", "MANUFACTURER"}));
  s.Modello = pulisciModello(marcaModello);
  if (s.Modello.empty()) s.Modello = pulisciModello(chiaveId(id, {"MDL", "MODEL"}));
  s.Matricola = chiaveId(id, {"SN", "SERN"});
  s.Nome = testo(m, "printer-name");
  s.Posizione = testo(m, "printer-location");
  s.Descrizione = testo(m, "printer-info");
  s.UuidIpp = uuid(m);
  std::optional<std::int64_t> accesa = intero(m, "printer-up-time");
  // Seconds beyond what nanosecond arithmetic holds (about 292 years) count as not given.
  if (accesa && (*accesa < 0 || *accesa > std::numeric_limits<std::int64_t>::max() / 1'000'000'000))
    accesa.reset();
  if (accesa) s.AccesaDa = durata(std::chrono::seconds(*accesa));

  stato(m, s);
  contatori(m, s);
  consumabili(m, s);
  allarmi(m, s, accesa);
  cassetti(m, s);
  // A single-colour printer prints black-and-white pages only.
  if (s.Colori == 1 && s.Contatori.Totale && !s.Contatori.BN) s.Contatori.BN = s.Contatori.Totale;
  return s;
}

Risultato<std::optional<Stampante>> leggiStampante(const std::string& ip, std::uint16_t porta) {
  const auto inizio = std::chrono::steady_clock::now();
  const Tempo lettaIl =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  std::string impronta;
  auto risposta = getPrinterAttributes(ip, porta, attributiLettura(), {}, &impronta);
  if (!risposta) return fallimento(risposta.error());
  if (!eStampanteIpp(*risposta)) return std::optional<Stampante>();
  Stampante s = stampanteDa(*risposta, ip, lettaIl);
  if (!impronta.empty()) {
    s.Protocollo = "ipps";
    s.Certificato = std::move(impronta);
  }
  s.Durata = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - inizio)
                 .count();
  return std::optional<Stampante>(std::move(s));
}

}  // namespace lettore::ipp
