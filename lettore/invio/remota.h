// Settings from the receiver: the call GET /v1/configurazione of the scheduled run, the checks a
// received body must pass, its storage in remota.json of the data folder and how the stored
// settings join those of lettore.json.
//
// A receiver may set only a fixed list of keys of lettore.json (`kChiaviRemote`), each checked
// exactly as the configuration's loader checks it, networks and addresses also as the address
// expansion does. Nothing here ever writes lettore.json, and no message or log line carries a
// community or an SNMPv3 phrase: refusals name keys and places, never secret values.
//
// Functions are called from one thread of one run; concurrent runs meet only at remota.json,
// which is always replaced whole.
#ifndef LETTORE_INVIO_REMOTA_H_
#define LETTORE_INVIO_REMOTA_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/invio/client.h"
#include "lettore/lettura/profili_sito.h"
#include "lettore/uscita/record.h"

namespace lettore {

// The file of the received settings, in the data folder.
inline constexpr std::string_view kFileRemota = "remota.json";

// The keys a receiver may set, in the order they are stored and named.
inline constexpr std::string_view kChiaviRemote[] = {
    "reti",      "indirizzi",      "community",       "porta",
    "attesa_ms", "dati_grezzi",    "conserva_giorni", "snmpv3",
    "ipp",       "code_di_stampa", "profili"};

// A body that passed the checks.
struct CorpoRemoto {
  std::vector<std::string> chiavi;    // the keys it sets, in the order of kChiaviRemote
  std::vector<std::string> ignorate;  // keys the program does not know, in the body's order
  std::string impostazioni;           // the set keys as one JSON object, in kChiaviRemote order
  Configurazione valori;              // the set keys read by the loader; the others empty
};

// Checks a 200 body of GET /v1/configurazione; `troncato` says the body went on past 65,536
// bytes. Fails with the reason of the refusal (no "configurazione remota rifiutata: " in front):
// "risposta oltre 64 KiB", "non è un oggetto JSON", `il campo "invio" non si imposta dal
// ricevitore` (also for id, cliente, aggiornamenti), the loader's message for a value that does
// not read, the expansion's for a network or address that a run would refuse. A JSON null is a
// key left out.
Risultato<CorpoRemoto> controllaCorpo(std::string_view corpo, bool troncato = false);

// What remota.json holds.
struct ConfigurazioneRemota {
  Tempo ricevuta{};                 // when the settings were received (UTC, whole seconds)
  std::optional<std::string> etag;  // the answer's ETag, when it had one
  CorpoRemoto corpo;                // the settings (`ignorate` always empty)
};

// The text of remota.json: "ricevuta", "etag" (when there is one), "impostazioni", two spaces of
// indentation, a line end at the end.
std::string testoRemota(const ConfigurazioneRemota& remota);

// Writes remota.json in `cartellaDati` through a temporary file, 0600: a failure (a full disk
// too) leaves the file that was there and no temporary one. The folder must exist.
Esito salvaRemota(const std::string& cartellaDati, const ConfigurazioneRemota& remota);

// remota.json as found at the start of a run: absent (both empty), read, or unreadable with the
// reason (`nonLeggibile`, the text after "<path>: ").
struct RemotaLetta {
  std::optional<ConfigurazioneRemota> remota;
  std::optional<std::string> nonLeggibile;
};
RemotaLetta caricaRemota(const std::string& cartellaDati);

// The path of remota.json in `cartellaDati`.
std::string percorsoRemota(const std::string& cartellaDati);

// The site's profiles followed by the remote profiles of the models the site has none for (a
// model is compared as the profiles compare it): a profile found at the very printer wins.
std::vector<ProfiloSito> unisciProfili(const std::vector<ProfiloSito>& sito,
                                       const std::vector<ProfiloSito>& remoti);

// Every key the remote settings set replaces the same key of `configurazione`; the profiles are
// merged with `unisciProfili`.
void applicaRemota(const ConfigurazioneRemota& remota, Configurazione& configurazione);

// The keys as the log line and the status report name them: joined by ", ", "profili" as
// "profili: N modelli" when `contaProfili`; "nessuna chiave" for none.
std::string descriviChiavi(const CorpoRemoto& corpo, bool contaProfili);

// The call of the scheduled run: GET /v1/configurazione through `client`, with If-None-Match
// carrying the ETag of `letta` when it has one, and what follows from the answer: a 200 that
// passes and differs from `letta` is stored (received at `adesso`) and logged as "configurazione
// remota ricevuta: ..."; an equal one only stores a new ETag; 304 and 404 change nothing; a
// refused body is logged as "configurazione remota rifiutata: <reason>" and stores nothing; any
// other answer, or none, is logged as "configurazione remota: <message of verifica>". Never fails.
void aggiornaRemota(clientInvio& client, const std::string& cartellaDati, const RemotaLetta& letta,
                    Tempo adesso);

}  // namespace lettore

#endif  // LETTORE_INVIO_REMOTA_H_
