// Running other programs, and the rights of this process. The system commands the installation
// needs (schtasks, icacls, takeown, net) are reached only through here.
//
// POSIX: commands are found by name on PATH, so the tests' stand-ins are used; administrator means
// effective user id 0; an elevated restart does not exist.
// Windows: commands are run by full path from the system folder (a program named without a path
// would first be looked for in this program's own folder, often Downloads, where a planted
// schtasks.exe would then run with administrator rights).
#ifndef LETTORE_PROCESSO_H_
#define LETTORE_PROCESSO_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

// How a command ended. `avviato` false: it could not be started, `uscita` is empty and `stato`
// meaningless. Otherwise `stato` is its exit status and `uscita` its standard output and error
// together, in the order written (empty when the output was not asked for).
struct EsitoComando {
  bool avviato = false;
  int stato = -1;
  std::string uscita;
  // True when the command started and ended with status 0.
  bool riuscito() const { return avviato && stato == 0; }
};

// How a program run by `eseguiConLimite` ended. `avviato` false: it could not be started.
struct EsitoProgramma {
  bool avviato = false;
  bool scaduto = false;  // still running at the limit, and ended by us
  int stato = -1;        // the exit status (meaningless when `scaduto`)
  std::string uscita;    // its standard output, the first 64 KiB of it
};

// Runs the program at the full path `percorso` (never searched for) with `argomenti`, with no
// console window, the null device as input and standard error discarded, and waits at most
// `limite` for it to end. At the limit it is ended with everything it started; whatever it left
// running when it ended by itself is ended too, so nothing it started outlives the call.
// POSIX: the program leads a process group of its own, killed whole; Windows: it starts
// suspended inside a job object that is terminated. Never fails.
EsitoProgramma eseguiConLimite(const std::string& percorso,
                               const std::vector<std::string>& argomenti,
                               std::chrono::milliseconds limite);

// Runs the system command `comando` (a bare name such as "schtasks") with each of `argomenti` as
// one argument, its window hidden, and waits for it to end. With `catturaUscita` false the output
// is discarded. Never fails: a command that cannot be started gives `avviato` false.
EsitoComando eseguiComando(const std::string& comando, const std::vector<std::string>& argomenti,
                           bool catturaUscita = true);

// For tests only: from now on `eseguiComando` takes commands from `cartella` (Windows:
// <cartella>\<comando>.exe; POSIX: <cartella>/<comando>) instead of the system folder or PATH.
// An empty text restores the normal search. Not thread-safe: set it before running commands.
void impostaCartellaComandi(std::string cartella);

// The Windows command line that hands `argomenti` to a program as separate arguments, following
// the rules of the C runtime's parser (blanks and quotes quoted, backslashes before a quote
// doubled). Each argument is preceded by a blank. Pure; used by the Windows runner.
std::string rigaDiComando(const std::vector<std::string>& argomenti);

// The system and processor this program was built for, as the update manifests name them:
// "windows-x86_64", "linux-x86_64" (or "linux-arm64" for an arm64 build).
std::string_view sistemaDelProgramma();

// True when this process has administrator rights (Windows: `net session` succeeds; POSIX:
// effective user id 0).
bool eAmministratore();

// Asks Windows to start this program's own executable elevated with `argomenti` as its command
// line, in the executable's folder; does not wait for it. Errors: the executable's path cannot be
// found (the system's error), or "permesso di amministratore non concesso" for a refused prompt,
// any other refusal, and always on POSIX.
Esito rilanciaComeAmministratore(const std::string& argomenti);

}  // namespace lettore::piattaforma

#endif  // LETTORE_PROCESSO_H_
