// The dispatcher: one process runs one mode, chosen by the first argument, and ends with its exit
// code (0 done, 1 failed through `fallisci`, 2 unknown mode or bad option).
//
// Everything is reached through `avvia`, which takes the arguments, the output streams and the
// services a run depends on, and returns the exit code instead of ending the process; `main` only
// wires it to the real process.
#ifndef LETTORE_COMANDI_H_
#define LETTORE_COMANDI_H_

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/configurazione/configurazione.h"
#include "lettore/base/errore.h"
#include "lettore/comandi/opzioni.h"
#include "lettore/invio/remota.h"
#include "lettore/scoperta/code_di_stampa.h"
#include "lettore/uscita/record.h"

namespace lettore {

// The services of the outside world a run uses. The defaults are the real ones; tests replace
// single members.
struct Servizi {
  std::function<std::vector<std::string>()> retiLocali;
  std::function<Tempo()> adesso;  // current time, UTC
  std::function<std::string()> nomeHost;
  std::function<std::vector<Stampante>(const std::vector<std::string>&, bool,
                                       const Configurazione&)>
      scansiona;
  // The addresses of the computer's print queues; an empty function reads none.
  std::function<IndirizziDalleCode()> codeDiStampa;

  static Servizi reali();
};

// Where a run writes and what it may use.
struct Contesto {
  std::ostream& uscita;  // results: table, version line, counts
  std::ostream& errori;  // usage, progress, "Errore:" lines
  Servizi servizi = Servizi::reali();
};

// State of one run. `cartellaRegistro` is empty until a mode knows its data folder; from then on
// every failure is also written to the activity log there.
struct Esecuzione {
  Contesto& contesto;
  std::string modo;
  Opzioni opzioni;
  std::vector<std::string> posizionali;
  Configurazione configurazione;
  std::string cartellaRegistro;
  // The receiver's settings as the scheduled run found them (applied to `configurazione`).
  RemotaLetta remota;
};

// Runs the mode named by argomenti[0] with the rest as options and positional arguments (no
// program name in front). Returns the process exit code.
int avvia(const std::vector<std::string>& argomenti, Contesto& contesto);

// The common failure: log entry "errore: <message>" when the run has a log folder, "Errore:
// <message>" on the error stream. Returns exit code 1 for the caller to pass on.
int fallisci(Esecuzione& e, const Errore& errore);

// The usage text, all 35 lines.
std::string testoUso();
// "Lettore Quorin 0.5.0" and a line end.
std::string rigaVersione();

// Splits at every ",", trims white space from the pieces and drops the empty ones.
std::vector<std::string> dividi(std::string_view testo);

// The dump file of `diagnosi`: `file` when given, else diagnosi-<address with "-" for ".">.txt.
std::string fileDiagnosi(const std::string& indirizzo, const std::string& file);

}  // namespace lettore

#endif  // LETTORE_COMANDI_H_
