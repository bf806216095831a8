// Placeholder until the scan lands.
#include "lettore/scansione.h"

namespace lettore {
std::vector<Stampante> scansiona(const std::vector<std::string>&, bool, const Configurazione&) {
  return {};
}
std::pair<Stampante, bool> provaIndirizzo(const std::string&, std::chrono::milliseconds,
                                          const Configurazione&) {
  return {Stampante{}, false};
}
}  // namespace lettore
