// Placeholder until the table lands.
#include "lettore/tabella.h"

namespace lettore {
void stampaTabella(const std::vector<Stampante>&, std::ostream&) {}
std::string numero(const std::optional<std::int64_t>&) { return "-"; }
}  // namespace lettore
