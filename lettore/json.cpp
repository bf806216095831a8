// Placeholder until the writer lands.
#include "lettore/json.h"

namespace lettore {
std::string jsonIndentato(const Lettura&) { return "{}"; }
std::string jsonCompatto(const Lettura&) { return "{}\n"; }
}  // namespace lettore
