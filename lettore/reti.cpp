// Placeholder until discovery lands.
#include "lettore/reti.h"

namespace lettore {
std::vector<std::string> retiLocali() { return {}; }
Risultato<std::vector<std::string>> espandi(const std::vector<std::string>&,
                                            const std::vector<std::string>& indirizzi) {
  return indirizzi;
}
}  // namespace lettore
