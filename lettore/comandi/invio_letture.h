// The send run: upload passes of the queue towards the receiver under the queue's send lock, and
// one line about the outcome in the activity log. Used at the end of `lettore esegui` and by
// `lettore invia`.
#ifndef LETTORE_INVIO_LETTURE_H_
#define LETTORE_INVIO_LETTURE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lettore/configurazione/configurazione.h"
#include "lettore/invio/client.h"

namespace lettore {

// What a send run that finds another one at work logs, and what `lettore invia` prints then.
inline constexpr std::string_view kInvioInCorso = "invio già in corso in un altro processo";

// The file in `coda` whose lock makes one process at a time the sender. Its name never ends in
// ".json.gz", so no listing of the queue takes it for a reading.
inline constexpr std::string_view kBloccoInvio = "invio.blocco";

// Builds the receiver client from the configuration's `invio` address, key and proxy and uploads
// the queue of `cartellaDati` while holding the queue's send lock. Before letting the lock go it
// looks at the queue again and sends what other runs queued meanwhile (they found the lock taken
// and left their readings to this one). Returns the counts of all passes and the error of the
// last one; four zeros and the client's error when address, key or proxy do not pass the checks
// (then nothing is sent); `inCorsoAltrove` and nothing sent when another process holds the lock.
// Logs the outcome (see `rigaRegistroInvio`, or `kInvioInCorso`) in `cartellaDati`.
// `proxyOpzione`, when not empty, is the --proxy of this run and wins over the configuration's.
// `dopo`, when given, runs with the same client once the send run is over (its connection to the
// receiver still open), also when another process held the lock, but not when the client could
// not be built or the run ended with `ErroreChiave`.
EsitoInvio invia(const std::string& cartellaDati, const Configurazione& configurazione,
                 const std::string& proxyOpzione = "",
                 const std::function<void(clientInvio&)>& dopo = nullptr);

// The activity-log line for the outcome of an upload pass, or nothing when the pass settled no
// reading and met no error:
//   waiting to be linked: "in attesa di aggancio (codice C): N letture in coda" (N remaining);
//   otherwise "invio: S inviate, G già ricevute, D scartate", followed on error by
//   "; R restano in coda: <message>".
std::optional<std::string> rigaRegistroInvio(const EsitoInvio& esito);

}  // namespace lettore

#endif  // LETTORE_INVIO_LETTURE_H_
