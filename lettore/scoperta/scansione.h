// The concurrent scan: 64 workers probe the address list and read the printers that answer.
#ifndef LETTORE_SCANSIONE_H_
#define LETTORE_SCANSIONE_H_

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/snmp/usm.h"
#include "lettore/uscita/record.h"

namespace lettore {

// Workers of one scan, whatever the number of addresses.
inline constexpr int kLavoratori = 64;

// The printers found, sorted by address. Never fails. Interactive runs write progress lines to the
// error stream. Call from one thread; the workers are started and ended within the call.
std::vector<Stampante> scansiona(const std::vector<std::string>& indirizzi, bool interattiva,
                                 const Configurazione& configurazione);

// The same, with progress lines written to `errori`.
std::vector<Stampante> scansiona(const std::vector<std::string>& indirizzi, bool interattiva,
                                 const Configurazione& configurazione, std::ostream& errori);

// The work done for one address; called by several workers at once, each with its own address.
using Prova = std::function<std::pair<Stampante, bool>(const std::string& indirizzo)>;

// The scan's machinery around any work per address: the pool, the hand-off, the progress lines and
// the final order.
std::vector<Stampante> scansionaCon(const std::vector<std::string>& indirizzi, bool interattiva,
                                    const Prova& prova, std::ostream& errori);

// What an address that gave no row has to say to an interactive run.
struct NoteProva {
  std::optional<Errore> motivoV3;  // why SNMPv3 was refused, when nothing else answered
  std::optional<Errore> tls;       // the reading had to go over TLS and failed there
};

// Probes and, when a printer answers, reads one address. The flag is false when nothing was found.
// Safe to call from several threads at once. With SNMPv3 configured, v3 is tried first (its
// engine discovery with the first community's v2c probe in flight beside it), then the
// communities as without it.
//
// Unless the configuration turns IPP off, a TCP connection to port 631 starts with the probe and
// shares its wait. An address where SNMP finds no answer and the port accepted is read over IPP
// (a print server's queue is no printer); a colour printer whose SNMP reading has a total but no
// split takes the split from IPP when the port accepted.
std::pair<Stampante, bool> provaIndirizzo(const std::string& indirizzo,
                                          std::chrono::milliseconds attesa,
                                          const Configurazione& configurazione, NoteProva& note);

// The same; `motivoV3`, when given, receives the reason of a v3 refusal.
std::pair<Stampante, bool> provaIndirizzo(const std::string& indirizzo,
                                          std::chrono::milliseconds attesa,
                                          const Configurazione& configurazione,
                                          std::optional<Errore>* motivoV3 = nullptr);

// The SNMPv3 credentials of the configuration, when it has them (checked when it was loaded).
std::optional<usm::Credenziali> credenzialiV3(const Configurazione& configurazione);

}  // namespace lettore

#endif  // LETTORE_SCANSIONE_H_
