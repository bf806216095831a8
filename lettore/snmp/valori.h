// The SNMP value map: OID text (dotted decimal, no leading dot) to a decoded value, and the small
// operations on it that the printer reading, the dump and the scan share.
#ifndef LETTORE_VALORI_H_
#define LETTORE_VALORI_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lettore {

// A decoded SNMP value: a signed 64-bit integer or a text.
using Valore = std::variant<std::int64_t, std::string>;

// OID text to value. Objects that decoded to nothing are absent. Iteration order is byte order of
// the keys, which is what the JSON form of raw vendor values needs; `chiaviOrdinate` gives OID
// order.
using Mappa = std::map<std::string, Valore>;

// The entries of `mappa` under `colonna` + ".", keyed by the rest of the OID (the row index).
Mappa colonna(const Mappa& mappa, std::string_view colonna);

// Keys in OID order (`confrontaOID`).
std::vector<std::string> chiaviOrdinate(const Mappa& mappa);

// Numeric order of dotted texts (OIDs and IPv4 addresses): negative, zero or positive.
int confrontaOID(std::string_view a, std::string_view b);

// A text unchanged, an integer in decimal, nothing as "".
std::string stringa(const std::optional<Valore>& v);
std::string stringa(const Mappa& m, const std::string& oid);

// An integer with true; a text or nothing gives 0 and false.
std::pair<std::int64_t, bool> intero(const std::optional<Valore>& v);
std::pair<std::int64_t, bool> intero(const Mappa& m, const std::string& oid);

}  // namespace lettore

#endif  // LETTORE_VALORI_H_
