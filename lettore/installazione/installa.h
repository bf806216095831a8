// Putting the program in place and taking the schedule away: the program copy in the program
// folder, the hourly task "\Quorin" registered with schtasks, the data folder restricted with
// icacls and takeown, and the first half of `lettore installa --chiave`.
//
// These need administrator rights and do not test for them: they fail with their messages when a
// folder or the task cannot be written. One flow only; each command is awaited to its end.
#ifndef LETTORE_INSTALLA_H_
#define LETTORE_INSTALLA_H_

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/piattaforma/cartelle.h"
#include "lettore/base/errore.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/invio/client.h"

namespace lettore {

// What the installation takes from the outside world. `reale()` gives the real one; tests replace
// single members (a fake command runner that records its calls, a program folder of their own, a
// fixed clock, a scripted verification).
struct SistemaInstallazione {
  std::function<piattaforma::EsitoComando(const std::string& comando,
                                          const std::vector<std::string>& argomenti)>
      esegui;
  std::function<Risultato<std::string>()> cartellaProgrammi;  // the ProgramFiles folder
  std::function<Risultato<std::string>()> cartellaSistema;    // where cmd.exe is
  std::function<std::string()> percorsoEseguibile;            // empty when unknown
  std::function<Risultato<piattaforma::FileTemporaneo>(std::string_view nome,
                                                       std::string_view contenuto)>
      fileTemporaneo;
  std::function<std::chrono::system_clock::time_point()> adesso;
  // GET /v1/verifica with a client built from the given address and key.
  std::function<Risultato<statoVerifica>(clientInvio&)> verifica;
  std::ostream* uscita = nullptr;  // reports and warnings (standard output)
  // How `preparaInstallazione` readies the configuration's folder; empty: `proteggiCartella`
  // (the Linux box hands the folder to the service's account instead).
  std::function<Esito(const std::string& cartella)> preparaCartella;

  static SistemaInstallazione reale();
};

// Task names, as schtasks takes them.
inline constexpr std::string_view nomeAttivita = "\\Quorin";
inline constexpr std::string_view nomeAttivitaPrecedente = "\\Quorin\\Lettore stampanti";
// The task definition's file name in the temporary folder.
inline constexpr std::string_view fileDefinizione = "quorin-attivita.xml";

// <ProgramFiles>/Quorin/Lettore, where the program is installed.
Risultato<std::string> cartellaProgramma(const SistemaInstallazione& sistema);

// Copies the running program into the program folder (unless it runs from there), registers the
// task (`azioneAttivita`) from a temporary definition file (deleted on every path) and starts it
// once. Unless `silenzioso`, prints the closing report. Errors: "serve un prompt dei comandi come
// amministratore: %w", "copia del programma non riuscita (lettura in corso? riprovare tra un
// minuto): %w", "pianificazione non riuscita: %s", and the system folder's, the action's (before
// anything is copied), the configuration's or the temporary file's own errors unchanged.
Esito installa(const std::string& percorsoConfigurazione, bool silenzioso);
Esito installa(const std::string& percorsoConfigurazione, bool silenzioso,
               const SistemaInstallazione& sistema);

// What an updated program does on its first scheduled run, so that a task registered by an
// earlier version (whose action started lettore.exe directly) gets this version's action: when the
// running program is the installed one, the task is registered anew as `installa` does it (the
// earlier name deleted, the definition through a temporary file), for that program and
// `percorsoConfigurazione` made absolute; otherwise nothing is done (the task starts only the
// installed program). Errors: the system folder's, the action's, the temporary file's,
// "pianificazione non riuscita: %s".
Esito registraDiNuovoAttivita(const std::string& percorsoConfigurazione,
                              const SistemaInstallazione& sistema);

// Deletes the task (and the one of the earlier name) and prints where the data stay. Error:
// "rimozione non riuscita: %s" with the command's output.
Esito disinstalla();
Esito disinstalla(const SistemaInstallazione& sistema);

// Creates `cartella` and restricts it to the local system account and the Administrators group.
// Errors: the folder's creation error unchanged, "impossibile proteggere la cartella %s: %s".
// Failing to reset what is inside only prints a warning.
Esito proteggiCartella(const std::string& cartella);
Esito proteggiCartella(const std::string& cartella, const SistemaInstallazione& sistema);

// Readies the configuration's folder (`sistema.preparaCartella`, by default `proteggiCartella`),
// checks address and key with the receiver and saves them in the configuration. Errors: those of
// the folder's preparation, "configurazione non leggibile: %w", "indicare sia --indirizzo sia
// --chiave", the address and key checks, an `ErroreChiave` from the receiver (nothing saved), the
// save's error. A receiver that cannot be reached only prints a warning. `proxy`, when not empty
// (the --proxy of `lettore installa`), is checked ("--proxy non valido: ..."), used for the
// verification and saved as invio.proxy; otherwise the configuration's invio.proxy is used.
Esito preparaInstallazione(const std::string& percorsoConfigurazione, const std::string& indirizzo,
                           const std::string& chiave);
Esito preparaInstallazione(const std::string& percorsoConfigurazione, const std::string& indirizzo,
                           const std::string& chiave, const SistemaInstallazione& sistema,
                           const std::string& proxy = "");

// Copies `origine` to `destinazione` through `destinazione`.nuovo and a rename; the copy keeps the
// source's executable bits where the system has them. Errors: the system's; a failed rename
// leaves the ".nuovo" file for the next attempt to overwrite.
Esito copia(const std::string& origine, const std::string& destinazione);

}  // namespace lettore

#endif  // LETTORE_INSTALLA_H_
