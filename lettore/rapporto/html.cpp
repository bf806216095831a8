#include "lettore/rapporto/html.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/uscita/tabella.h"

namespace lettore::rapporto {
namespace testo_html {

constexpr std::string_view kMesi[] = {"gennaio",   "febbraio", "marzo",    "aprile",
                                      "maggio",    "giugno",   "luglio",   "agosto",
                                      "settembre", "ottobre",  "novembre", "dicembre"};

// The digits of `testo` from `da` for `quanti` characters as a number; -1 when any is no digit.
int cifre(std::string_view testo, std::size_t da, std::size_t quanti) {
  int n = 0;
  for (std::size_t i = da; i < da + quanti; ++i) {
    if (testo[i] < '0' || testo[i] > '9') return -1;
    n = n * 10 + (testo[i] - '0');
  }
  return n;
}

}  // namespace testo_html

std::string html(std::string_view testo, std::size_t massimo) {
  std::string out;
  out.reserve(testo.size());
  std::size_t caratteri = 0;
  while (!testo.empty()) {
    if (massimo > 0 && caratteri == massimo) {
      out += "…";
      break;
    }
    auto [punto, lunghezza] = puntoCodice(testo);
    ++caratteri;
    if (lunghezza == 0) {
      out += "\uFFFD";
      testo.remove_prefix(1);
      continue;
    }
    switch (punto) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
      case '\n':
        out += static_cast<char>(punto);
        break;
      default:
        if (punto < 0x20 || (punto >= 0x7f && punto < 0xa0))
          out += "\uFFFD";
        else
          out.append(testo.substr(0, lunghezza));
    }
    testo.remove_prefix(lunghezza);
  }
  return out;
}

std::string numeroIt(const std::optional<std::int64_t>& valore, std::string_view assente) {
  return valore ? numero(valore) : std::string(assente);
}

std::string dataLocale(Tempo t) {
  const std::tm ora = piattaforma::oraLocale(t);
  return fmt::format("{:02}/{:02}/{:04}", ora.tm_mday, ora.tm_mon + 1, ora.tm_year + 1900);
}

std::string dataOraLocale(Tempo t) {
  const std::tm ora = piattaforma::oraLocale(t);
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", ora.tm_mday, ora.tm_mon + 1,
                     ora.tm_year + 1900, ora.tm_hour, ora.tm_min);
}

std::string giornoIt(std::string_view giorno) {
  if (giorno.size() == 10 && giorno[4] == '-' && giorno[7] == '-') {
    const int a = testo_html::cifre(giorno, 0, 4), m = testo_html::cifre(giorno, 5, 2),
              g = testo_html::cifre(giorno, 8, 2);
    if (a >= 0 && m >= 1 && m <= 12 && g >= 1 && g <= 31)
      return fmt::format("{:02}/{:02}/{:04}", g, m, a);
  }
  return html(giorno);
}

std::string meseIt(std::string_view mese) {
  if (mese.size() == 7 && mese[4] == '-') {
    const int a = testo_html::cifre(mese, 0, 4), m = testo_html::cifre(mese, 5, 2);
    if (a >= 0 && m >= 1 && m <= 12) return fmt::format("{} {:04}", testo_html::kMesi[m - 1], a);
  }
  return html(mese);
}

void aggiungiCoordinata(std::string& out, double valore) {
  // Coordinates far outside any chart (a hostile counter) are clamped rather than cast: the
  // conversion of an out-of-range double is undefined.
  if (!std::isfinite(valore)) valore = 0;
  valore = std::fmin(std::fmax(valore, -1e9), 1e9);
  const long long decimi = std::llround(valore * 10);
  const unsigned long long modulo = decimi < 0 ? 0ULL - static_cast<unsigned long long>(decimi)
                                               : static_cast<unsigned long long>(decimi);
  if (decimi < 0) out += '-';
  if (modulo >= 10)
    out += std::to_string(modulo / 10);
  else if (modulo % 10 == 0)
    out += '0';
  if (modulo % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + modulo % 10);
  }
}

}  // namespace lettore::rapporto
