#include "lettore/base/testo.h"

#include <utility>

#include <fmt/format.h>

namespace lettore {

std::pair<char32_t, std::size_t> puntoCodice(std::string_view s) {
  if (s.empty()) return {0, 0};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > s.size()) return {0, 0};
  if (n == 1) return {c, 1};
  char32_t r = c & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return {0, 0};
    r = (r << 6) | (b(i) & 0x3f);
  }
  static constexpr char32_t kMinimo[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMinimo[n] || r > 0x10ffff || (r >= 0xd800 && r <= 0xdfff)) return {0, 0};
  return {r, n};
}

namespace {

// Characters beyond ASCII that would be invisible or move the text around on a console.
bool stampabile(char32_t r) {
  if (r < 0xa0) return false;
  if (r == 0xa0 || r == 0xad || r == 0x1680 || (r >= 0x2000 && r <= 0x200f) ||
      (r >= 0x2028 && r <= 0x202f) || (r >= 0x205f && r <= 0x206f) || r == 0x3000 ||
      (r >= 0xe000 && r <= 0xf8ff) || r == 0xfeff || (r >= 0xfff9 && r <= 0xfffb) ||
      r == 0xfffe || r == 0xffff || r >= 0xf0000)
    return false;
  return true;
}

}  // namespace

std::string_view rifila(std::string_view testo, std::string_view quali) {
  const std::size_t inizio = testo.find_first_not_of(quali);
  if (inizio == std::string_view::npos) return {};
  return testo.substr(inizio, testo.find_last_not_of(quali) - inizio + 1);
}

std::string_view rifilaFine(std::string_view testo, std::string_view quali) {
  const std::size_t ultimo = testo.find_last_not_of(quali);
  return ultimo == std::string_view::npos ? std::string_view() : testo.substr(0, ultimo + 1);
}

std::string minuscolo(std::string_view testo) {
  std::string r(testo);
  for (char& c : r) c = minuscola(c);
  return r;
}

bool ugualiSenzaCaso(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscola(a[i]) != minuscola(b[i])) return false;
  return true;
}

std::string citato(std::string_view testo) {
  std::string out = "\"";
  while (!testo.empty()) {
    auto [r, n] = puntoCodice(testo);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(testo[0]));
      testo.remove_prefix(1);
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r >= 0x20 && r < 0x7f) out += static_cast<char>(r);
        else if (r < 0x20 || r == 0x7f) out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        else if (stampabile(r)) out.append(testo.substr(0, n));
        else if (r < 0x10000) out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        else out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
    }
    testo.remove_prefix(n);
  }
  out += '"';
  return out;
}

}  // namespace lettore
