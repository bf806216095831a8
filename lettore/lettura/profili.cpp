#include "lettore/lettura/profili.h"

#include <array>

namespace lettore {

const std::vector<produttore>& produttori() {
  static const std::vector<produttore> tabella = {
      {"Toshiba",
       "1129",
       {"1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1"},
       {{"bn", {"1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.3"}, true},
        {"colore",
         {"1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.1", "1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.2"},
         true}}},
      {"Canon", "1602", {"1.3.6.1.4.1.1602.1.11"}, {}},
      {"Brother", "2435", {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5"}, {}},
      {"Kyocera", "1347", {"1.3.6.1.4.1.1347.42.3"}, {}},
      {"Ricoh", "367", {"1.3.6.1.4.1.367.3.2.1.2.19"}, {}},
      {"Xerox", "253", {"1.3.6.1.4.1.253.8.53.13.2"}, {}},
      {"Konica Minolta", "18334", {"1.3.6.1.4.1.18334.1.1.1.5.7.2"}, {}},
      {"Sharp", "2385", {"1.3.6.1.4.1.2385.1.1.19"}, {}},
      {"Epson", "1248", {"1.3.6.1.4.1.1248.1.2.2.27"}, {}},
  };
  return tabella;
}

const std::map<std::string, std::string, std::less<>>& marche() {
  static const std::map<std::string, std::string, std::less<>> tabella = {
      {"11", "HP"},        {"236", "Samsung"},   {"253", "Xerox"},   {"367", "Ricoh"},
      {"641", "Lexmark"},  {"1129", "Toshiba"},  {"1248", "Epson"},  {"1347", "Kyocera"},
      {"1602", "Canon"},   {"2001", "OKI"},      {"2385", "Sharp"},  {"2435", "Brother"},
      {"18334", "Konica Minolta"},
  };
  return tabella;
}

std::pair<std::string, const produttore*> marcaDa(std::string_view oggettoSNMP,
                                                  std::string_view descrizione) {
  constexpr std::string_view arco = "1.3.6.1.4.1.";
  std::string_view numero;
  if (oggettoSNMP.starts_with(arco)) {
    numero = oggettoSNMP.substr(arco.size());
    numero = numero.substr(0, numero.find('.'));
  }
  const auto& tabella = produttori();
  if (!numero.empty()) {
    for (const produttore& p : tabella) {
      if (p.enterprise == numero) return {p.marca, &p};
    }
  }
  // "konica minolta" as one substring: both words, one blank between them, any case.
  const std::string testo = minuscolo(descrizione);
  for (const produttore& p : tabella) {
    if (testo.find(minuscolo(p.marca)) != std::string::npos) return {p.marca, &p};
  }
  if (!numero.empty()) {
    if (auto it = marche().find(numero); it != marche().end()) return {it->second, nullptr};
  }
  return {"", nullptr};
}

const produttore* profiloDi(std::string_view oggettoSNMP, std::string_view descrizione) {
  return marcaDa(oggettoSNMP, descrizione).second;
}

std::string pulisciModello(std::string_view modello) {
  std::string_view m = rifila(modello);
  if (auto pos = m.find(';'); pos != std::string_view::npos && pos > 0) m = m.substr(0, pos);
  return std::string(rifila(m));
}

const std::map<std::int64_t, std::string>& statiDispositivo() {
  static const std::map<std::int64_t, std::string> tabella = {
      {1, "sconosciuto"}, {2, "in funzione"}, {3, "avviso"}, {4, "in prova"}, {5, "ferma"},
  };
  return tabella;
}

const std::map<std::int64_t, std::string>& statiStampante() {
  static const std::map<std::int64_t, std::string> tabella = {
      {1, "altro"}, {2, "sconosciuto"}, {3, "pronta"}, {4, "in stampa"}, {5, "in riscaldamento"},
  };
  return tabella;
}

const std::map<std::int64_t, std::string>& unitaContatore() {
  static const std::map<std::int64_t, std::string> tabella = {
      {3, "decimillesimi di pollice"},
      {4, "micrometri"},
      {5, "caratteri"},
      {6, "righe"},
      {7, "impressioni"},
      {8, "fogli"},
      {9, "righe di punti"},
      {11, "ore"},
      {16, "piedi"},
      {17, "metri"},
  };
  return tabella;
}

// prtMarkerSuppliesType. Codes 1 to 11 and 15 are worded as RFC 3805 names them; the words for
// 18 to 21 and 32 to 34 are the receiver's vocabulary and do not translate RFC 3805's names for
// those codes, which are cleanerUnit (18), fuserCleaningPad (19), transferUnit (20),
// tonerCartridge (21), staples (32), inserts (33) and covers (34). The receiver reads these
// words, so they stay as they are; whoever sorts supplies by kind (the console table) must know
// that "cinghia di trasferimento" is a toner cartridge.
const std::map<std::int64_t, std::string>& tipiConsumabile() {
  static const std::map<std::int64_t, std::string> tabella = {
      {1, "altro"},
      {2, "sconosciuto"},
      {3, "toner"},
      {4, "toner di scarto"},
      {5, "inchiostro"},
      {6, "cartuccia"},
      {7, "nastro"},
      {8, "inchiostro di scarto"},
      {9, "tamburo"},
      {10, "sviluppatore"},
      {11, "olio fusore"},
      {15, "fusore"},
      {18, "nastro di trasferimento"},
      {19, "rullo pulizia"},
      {20, "tampone"},
      {21, "cinghia di trasferimento"},
      {32, "unità tamburo"},
      {33, "unità toner"},
      {34, "pulitore"},
  };
  return tabella;
}

std::string parolaDi(const std::map<std::int64_t, std::string>& tabella, std::int64_t codice) {
  auto it = tabella.find(codice);
  return it == tabella.end() ? std::string() : it->second;
}

std::string tipoConsumabile(std::int64_t codice) {
  auto it = tipiConsumabile().find(codice);
  return it == tipiConsumabile().end() ? std::string("sconosciuto") : it->second;
}

const std::vector<std::string>& testiAvvisi() {
  static const std::vector<std::string> tabella = {
      "carta in esaurimento",
      "carta esaurita",
      "toner in esaurimento",
      "toner esaurito",
      "sportello aperto",
      "inceppamento",
      "fuori linea",
      "assistenza richiesta",
      "cassetto mancante",
      "vassoio di uscita mancante",
      "consumabile mancante",
      "vassoio di uscita quasi pieno",
      "vassoio di uscita pieno",
      "cassetto vuoto",
      "manutenzione scaduta",
  };
  return tabella;
}

std::string traduciColore(std::string_view nome) {
  static const std::map<std::string, std::string, std::less<>> parole = {
      {"black", "nero"},      {"k", "nero"},          {"mk", "nero"},
      {"pk", "nero"},         {"matteblack", "nero"}, {"photoblack", "nero"},
      {"matte black", "nero"}, {"photo black", "nero"}, {"cyan", "ciano"},
      {"c", "ciano"},         {"magenta", "magenta"}, {"m", "magenta"},
      {"yellow", "giallo"},   {"y", "giallo"},
  };
  std::string n = minuscolo(rifila(nome));
  if (auto it = parole.find(n); it != parole.end()) return it->second;
  return n;
}

std::string coloreDaDescrizione(std::string_view descrizione) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> ricerca = {{
      {"black", "nero"},
      {"nero", "nero"},
      {"cyan", "ciano"},
      {"ciano", "ciano"},
      {"magenta", "magenta"},
      {"yellow", "giallo"},
      {"giallo", "giallo"},
  }};
  const std::string d = minuscolo(descrizione);
  for (const auto& [parte, parola] : ricerca) {
    if (d.find(parte) != std::string::npos) return std::string(parola);
  }
  return "";
}

}  // namespace lettore
