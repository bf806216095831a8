// The concurrent scan: 64 workers probe the address list and read the printers that answer.
#ifndef LETTORE_SCANSIONE_H_
#define LETTORE_SCANSIONE_H_

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "lettore/configurazione.h"
#include "lettore/record.h"

namespace lettore {

// The printers found, sorted by address. Never fails. Interactive runs write progress lines to the
// error stream.
std::vector<Stampante> scansiona(const std::vector<std::string>& indirizzi, bool interattiva,
                                 const Configurazione& configurazione);

// Probes and, when a printer answers, reads one address. The flag is false when nothing was found.
std::pair<Stampante, bool> provaIndirizzo(const std::string& indirizzo,
                                          std::chrono::milliseconds attesa,
                                          const Configurazione& configurazione);

}  // namespace lettore

#endif  // LETTORE_SCANSIONE_H_
