// The two JSON forms of the reading record and of the configuration, written by one general
// writer from field tables.
//
// A record type takes part by having a table of fields: an overload
//   std::span<const json::Campo<R>> campiJSON(const R*);
// in its own namespace, found by argument-dependent lookup. Each row names the key, the member and
// the omission rule; keys are written in the order of the rows. Nothing writes keys by hand.
#ifndef LETTORE_JSON_H_
#define LETTORE_JSON_H_

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lettore/uscita/record.h"

namespace lettore {

// Indented form: two spaces per level, no line end after the closing brace.
std::string jsonIndentato(const Lettura& lettura);
// Compact form: no white space, one final line feed.
std::string jsonCompatto(const Lettura& lettura);

namespace json {

// A JSON string holding `testo`, quotes included. Quotation mark, backslash and control characters
// are escaped (short forms for \b \f \n \r \t, \u00XX otherwise); <, >, & and U+2028, U+2029 are
// escaped too, so the text can sit inside HTML or JavaScript. Every byte that is not part of a
// valid UTF-8 sequence becomes one U+FFFD.
std::string testo(std::string_view testo);

// RFC 3339 in UTC: YYYY-MM-DDTHH:MM:SS[.fraction]Z, fraction of up to nine digits without trailing
// zeros, none when zero. Without quotes.
std::string tempo(Tempo t);

// The years `leggiTempo` accepts.
inline constexpr int kAnnoMinimo = 1970;
inline constexpr int kAnnoMassimo = 2200;

// The other way: a time in that form (a fraction of 1 to 9 digits, or none; second 60 taken as
// the next minute's first) in a year from kAnnoMinimo to kAnnoMassimo, or nothing when the text
// is not one.
std::optional<Tempo> leggiTempo(std::string_view testo);

// Length of the valid UTF-8 sequence that starts at `testo[i]`, or 0 when the byte there does not
// start one (stray continuation byte, overlong form, surrogate, above U+10FFFF, cut short).
std::size_t sequenzaUTF8(std::string_view testo, std::size_t i);

// Token writer. Keeps commas, nesting and, in the indented form, line breaks and indentation.
class Scrittore {
 public:
  explicit Scrittore(bool indentato) : indentato_(indentato) {}

  void apriOggetto() { apri('{'); }
  void chiudiOggetto() { chiudi('}'); }
  void apriLista() { apri('['); }
  void chiudiLista() { chiudi(']'); }
  void chiave(std::string_view chiave);

  void testo(std::string_view valore);
  void intero(std::int64_t valore);
  void naturale(std::uint64_t valore);
  void booleano(bool valore);
  void nullo();
  void tempo(Tempo valore);

  // The text written so far; the compact form ends with a line feed, the indented form with the
  // closing brace.
  std::string fine() &&;

 private:
  void primaDelValore();
  void apri(char c);
  void chiudi(char c);
  void aCapo(std::size_t livello);

  bool indentato_;
  bool dopoChiave_ = false;
  std::vector<std::size_t> elementi_;  // elements written so far in each open container
  std::string uscita_;
};

// When a key is left out.
enum class Regola {
  sempre,         // always written; an absent optional value is written as null
  omessoSeVuoto,  // left out when the text, list or map is empty, the optional value is absent,
                  // the integer is 0 or the boolean false
};

template <class R>
struct Campo {
  std::string_view chiave;
  Regola regola;
  void (*scrivi)(Scrittore&, const R&);
  bool (*vuoto)(const R&);
};

template <class R>
concept Record = requires(const R* r) {
  { campiJSON(r) } -> std::convertible_to<std::span<const Campo<R>>>;
};

// --- Values ---

template <std::integral T>
void scriviValore(Scrittore& s, T v) {
  if constexpr (std::same_as<T, bool>) {
    s.booleano(v);
  } else if constexpr (std::signed_integral<T>) {
    s.intero(v);
  } else {
    s.naturale(v);
  }
}
inline void scriviValore(Scrittore& s, const std::string& v) { s.testo(v); }
inline void scriviValore(Scrittore& s, const Tempo& v) { s.tempo(v); }
template <class T>
void scriviValore(Scrittore& s, const std::optional<T>& v);
template <class T>
void scriviValore(Scrittore& s, const std::vector<T>& v);
template <class V>
void scriviValore(Scrittore& s, const std::map<std::string, V>& v);
template <class... T>
void scriviValore(Scrittore& s, const std::variant<T...>& v);
template <Record R>
void scriviValore(Scrittore& s, const R& r);

template <class T>
void scriviValore(Scrittore& s, const std::optional<T>& v) {
  if (v)
    scriviValore(s, *v);
  else
    s.nullo();
}

template <class T>
void scriviValore(Scrittore& s, const std::vector<T>& v) {
  s.apriLista();
  for (const T& e : v) scriviValore(s, e);
  s.chiudiLista();
}

// Keys in the map's own order: byte order for std::map<std::string, ...>.
template <class V>
void scriviValore(Scrittore& s, const std::map<std::string, V>& v) {
  s.apriOggetto();
  for (const auto& [k, e] : v) {
    s.chiave(k);
    scriviValore(s, e);
  }
  s.chiudiOggetto();
}

template <class... T>
void scriviValore(Scrittore& s, const std::variant<T...>& v) {
  std::visit([&s](const auto& e) { scriviValore(s, e); }, v);
}

template <Record R>
void scriviValore(Scrittore& s, const R& r) {
  s.apriOggetto();
  for (const Campo<R>& c : campiJSON(&r)) {
    if (c.regola == Regola::omessoSeVuoto && c.vuoto(r)) continue;
    s.chiave(c.chiave);
    c.scrivi(s, r);
  }
  s.chiudiOggetto();
}

// --- Emptiness, for Regola::omessoSeVuoto ---

template <std::integral T>
bool eVuoto(T v) {
  return v == T{};
}
inline bool eVuoto(const std::string& v) { return v.empty(); }
inline bool eVuoto(const Tempo&) { return false; }
template <class T>
bool eVuoto(const std::vector<T>& v) {
  return v.empty();
}
template <class K, class V>
bool eVuoto(const std::map<K, V>& v) {
  return v.empty();
}
template <class T>
bool eVuoto(const std::optional<T>& v) {
  return !v.has_value();
}
// A nested record is always written, even as {}.
template <Record R>
bool eVuoto(const R&) {
  return false;
}

// --- Tables ---

template <class M>
struct Membro;
template <class R, class T>
struct Membro<T R::*> {
  using Classe = R;
};

// One row of a field table: campo<&Record::Membro>("chiave", Regola::...).
template <auto M>
constexpr Campo<typename Membro<decltype(M)>::Classe> campo(std::string_view chiave,
                                                           Regola regola = Regola::sempre) {
  using R = typename Membro<decltype(M)>::Classe;
  return {chiave, regola, [](Scrittore& s, const R& r) { scriviValore(s, r.*M); },
          [](const R& r) { return eVuoto(r.*M); }};
}

// The two forms of any record that has a table.
template <Record R>
std::string indentato(const R& r) {
  Scrittore s(true);
  scriviValore(s, r);
  return std::move(s).fine();
}
template <Record R>
std::string compatto(const R& r) {
  Scrittore s(false);
  scriviValore(s, r);
  return std::move(s).fine();
}

}  // namespace json
}  // namespace lettore

#endif  // LETTORE_JSON_H_
