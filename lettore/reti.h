// Local networks and the expansion of networks and addresses into one address list.
#ifndef LETTORE_RETI_H_
#define LETTORE_RETI_H_

#include <string>
#include <vector>

#include "lettore/errore.h"

namespace lettore {

// Private IPv4 networks of the computer's interfaces that are up, never wider than /24.
std::vector<std::string> retiLocali();

// Networks (address/prefix, at most 4096 addresses each) and single addresses into one list
// without duplicates; fails on the first bad network with no list.
Risultato<std::vector<std::string>> espandi(const std::vector<std::string>& reti,
                                            const std::vector<std::string>& indirizzi);

}  // namespace lettore

#endif  // LETTORE_RETI_H_
