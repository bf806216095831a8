#include "lettore/lettura/avvisi.h"

#include <chrono>

namespace lettore {

namespace {

constexpr char32_t Sostituto = 0xFFFD;

// Decodes one character at `i`, advancing `i`; an invalid byte gives U+FFFD and advances by one,
// so that every stray byte of a single-byte character set becomes one replacement character.
char32_t decodifica(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t n = 0;
  unsigned char basso = 0x80, alto = 0xBF;
  char32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2;
    cp = c & 0x0F;
    if (c == 0xE0) basso = 0xA0;
    if (c == 0xED) alto = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3;
    cp = c & 0x07;
    if (c == 0xF0) basso = 0x90;
    if (c == 0xF4) alto = 0x8F;  // nothing above U+10FFFF
  } else {
    ++i;
    return Sostituto;
  }
  if (i + n >= s.size()) {  // the sequence is cut short by the end of the text
    ++i;
    return Sostituto;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    const unsigned char d = b(i + k);
    const unsigned char min = k == 1 ? basso : 0x80;
    const unsigned char max = k == 1 ? alto : 0xBF;
    if (d < min || d > max) {
      ++i;
      return Sostituto;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += n + 1;
  return cp;
}

void codifica(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool spazio(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

constexpr std::string_view Allarmi = "1.3.6.1.2.1.43.18.1.1";
constexpr std::string_view Ingressi = "1.3.6.1.2.1.43.8.2.1";
constexpr std::size_t MassimoAllarmi = 50;
constexpr std::size_t MassimoCassetti = 20;

std::string oid(std::string_view tabella, int colonna, std::string_view riga) {
  std::string r(tabella);
  r += '.';
  r += std::to_string(colonna);
  r += '.';
  r += riga;
  return r;
}

std::int64_t interoOZero(const Mappa& m, const std::string& chiave) { return intero(m, chiave).first; }

}  // namespace

std::string pulisciTesto(std::string_view testo, std::size_t limite) {
  std::string out;
  out.reserve(testo.size());
  bool inSpazio = false;
  std::size_t i = 0;
  while (i < testo.size()) {
    char32_t c = decodifica(testo, i);
    if (c < 0x20 || c == 0x7F || c == 0xA0) c = U' ';
    if (spazio(c)) {
      inSpazio = true;
      continue;
    }
    if (inSpazio && !out.empty()) out.push_back(' ');
    inSpazio = false;
    codifica(c, out);
  }
  if (out.size() > limite) {
    // Cut at a character boundary: half a character would reach the JSON as a replacement
    // character, i.e. a letter the printer never showed.
    std::size_t n = limite;
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    out.resize(n);
  }
  return out;
}

std::string primoTesto(const Mappa& valori, std::string_view riga,
                       const std::vector<std::string_view>& suffissi) {
  for (std::string_view suffisso : suffissi) {
    std::string chiave(Ingressi);
    chiave += suffisso;
    chiave += '.';
    chiave += riga;
    std::string t = pulisciTesto(stringa(valori, chiave), 80);
    if (!t.empty()) return t;
  }
  return "";
}

void leggiAvvisi(sessione& s, Stampante& stampante, std::int64_t accesaDa, bool accesaPresente,
                 const NotaErrore& nota) {
  // Alerts.
  MappaParziale allarmi = s.percorri(std::string(Allarmi), 400);
  nota("avvisi", allarmi.errore);
  const Mappa gravita = colonna(allarmi.mappa, std::string(Allarmi) + ".2");
  for (const std::string& riga : chiaviOrdinate(gravita)) {
    if (stampante.Allarmi.size() >= MassimoAllarmi) break;
    const Mappa& m = allarmi.mappa;
    Allarme a;
    a.Gravita = intero(gravita, riga).first;
    a.Livello = interoOZero(m, oid(Allarmi, 3, riga));
    a.Gruppo = interoOZero(m, oid(Allarmi, 4, riga));
    a.Indice = interoOZero(m, oid(Allarmi, 5, riga));
    a.Posizione = interoOZero(m, oid(Allarmi, 6, riga));
    a.Codice = interoOZero(m, oid(Allarmi, 7, riga));
    a.Testo = pulisciTesto(stringa(m, oid(Allarmi, 8, riga)), 160);
    // The alert time is on the printer's uptime clock; only a time within the current uptime can
    // be turned into a date.
    const auto [t, presente] = intero(m, oid(Allarmi, 9, riga));
    if (presente && accesaPresente && t > 0 && t <= accesaDa) {
      const Tempo quando = stampante.LettaIl + std::chrono::milliseconds((t - accesaDa) * 10);
      a.Dal = std::chrono::floor<std::chrono::seconds>(quando);
    }
    stampante.Allarmi.push_back(std::move(a));
  }

  // Display.
  MappaParziale display = s.percorri("1.3.6.1.2.1.43.16.5.1.2", 20);
  if (!display.errore) {
    for (const std::string& chiave : chiaviOrdinate(display.mappa)) {
      std::string riga = pulisciTesto(stringa(display.mappa, chiave), 120);
      if (!riga.empty()) stampante.Display.push_back(std::move(riga));
    }
  }

  // Input trays.
  MappaParziale ingressi = s.percorri(std::string(Ingressi), 400);
  nota("cassetti", ingressi.errore);
  const Mappa& m = ingressi.mappa;
  for (const std::string& riga : chiaviOrdinate(colonna(m, std::string(Ingressi) + ".2"))) {
    if (stampante.Cassetti.size() >= MassimoCassetti) break;
    Cassetto c;
    c.Nome = primoTesto(m, riga, {".13", ".18"});
    c.Supporto = primoTesto(m, riga, {".12", ".21"});
    if (auto [livello, ok] = intero(m, oid(Ingressi, 10, riga)); ok && livello != -2) {
      c.Livello = livello;
    }
    if (auto [massimo, ok] = intero(m, oid(Ingressi, 9, riga)); ok && massimo > 0) {
      c.Massimo = massimo;
    }
    c.Unita = interoOZero(m, oid(Ingressi, 8, riga));
    c.Stato = interoOZero(m, oid(Ingressi, 11, riga));
    stampante.Cassetti.push_back(std::move(c));
  }
}

}  // namespace lettore
