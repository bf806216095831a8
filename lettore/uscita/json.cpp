#include "lettore/uscita/json.h"

#include <array>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

namespace lettore {

// The field tables of the reading record, in the order the keys are written.
std::span<const json::Campo<Contatori>> campiJSON(const Contatori*);
std::span<const json::Campo<Stato>> campiJSON(const Stato*);
std::span<const json::Campo<Consumabile>> campiJSON(const Consumabile*);
std::span<const json::Campo<Allarme>> campiJSON(const Allarme*);
std::span<const json::Campo<Cassetto>> campiJSON(const Cassetto*);
std::span<const json::Campo<Stampante>> campiJSON(const Stampante*);
std::span<const json::Campo<Lettura>> campiJSON(const Lettura*);

using json::campo;
using json::Regola;
constexpr Regola sempre = Regola::sempre;
constexpr Regola seVuoto = Regola::omessoSeVuoto;

std::span<const json::Campo<Contatori>> campiJSON(const Contatori*) {
  static const json::Campo<Contatori> tabella[] = {
      campo<&Contatori::Totale>("totale", seVuoto),
      campo<&Contatori::Unita>("unita", seVuoto),
      campo<&Contatori::BN>("bn", seVuoto),
      campo<&Contatori::Colore>("colore", seVuoto),
      campo<&Contatori::Fonte>("fonte", sempre),
      campo<&Contatori::FonteBnColore>("fonte_bn_colore", seVuoto),
      campo<&Contatori::Marcatori>("marcatori", seVuoto),
  };
  return tabella;
}

std::span<const json::Campo<Stato>> campiJSON(const Stato*) {
  static const json::Campo<Stato> tabella[] = {
      campo<&Stato::Dispositivo>("dispositivo", seVuoto),
      campo<&Stato::Stampante>("stampante", seVuoto),
      campo<&Stato::Avvisi>("avvisi", seVuoto),
  };
  return tabella;
}

std::span<const json::Campo<Consumabile>> campiJSON(const Consumabile*) {
  static const json::Campo<Consumabile> tabella[] = {
      campo<&Consumabile::Descrizione>("descrizione", sempre),
      campo<&Consumabile::Tipo>("tipo", sempre),
      campo<&Consumabile::Colore>("colore", seVuoto),
      campo<&Consumabile::Livello>("livello", seVuoto),
      campo<&Consumabile::Massimo>("massimo", seVuoto),
      campo<&Consumabile::Percentuale>("percentuale", seVuoto),
      campo<&Consumabile::Stato>("stato", sempre),
  };
  return tabella;
}

std::span<const json::Campo<Allarme>> campiJSON(const Allarme*) {
  static const json::Campo<Allarme> tabella[] = {
      campo<&Allarme::Gravita>("gravita", sempre),
      campo<&Allarme::Livello>("livello", sempre),
      campo<&Allarme::Gruppo>("gruppo", sempre),
      campo<&Allarme::Indice>("indice_gruppo", sempre),
      campo<&Allarme::Posizione>("posizione", sempre),
      campo<&Allarme::Codice>("codice", sempre),
      campo<&Allarme::Testo>("testo", seVuoto),
      campo<&Allarme::Dal>("dal", seVuoto),
  };
  return tabella;
}

std::span<const json::Campo<Cassetto>> campiJSON(const Cassetto*) {
  static const json::Campo<Cassetto> tabella[] = {
      campo<&Cassetto::Nome>("nome", seVuoto),
      campo<&Cassetto::Supporto>("supporto", seVuoto),
      campo<&Cassetto::Livello>("livello", seVuoto),
      campo<&Cassetto::Massimo>("massimo", seVuoto),
      campo<&Cassetto::Unita>("unita", seVuoto),
      campo<&Cassetto::Stato>("stato", seVuoto),
  };
  return tabella;
}

std::span<const json::Campo<Stampante>> campiJSON(const Stampante*) {
  static const json::Campo<Stampante> tabella[] = {
      campo<&Stampante::IP>("ip", sempre),
      campo<&Stampante::MAC>("mac", seVuoto),
      campo<&Stampante::Marca>("marca", seVuoto),
      campo<&Stampante::Modello>("modello", seVuoto),
      campo<&Stampante::Matricola>("matricola", seVuoto),
      campo<&Stampante::Nome>("nome", seVuoto),
      campo<&Stampante::Posizione>("posizione", seVuoto),
      campo<&Stampante::Descrizione>("descrizione", seVuoto),
      campo<&Stampante::OggettoSNMP>("oggetto_snmp", seVuoto),
      campo<&Stampante::Protocollo>("protocollo", seVuoto),
      campo<&Stampante::Certificato>("certificato", seVuoto),
      campo<&Stampante::AccesaDa>("accesa_da", seVuoto),
      campo<&Stampante::Colori>("colori", sempre),
      campo<&Stampante::Contatori>("contatori", sempre),
      campo<&Stampante::Stato>("stato", sempre),
      campo<&Stampante::Consumabili>("consumabili", sempre),
      campo<&Stampante::Allarmi>("allarmi", seVuoto),
      campo<&Stampante::Display>("display", seVuoto),
      campo<&Stampante::Cassetti>("cassetti", seVuoto),
      campo<&Stampante::Grezzi>("grezzi", seVuoto),
      campo<&Stampante::Errori>("errori", seVuoto),
      campo<&Stampante::LettaIl>("letta_il", sempre),
      campo<&Stampante::Durata>("durata_ms", sempre),
  };
  return tabella;
}

std::span<const json::Campo<Lettura>> campiJSON(const Lettura*) {
  static const json::Campo<Lettura> tabella[] = {
      campo<&Lettura::Formato>("formato", sempre),
      campo<&Lettura::IDLettura>("id_lettura", sempre),
      campo<&Lettura::Lettore>("lettore", sempre),
      campo<&Lettura::ID>("id_lettore", sempre),
      campo<&Lettura::Cliente>("cliente", seVuoto),
      campo<&Lettura::PC>("pc", sempre),
      campo<&Lettura::Inizio>("inizio", sempre),
      campo<&Lettura::Fine>("fine", sempre),
      campo<&Lettura::Reti>("reti", sempre),
      campo<&Lettura::Stampanti>("stampanti", sempre),
  };
  return tabella;
}

std::string jsonIndentato(const Lettura& lettura) { return json::indentato(lettura); }
std::string jsonCompatto(const Lettura& lettura) { return json::compatto(lettura); }

namespace json {

namespace {

bool continuazione(std::string_view s, std::size_t i, unsigned char min = 0x80,
                   unsigned char max = 0xBF) {
  if (i >= s.size()) return false;
  auto c = static_cast<unsigned char>(s[i]);
  return c >= min && c <= max;
}

void aggiungiTesto(std::string& uscita, std::string_view s) {
  static constexpr char cifre[] = "0123456789abcdef";
  uscita += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': uscita += "\\\""; break;
        case '\\': uscita += "\\\\"; break;
        case '\n': uscita += "\\n"; break;
        case '\r': uscita += "\\r"; break;
        case '\t': uscita += "\\t"; break;
        case '\b': uscita += "\\b"; break;
        case '\f': uscita += "\\f"; break;
        case '<':
        case '>':
        case '&':
          uscita += "\\u00";
          uscita += cifre[c >> 4];
          uscita += cifre[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            uscita += "\\u00";
            uscita += cifre[c >> 4];
            uscita += cifre[c & 0xF];
          } else {
            uscita += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t n = sequenzaUTF8(s, i);
    if (n == 0) {
      // One replacement per bad byte, so a Latin-1 text keeps its length in characters.
      uscita += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      // Line and paragraph separators end a line in JavaScript.
      uscita += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      uscita.append(s.substr(i, n));
    }
    i += n;
  }
  uscita += '"';
}

}  // namespace

std::size_t sequenzaUTF8(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return continuazione(s, i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // E0 needs A0.. to rule out overlong forms; ED stops at 9F to rule out surrogates.
    unsigned char min = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char max = c == 0xED ? 0x9F : 0xBF;
    return continuazione(s, i + 1, min, max) && continuazione(s, i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // F0 needs 90.. (overlong); F4 stops at 8F (U+10FFFF).
    unsigned char min = c == 0xF0 ? 0x90 : 0x80;
    unsigned char max = c == 0xF4 ? 0x8F : 0xBF;
    return continuazione(s, i + 1, min, max) && continuazione(s, i + 2) &&
                   continuazione(s, i + 3)
               ? 4
               : 0;
  }
  return 0;  // continuation byte, C0/C1 (always overlong), F5 and above
}

std::string testo(std::string_view t) {
  std::string uscita;
  uscita.reserve(t.size() + 2);
  aggiungiTesto(uscita, t);
  return uscita;
}

std::string tempo(Tempo t) {
  using namespace std::chrono;
  // Split into whole seconds and nanoseconds by hand, rounding down so that instants before 1970
  // fall into the previous second: floor<days> on nanoseconds overflows near the ends of the
  // range.
  std::int64_t n = t.time_since_epoch().count();
  std::int64_t secondi = n / 1'000'000'000;
  std::int64_t ns = n % 1'000'000'000;
  if (ns < 0) {
    ns += 1'000'000'000;
    --secondi;
  }
  sys_seconds istante{seconds{secondi}};
  auto giorno = floor<days>(istante);
  year_month_day data{giorno};
  hh_mm_ss<seconds> ora{istante - giorno};
  std::string uscita = fmt::format(
      "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(data.year()),
      static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()), ora.hours().count(),
      ora.minutes().count(), ora.seconds().count());
  if (ns != 0) {
    std::string frazione = fmt::format("{:09}", ns);
    frazione.erase(frazione.find_last_not_of('0') + 1);
    uscita += '.';
    uscita += frazione;
  }
  uscita += 'Z';
  return uscita;
}

std::optional<Tempo> leggiTempo(std::string_view t) {
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t.back() != 'Z')
    return std::nullopt;
  // Digits only: from_chars would take a minus sign, and with it a year before 1970 or an hour
  // of -1.
  auto cifre = [&](std::size_t da, std::size_t quanti) {
    for (std::size_t i = da; i < da + quanti; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  auto numero = [&](std::size_t da, std::size_t quanti, int& n) {
    if (!cifre(da, quanti)) return false;
    auto [fine, ec] = std::from_chars(t.data() + da, t.data() + da + quanti, n);
    return ec == std::errc() && fine == t.data() + da + quanti;
  };
  int anno = 0, mese = 0, giorno = 0, ora = 0, minuto = 0, secondo = 0;
  if (!numero(0, 4, anno) || !numero(5, 2, mese) || !numero(8, 2, giorno) || !numero(11, 2, ora) ||
      !numero(14, 2, minuto) || !numero(17, 2, secondo))
    return std::nullopt;
  std::int64_t nano = 0;
  if (t.size() > 20) {
    if (t[19] != '.' || t.size() > 30 || t.size() == 21 || !cifre(20, t.size() - 21))
      return std::nullopt;
    std::string cifre(t.substr(20, t.size() - 21));
    cifre.resize(9, '0');
    auto [fine, ec] = std::from_chars(cifre.data(), cifre.data() + 9, nano);
    if (ec != std::errc() || fine != cifre.data() + 9) return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day data{year(anno), month(static_cast<unsigned>(mese)),
                            day(static_cast<unsigned>(giorno))};
  // Nanoseconds since 1970 hold 1677 to 2262; years well inside that keep the sum below from
  // overflowing, and no time this program reads (a reading, a deadline, a receipt) is further out.
  if (anno < kAnnoMinimo || anno > kAnnoMassimo) return std::nullopt;
  if (!data.ok() || ora > 23 || minuto > 59 || secondo > 60) return std::nullopt;
  return Tempo(sys_days(data)) + hours(ora) + minutes(minuto) + seconds(secondo) +
         nanoseconds(nano);
}

void Scrittore::aCapo(std::size_t livello) {
  uscita_ += '\n';
  uscita_.append(2 * livello, ' ');
}

void Scrittore::primaDelValore() {
  if (dopoChiave_) {
    dopoChiave_ = false;
    return;
  }
  if (elementi_.empty()) return;
  if (elementi_.back()++ > 0) uscita_ += ',';
  if (indentato_) aCapo(elementi_.size());
}

void Scrittore::apri(char c) {
  primaDelValore();
  uscita_ += c;
  elementi_.push_back(0);
}

void Scrittore::chiudi(char c) {
  bool vuoto = elementi_.back() == 0;
  elementi_.pop_back();
  if (indentato_ && !vuoto) aCapo(elementi_.size());
  uscita_ += c;
}

void Scrittore::chiave(std::string_view k) {
  primaDelValore();
  aggiungiTesto(uscita_, k);
  uscita_ += indentato_ ? ": " : ":";
  dopoChiave_ = true;
}

void Scrittore::testo(std::string_view v) {
  primaDelValore();
  aggiungiTesto(uscita_, v);
}

void Scrittore::intero(std::int64_t v) {
  primaDelValore();
  char buffer[24];
  auto [fine, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  uscita_.append(buffer, fine);
}

void Scrittore::naturale(std::uint64_t v) {
  primaDelValore();
  char buffer[24];
  auto [fine, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  uscita_.append(buffer, fine);
}

void Scrittore::booleano(bool v) {
  primaDelValore();
  uscita_ += v ? "true" : "false";
}

void Scrittore::nullo() {
  primaDelValore();
  uscita_ += "null";
}

void Scrittore::tempo(Tempo v) {
  primaDelValore();
  uscita_ += '"';
  uscita_ += json::tempo(v);
  uscita_ += '"';
}

std::string Scrittore::fine() && {
  if (!indentato_) uscita_ += '\n';
  return std::move(uscita_);
}

}  // namespace json
}  // namespace lettore
