// Signed updates from the receiver: the scheduled run asks GET /v1/aggiornamento at most once a
// day, and installs a new version only when a manifest signed by one of the configured keys
// names it, for this system, newer than anything accepted before, not expired, and the file
// downloaded matches the manifest's size and SHA-256 and answers `versione` as announced.
//
// Everything that arrives is hostile until checked, in this order: the answer's shape, the
// signature over the manifest's exact bytes (nothing in them is read before), the manifest's
// fields, the system, the version, the expiry, the download, the new program's own answer.
// The first failure is logged as "aggiornamento rifiutato: <reason>", stored in
// aggiornamento.json, and leaves the program file as it was.
//
// The state file aggiornamento.json in the data folder holds "ultimo_controllo" (UTC, RFC 3339),
// "esito" ("nessuno", "installato", "rifiutato"), "motivo", "versione_massima", "installata",
// "installata_il", "attivita" (the version that last registered the scheduled task). A lock file
// (aggiornamento.blocco) keeps two runs from checking or tidying up at once; a run that finds it
// taken leaves the update to the other. With updates off neither file is ever made.
// Single-threaded.
#ifndef LETTORE_INVIO_AGGIORNAMENTO_H_
#define LETTORE_INVIO_AGGIORNAMENTO_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/invio/client.h"

namespace lettore::aggiornamento {

// A build for a system package leaves updates to the package manager: no request, ever.
#ifdef LETTORE_PACCHETTO
inline constexpr bool kDalGestoreDeiPacchetti = true;
#else
inline constexpr bool kDalGestoreDeiPacchetti = false;
#endif

// True when this program updates itself: not a package build, and at least one key.
inline bool accesi(const std::vector<std::string>& chiavi) {
  return !kDalGestoreDeiPacchetti && !chiavi.empty();
}

// Three numbers of at most 5 digits each, compared number by number.
using Versione = std::array<std::uint32_t, 3>;

// "1.2.3": decimal numbers of 1 to 5 digits, no leading zeros (0 itself allowed), no signs.
std::optional<Versione> leggiVersione(std::string_view testo);
std::string testoVersione(const Versione& v);

// The manifest's bytes cannot be longer than this.
inline constexpr std::size_t kManifestoMassimo = 4096;
// The largest download a manifest may announce: 64 MiB.
inline constexpr std::int64_t kDimensioneMassima = 64ll * 1024 * 1024;

// The two decoded values of a 200 answer.
struct RispostaFirmata {
  std::string manifesto;  // the signed bytes, exactly as received
  std::string firma;      // DER
};

// The answer body: a JSON object whose "manifesto" and "firma" are strict base64 texts, the
// manifest at most kManifestoMassimo bytes once decoded; other keys are ignored. Errors:
// "risposta non valida: <what>".
Risultato<RispostaFirmata> leggiRisposta(std::string_view corpo);

struct Manifesto {
  Versione versione{};
  std::string sistema;
  std::string percorso;
  std::string sha256;  // 64 lowercase hexadecimal digits
  std::int64_t dimensione = 0;
  std::string scadenza;  // YYYY-MM-DDTHH:MM:SSZ
};

// The verified manifest's fields, every one present and well formed; unknown keys ignored.
// Errors: `manifesto non valido: campo "<name>"` naming the first field (in the order versione,
// sistema, percorso, sha256, dimensione, scadenza) that is missing or wrong, or
// `manifesto non valido: campo ""` when the bytes are no JSON object.
Risultato<Manifesto> leggiManifesto(std::string_view byte);

// An instant written exactly as YYYY-MM-DDTHH:MM:SSZ, with a real date and time of day.
std::optional<std::chrono::sys_seconds> leggiIstante(std::string_view testo);
std::string testoIstante(std::chrono::sys_seconds t);

// True when `firma` (DER) verifies over `manifesto` under one of `chiavi` (base64 SPKI texts).
bool firmaValida(const std::vector<std::string>& chiavi, std::string_view manifesto,
                 std::string_view firma);

// What a check works with; the defaults are the running program's, tests replace them.
struct Ambiente {
  std::string programma;     // the running program's file; percorsoEseguibile() when empty
  std::string cartellaDati;  // where aggiornamento.json and lettore.log are
  std::string versione;      // the compiled-in version when empty
  std::string sistema;       // piattaforma::sistemaDelProgramma() when empty
  std::function<std::chrono::system_clock::time_point()> adesso;  // the system clock when empty
  std::chrono::milliseconds limiteScaricamento{15 * 60 * 1000};
  std::chrono::milliseconds limiteVerifica{10 * 1000};
  RegolazioniInvio regolazioni;  // the receiver client's (proxy among them)
  // Registers the scheduled task anew for this program (Windows); empty where the schedule is
  // not ours to change (the Linux box's timer comes with the package).
  std::function<Esito()> registraAttivita;
};

// One check, for the scheduled run after its send run: does nothing without keys, or within 24
// hours of the last answered check; otherwise asks, and installs what passes every check. Logs
// in the data folder; never fails (a failure is a log line and, for a refusal, the state).
// Before that, the first run of a version that an update installed calls `registraAttivita`, so
// that the task is the one this version would register (an earlier one's may lack what this one
// relies on); logged "attività pianificata registrata di nuovo" and stored as "attivita", or
// logged "attività pianificata non registrata di nuovo: <reason>" and tried again at the next run.
void controlla(const std::string& indirizzo, const std::string& chiave,
               const std::vector<std::string>& chiavi, const Ambiente& ambiente);

// Removes what a run cut short may have left: `<program>.nuovo` and `<program>.vecchio` beside
// the program, and the temporary files of lettore.json and aggiornamento.json in the data folder
// (names ending in ".tmp"). Best effort: a file still in use stays for the next run. With updates
// on (`accesi`), nothing is touched while another run holds the update lock; with them off no run
// writes those files, and no lock is taken (nor its file made).
void riordina(const std::string& programma, const std::string& cartellaDati, bool accesi);

// The `stato` line's text after "Aggiornamenti:  ", from the state in `cartellaDati`: "spenti
// (nessuna chiave)", "mai controllati", "ultimo controllo YYYY-MM-DD HH:MM, nessuno disponibile",
// "V installato il YYYY-MM-DD HH:MM", "ultimo controllo YYYY-MM-DD HH:MM, rifiutato: <reason>"
// (local time); "dal gestore dei pacchetti" in a build for a system package.
std::string descriviStato(const std::string& cartellaDati, bool conChiavi);

}  // namespace lettore::aggiornamento

#endif  // LETTORE_INVIO_AGGIORNAMENTO_H_
