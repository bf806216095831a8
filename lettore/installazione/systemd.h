// The installation on a Linux box: the Debian package has put the program, lettore.service and
// lettore.timer in place and made the account and folder `lettore`; this writes the configuration
// into the service's folder, hands it to that account, enables the hourly timer and starts one
// first run, and takes the timer away again.
//
// Before anything changes it checks, in this order: root rights, a running systemd, the package's
// units. systemctl is run by full path. One flow only; each command is awaited to its end (the
// first run is started without waiting for it to finish).
#ifndef LETTORE_INSTALLAZIONE_SYSTEMD_H_
#define LETTORE_INSTALLAZIONE_SYSTEMD_H_

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/piattaforma/processo.h"

namespace lettore {

inline constexpr std::string_view unitaServizio = "lettore.service";
inline constexpr std::string_view unitaTimer = "lettore.timer";
inline constexpr std::string_view utenteServizio = "lettore";

// What the Linux installation takes from the outside world. `reale()` gives the real one; tests
// replace members (a stand-in systemctl, folders of their own, rights).
struct SistemaSystemd {
  std::function<piattaforma::EsitoComando(const std::string& comando,
                                          const std::vector<std::string>& argomenti)>
      esegui;
  std::function<bool()> eAmministratore;
  // Hands a file or folder (with what is inside) to the service's account.
  std::function<Esito(const std::string& percorso)> cedi;
  std::string systemctl = "/usr/bin/systemctl";
  // Put before every verb: "--root=DIR" runs systemctl offline on a tree of its own.
  std::vector<std::string> opzioniSystemctl;
  std::string cartellaDati = "/var/lib/lettore";
  std::string cartellaUnita = "/lib/systemd/system";
  // Exists only while systemd runs the machine.
  std::string systemdAttivo = "/run/systemd/system";
  std::string programma = "/usr/bin/lettore";
  std::ostream* uscita = nullptr;  // reports (standard output)

  // <cartellaDati>/lettore.json, the file lettore.service reads.
  std::string configurazione() const;

  static SistemaSystemd reale();
};

// The three checks, each with exit 1 at the caller. Errors: "servono i permessi di root: riprova
// con «sudo lettore <modo>»", "systemd non è in esecuzione (manca <systemdAttivo>): il timer non
// può essere attivato", "lettore.service e lettore.timer non sono in <cartellaUnita>: installa
// prima il pacchetto (sudo apt install ./lettore_<versione>_<arch>.deb)". `modo` is how the
// command was typed ("installa", "disinstalla", or empty for the guided installation).
Esito controllaSystemd(const SistemaSystemd& sistema, std::string_view modo);

// The checks, then `cartella` (the folder of the configuration the command was given) must be the
// service's, which is then created when missing (mode 0700) and, with all it holds, handed to the
// service's account. Errors: the checks', "il servizio legge la configurazione <file>: togli
// --config", the folder's creation, `cedi`'s.
Esito preparaCartellaSystemd(const SistemaSystemd& sistema, std::string_view modo,
                             const std::string& cartella);

// Hands the configuration (0600) and the data folder to the service's account, enables the timer
// and starts the first run; unless `silenzioso`, prints the closing report. Errors: `cedi`'s,
// "attivazione del timer non riuscita: %s" with systemctl's output.
Esito installaSystemd(const std::string& percorsoConfigurazione, bool silenzioso,
                      const SistemaSystemd& sistema);

// The checks, then `systemctl disable --now lettore.timer`; configuration and readings stay.
// Errors: the checks', "rimozione non riuscita: %s" with systemctl's output.
Esito disinstallaSystemd(const SistemaSystemd& sistema);

}  // namespace lettore

#endif  // LETTORE_INSTALLAZIONE_SYSTEMD_H_
