// Placeholder until the SNMP client lands.
#include "lettore/valori.h"

namespace lettore {
Mappa colonna(const Mappa&, std::string_view) { return {}; }
std::vector<std::string> chiaviOrdinate(const Mappa&) { return {}; }
int confrontaOID(std::string_view, std::string_view) { return 0; }
std::string stringa(const std::optional<Valore>&) { return ""; }
std::string stringa(const Mappa&, const std::string&) { return ""; }
std::pair<std::int64_t, bool> intero(const std::optional<Valore>&) { return {0, false}; }
std::pair<std::int64_t, bool> intero(const Mappa&, const std::string&) { return {0, false}; }
}  // namespace lettore
