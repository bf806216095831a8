#include "lettore/snmp/valori.h"

#include <algorithm>
#include <charconv>

namespace lettore {
namespace {

// A component that is not a decimal number (or too large for 64 bits) counts as 0.
std::uint64_t numero(std::string_view parte) {
  std::uint64_t n = 0;
  auto [fine, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), n);
  if (ec != std::errc() || fine != parte.data() + parte.size()) return 0;
  return n;
}

}  // namespace

Mappa colonna(const Mappa& mappa, std::string_view colonna) {
  Mappa r;
  std::string prefisso(colonna);
  prefisso += '.';
  // Keys under the prefix are contiguous in byte order.
  for (auto it = mappa.lower_bound(prefisso); it != mappa.end(); ++it) {
    if (it->first.compare(0, prefisso.size(), prefisso) != 0) break;
    r.emplace(it->first.substr(prefisso.size()), it->second);
  }
  return r;
}

std::vector<std::string> chiaviOrdinate(const Mappa& mappa) {
  std::vector<std::string> chiavi;
  chiavi.reserve(mappa.size());
  for (const auto& [k, v] : mappa) chiavi.push_back(k);
  std::sort(chiavi.begin(), chiavi.end(),
            [](const std::string& a, const std::string& b) { return confrontaOID(a, b) < 0; });
  return chiavi;
}

int confrontaOID(std::string_view a, std::string_view b) {
  // Components are compared while both texts have one; then the text with more comes later.
  std::size_t pa = 0;
  std::size_t pb = 0;
  for (;;) {
    std::size_t fa = a.find('.', pa);
    std::size_t fb = b.find('.', pb);
    std::uint64_t x = numero(a.substr(pa, fa == std::string_view::npos ? a.npos : fa - pa));
    std::uint64_t y = numero(b.substr(pb, fb == std::string_view::npos ? b.npos : fb - pb));
    if (x != y) return x < y ? -1 : 1;
    bool restaA = fa != std::string_view::npos;
    bool restaB = fb != std::string_view::npos;
    if (!restaA || !restaB) {
      auto resto = [](std::string_view t, std::size_t da) {
        return static_cast<int>(std::count(t.begin() + static_cast<std::ptrdiff_t>(da), t.end(), '.'));
      };
      // Components left after the common ones: a's minus b's.
      int ra = restaA ? resto(a, fa + 1) + 1 : 0;
      int rb = restaB ? resto(b, fb + 1) + 1 : 0;
      return ra - rb;
    }
    pa = fa + 1;
    pb = fb + 1;
  }
}

std::string stringa(const std::optional<Valore>& v) {
  if (!v) return "";
  if (auto* t = std::get_if<std::string>(&*v)) return *t;
  return std::to_string(std::get<std::int64_t>(*v));
}

std::string stringa(const Mappa& m, const std::string& oid) {
  auto it = m.find(oid);
  if (it == m.end()) return "";
  return stringa(std::optional<Valore>(it->second));
}

std::pair<std::int64_t, bool> intero(const std::optional<Valore>& v) {
  if (!v) return {0, false};
  if (auto* i = std::get_if<std::int64_t>(&*v)) return {*i, true};
  return {0, false};
}

std::pair<std::int64_t, bool> intero(const Mappa& m, const std::string& oid) {
  auto it = m.find(oid);
  if (it == m.end()) return {0, false};
  return intero(std::optional<Valore>(it->second));
}

}  // namespace lettore
