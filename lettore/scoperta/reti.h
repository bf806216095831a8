// Local networks and the expansion of networks and addresses into one address list.
#ifndef LETTORE_RETI_H_
#define LETTORE_RETI_H_

#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore {

// Private IPv4 networks of the computer's interfaces that are up, never wider than /24. Never
// fails: an unreadable interface list gives an empty list.
std::vector<std::string> retiLocali();

// The same choice over a given interface list, in its order: interfaces that are down, loopback,
// or named like a VPN tunnel are skipped; each network appears once, where it was first seen.
std::vector<std::string> retiLocali(const std::vector<piattaforma::Interfaccia>& interfacce);

// Networks (address/prefix, at most 4096 addresses each) and single addresses into one list
// without duplicates; fails on the first bad network with no list.
Risultato<std::vector<std::string>> espandi(const std::vector<std::string>& reti,
                                            const std::vector<std::string>& indirizzi);

}  // namespace lettore

#endif  // LETTORE_RETI_H_
