// Placeholder until the printer reading lands.
#include "lettore/lettura.h"

namespace lettore {
std::pair<std::optional<Mappa>, bool> eStampante(sessione&) { return {std::nullopt, false}; }
Stampante leggiStampante(sessione&, const std::string& ip, const Mappa&, bool) {
  Stampante s;
  s.IP = ip;
  return s;
}
}  // namespace lettore
