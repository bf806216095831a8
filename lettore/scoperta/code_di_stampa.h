// Printers named by the computer's print queues, as single addresses for the scan: the agent's PC
// is often the one everybody prints through, and its queues reach printers on networks (other
// VLANs, other floors) that no interface of its own is on.
#ifndef LETTORE_CODE_DI_STAMPA_H_
#define LETTORE_CODE_DI_STAMPA_H_

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "lettore/base/errore.h"

namespace lettore {

struct IndirizziDalleCode {
  // IPv4 addresses, each once, in the order the queues named their printers.
  std::vector<std::string> indirizzi;
  // Host names that did not resolve, in the same order.
  std::vector<std::string> nonRisolti;
};

// A host name or address text to its IPv4 addresses (empty for an IPv6-only host), or an error
// when it does not resolve.
using Risolutore = std::function<Risultato<std::vector<std::string>>(const std::string& host)>;

// The hosts resolved, all at once: a name the resolver is slow to give up on costs its own wait,
// not that wait times the number of queues. IPv4 texts are taken as they are.
IndirizziDalleCode risolviHost(const std::vector<std::string>& host, const Risolutore& risolvi);

// The computer's own queues, resolved. Never fails: no print service gives nothing.
IndirizziDalleCode indirizziDalleCode();

// "1 indirizzo", "N indirizzi".
std::string contaIndirizzi(std::size_t n);

// How a reading run reports what the queues gave, so that a computer without queues shows and
// logs exactly what it did before. The count of addresses: "Dalle code di stampa: N indirizzi" on
// `errori` for an interactive run (not null), else "code di stampa: N indirizzi" through
// `registra`. Each name that did not resolve: "code di stampa: <nome> non risolto" through
// `registra` when the run has a log, else on `errori`.
void riferisciCode(const IndirizziDalleCode& code, std::ostream* errori,
                   const std::function<void(const std::string&)>& registra);

// A scan's single addresses followed by those of the queues (when `leggi` is set): reads them,
// reports them as `riferisciCode` does, logging in `cartellaRegistro` when it is not empty, and
// appends them. Duplicates are left to the expansion, which drops them.
void aggiungiCode(std::vector<std::string>& indirizzi,
                  const std::function<IndirizziDalleCode()>& leggi, std::ostream* errori,
                  const std::string& cartellaRegistro);

}  // namespace lettore

#endif  // LETTORE_CODE_DI_STAMPA_H_
