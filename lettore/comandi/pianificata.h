// What the scheduled run (`lettore esegui`) does with its reading once taken: save it, log it,
// and queue and send it when a receiver is configured.
#ifndef LETTORE_PIANIFICATA_H_
#define LETTORE_PIANIFICATA_H_

#include <chrono>
#include <functional>
#include <string>

#include "lettore/base/errore.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/invio/client.h"
#include "lettore/uscita/record.h"

namespace lettore {

// A run's length rounded to the whole second (halves away from zero), with unit letters:
// "45s", "0s", "1m5s", "2m0s", "1h0m3s".
std::string testoDurata(std::chrono::nanoseconds durata);

// Saves the reading in the saved readings of `cartellaDati`, logs "lettura completata: ...",
// and, when the configuration holds both a receiver address and a key, queues the reading and
// runs the send run. Errors: the saved reading's, or "coda d'invio: %w"; the send run's outcome
// is never an error here (it logs itself). `dopoInvio` is handed to the send run (see `invia`),
// `registraAttivita` to the update check (see `aggiornamento::Ambiente`).
Esito concludiLetturaPianificata(const std::string& cartellaDati,
                                 const Configurazione& configurazione, const Lettura& lettura,
                                 const std::function<void(clientInvio&)>& dopoInvio = nullptr,
                                 const std::function<Esito()>& registraAttivita = nullptr);

}  // namespace lettore

#endif  // LETTORE_PIANIFICATA_H_
