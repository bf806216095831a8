// TEMPORARY: stand-ins for the IPP client until its branch is merged; removed at the merge.
#ifndef LETTORE_IPP_PROVVISORIO_H_
#define LETTORE_IPP_PROVVISORIO_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lettore/base/errore.h"
#include "lettore/uscita/record.h"

namespace lettore::piattaforma {
class ConnessioneTcp {
 public:
  static Risultato<ConnessioneTcp> avvia(const std::string&, std::uint16_t) {
    return fallimento("provvisorio");
  }
  Risultato<bool> attendi(std::chrono::steady_clock::time_point) { return fallimento("x"); }
  void chiudi() {}
};
}  // namespace lettore::piattaforma

namespace lettore::ipp {
inline constexpr std::uint16_t kPortaIpp = 631;
inline Risultato<std::optional<Stampante>> leggiStampante(const std::string&,
                                                          std::uint16_t = kPortaIpp) {
  return fallimento("provvisorio");
}
struct BnColore {
  std::optional<std::int64_t> bn, colore;
};
inline Risultato<BnColore> leggiBnColore(const std::string&, std::uint16_t = kPortaIpp) {
  return fallimento("provvisorio");
}
inline bool richiedeTls(const Errore&) { return false; }
}  // namespace lettore::ipp

#endif
