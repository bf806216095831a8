// The status report of `lettore stato`: configuration in use, installation, receiver and link,
// send queue and the last lines of the activity log. It changes nothing on disk and sends nothing.
#ifndef LETTORE_STATO_H_
#define LETTORE_STATO_H_

#include <ostream>
#include <string>
#include <string_view>

#include "lettore/base/errore.h"

namespace lettore {

// A key as the report shows it: its first 9 bytes and "…" when it has at least 10 bytes, "…"
// alone otherwise, so the prefix shows which key it is without giving it away.
std::string mascheraChiave(std::string_view chiave);

// Writes the report for the configuration file at `percorso` to `uscita`. The file is read as it
// stands, without defaults and without creating it. Errors: "configurazione non leggibile (...):
// il lettore è installato? <piattaforma::comeAvereIPermessi("stato")>" when it cannot be read, the
// parser's error when it is not a valid configuration; nothing is written then. A receiver that
// cannot be reached or refuses the key is part of the report, not an error. A line "Proxy:"
// follows "Invio:" only when a proxy (or "diretto") is in play for the receiver, with the
// password hidden and where the proxy comes from.
// `proxyOpzione`, when not empty, is this run's --proxy: it wins over invio.proxy for the line
// "Proxy:" and for the verification, and is never written anywhere; one that does not read is
// the error ("--proxy non valido: ...") and nothing is written.
Esito mostraStato(const std::string& percorso, std::ostream& uscita,
                  const std::string& proxyOpzione = "");

}  // namespace lettore

#endif  // LETTORE_STATO_H_
