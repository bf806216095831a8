// Placeholder until the send queue lands.
#include "lettore/invio/coda.h"

namespace lettore {

Esito accoda(const std::string&, const Lettura&) {
  return fallimento("coda: non ancora disponibile in questa versione");
}
std::vector<voceCoda> elencoCoda(const std::string&) { return {}; }
Esito potaCoda(const std::string&) { return {}; }

}  // namespace lettore
