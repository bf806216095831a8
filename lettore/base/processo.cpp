#include "lettore/base/processo.h"

namespace lettore::piattaforma {

std::string rigaDiComando(const std::vector<std::string>&) { return {}; }

}  // namespace lettore::piattaforma
