// Placeholder until the activity log lands.
#include "lettore/registro.h"

namespace lettore {
void registra(const std::string&, const std::string&) {}
}  // namespace lettore
