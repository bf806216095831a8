#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

// Terminals take UTF-8 bytes as they are.
void preparaConsole() {}

}  // namespace lettore::piattaforma
