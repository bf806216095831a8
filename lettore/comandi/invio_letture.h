// The send run: one upload pass of the queue towards the receiver, and one line about its outcome
// in the activity log. Used at the end of `lettore esegui` and by `lettore invia`.
#ifndef LETTORE_INVIO_LETTURE_H_
#define LETTORE_INVIO_LETTURE_H_

#include <optional>
#include <string>

#include "lettore/configurazione/configurazione.h"
#include "lettore/invio/client.h"

namespace lettore {

// Builds the receiver client from the configuration's `invio` address and key and uploads the
// queue of `cartellaDati`. Returns the pass's counts and error unchanged, or four zeros and the
// client's error when address or key do not pass the checks (then nothing is sent). Logs the
// outcome (see `rigaRegistroInvio`) in `cartellaDati`.
EsitoInvio invia(const std::string& cartellaDati, const Configurazione& configurazione);

// The activity-log line for the outcome of an upload pass, or nothing when the pass settled no
// reading and met no error:
//   waiting to be linked: "in attesa di aggancio (codice C): N letture in coda" (N remaining);
//   otherwise "invio: S inviate, G già ricevute, D scartate", followed on error by
//   "; R restano in coda: <message>".
std::optional<std::string> rigaRegistroInvio(const EsitoInvio& esito);

}  // namespace lettore

#endif  // LETTORE_INVIO_LETTURE_H_
