// Opening a file in the user's default browser, without waiting for it.
#ifndef LETTORE_BROWSER_H_
#define LETTORE_BROWSER_H_

#include <string>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

enum class Apertura {
  avviata,         // handed to the system; the browser may still fail on its own
  senzaProgramma,  // POSIX: no xdg-open on PATH
};

// Opens the file at `percorso` (a UTF-8 path). Windows: ShellExecuteW with "open". POSIX:
// xdg-open, found on PATH, started with the path as its one argument in a session of its own and
// not waited for (it may stay as long as the browser it starts). Errors: the system refused.
Risultato<Apertura> apriNelBrowser(const std::string& percorso);

}  // namespace lettore::piattaforma

#endif  // LETTORE_BROWSER_H_
