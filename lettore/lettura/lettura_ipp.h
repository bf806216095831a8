// A printer read over IPP: the exchange of lettore/ipp/ipp.h turned into the same `Stampante` an
// SNMP reading gives, through the same rules (brand, model, supplies, single-colour rule), with
// `Protocollo` "ipp", or "ipps" and the certificate's fingerprint when it was read over TLS.
//
// The functions are in namespace lettore::ipp, as the exchange's; this header includes ipp.h, so
// callers need only this one (`richiedeTls`, `leggiBnColore`, `BnColore` come from there).
#ifndef LETTORE_LETTURA_IPP_H_
#define LETTORE_LETTURA_IPP_H_

#include <cstdint>
#include <optional>
#include <string>

#include "lettore/base/errore.h"
#include "lettore/ipp/ipp.h"
#include "lettore/ipp/messaggio.h"
#include "lettore/uscita/record.h"

namespace lettore::ipp {

// Reads the printer at ip:porta over IPP (the whole exchange: version retry, fallback paths).
// std::nullopt: the answer is not a printer's (not successful, no printer-state, or a print
// server's queue: printer-uri-supported path under /printers/ or /classes/).
// Errors: a failed exchange; richiedeTls(e) when it failed over TLS.
Risultato<std::optional<Stampante>> leggiStampante(const std::string& ip,
                                                   std::uint16_t porta = kPortaIpp);

// True when the answer is a device's: successful, with printer-state, and not a print server's
// queue.
bool eStampanteIpp(const Messaggio& risposta);

// The record of an answer. `LettaIl` and `Durata` are the caller's; the rest comes from the
// answer. Values that do not parse are skipped; it never fails.
Stampante stampanteDa(const Messaggio& risposta, const std::string& ip, Tempo lettaIl);

}  // namespace lettore::ipp

#endif  // LETTORE_LETTURA_IPP_H_
