// The guided installation: the console dialogue a double-click starts. It obtains administrator
// rights, enrols the computer with the receiver, queues the first reading, installs the program
// with its hourly task and shows the installation code; on an installed computer it reinstalls the
// program and tells where the installation stands.
//
// The outside world (rights, receiver, scan, installation, clock) comes in through
// `ServiziGuidata`, so that the whole dialogue runs in a test process; the configuration file,
// the activity log and the console streams are used as given.
#ifndef LETTORE_INSTALLAZIONE_GUIDATA_H_
#define LETTORE_INSTALLAZIONE_GUIDATA_H_

#include <functional>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/invio/client.h"
#include "lettore/invio/registrazione.h"
#include "lettore/scoperta/code_di_stampa.h"
#include "lettore/uscita/record.h"

namespace lettore {

struct ServiziGuidata {
  std::function<bool()> eAmministratore;
  // Starts an elevated copy of the program with these arguments; success means only that the
  // system accepted the request.
  std::function<Esito(const std::string& argomenti)> rilanciaComeAmministratore;
  // Creates the data folder and restricts it to the system account and administrators (on a
  // Linux box: the checks for root, systemd and the package's units, then the service's folder
  // handed to its account). The first step that may change anything.
  std::function<Esito(const std::string& cartella)> proteggiCartella;
  // Copies the program into place and (re)creates the scheduled task (on a Linux box: enables
  // the systemd timer).
  std::function<Esito(const std::string& percorsoConfigurazione, bool silenzioso)> installa;
  // Builds the receiver client from the stored address and key and asks GET /v1/verifica; either
  // step's error comes back (a refused key as `ErroreChiave`). `proxy` is invio.proxy as the
  // installation holds it (empty: none named).
  std::function<Risultato<statoVerifica>(const std::string& indirizzo, const std::string& chiave,
                                         const std::string& proxy)>
      verifica;
  std::function<Risultato<Registrazione>(
      const std::string& indirizzo, const std::string& idLettore, const std::string& pc,
      const std::vector<Stampante>& stampanti, const std::string& proxy)>
      registraLettore;
  std::function<Esito(const std::string& cartellaDati, const Lettura& lettura)> accoda;
  std::function<std::vector<std::string>()> retiLocali;
  std::function<std::string()> nomeHost;  // empty when it cannot be read
  std::function<Tempo()> adesso;          // UTC
  std::function<std::vector<Stampante>(const std::vector<std::string>& indirizzi,
                                       bool interattiva, const Configurazione& configurazione)>
      scansiona;
  // The addresses of the computer's print queues (none when empty), and where the scan reports
  // how many it took.
  std::function<IndirizziDalleCode()> codeDiStampa;
  std::ostream* errori = &std::cerr;

  // The --proxy of this run: checked, saved as invio.proxy and used for the receiver; empty to
  // keep the configuration's.
  std::string proxy;

  // The Linux box's installation (a systemd timer, sudo instead of an elevation prompt): only
  // the texts that name the schedule and the rights differ.
  bool systemd = false;

  // The real ones.
  static ServiziGuidata reali();
};

// The whole dialogue on `uscita`, answers read from `ingresso`. Returns the process exit code: 0
// when done (also when an elevated copy took over), 1 after a failure has been shown, logged in
// the data folder (except a refused elevation) and acknowledged with Enter.
int guidata(const std::string& percorsoConfigurazione, const std::string& indirizzo,
            std::ostream& uscita, std::istream& ingresso, const ServiziGuidata& servizi);

// The installation with enrolment (also `lettore installa` without a key). All text goes to
// `uscita`; the one question, asked when no printer answers, is read from `ingresso`. Errors:
// those of the folder protection and of the installation unchanged, "configurazione non
// leggibile: %w", the scan's, "annullata: nessuna stampante trovata", "%v. Controlla che il
// computer sia collegato a internet e riprova" for a failed enrolment, the configuration save's,
// "--proxy non valido: ..." for a malformed `servizi.proxy` (checked before anything is stored).
Esito installaConRegistrazione(const std::string& percorsoConfigurazione,
                               const std::string& indirizzo, std::ostream& uscita,
                               std::istream& ingresso, const ServiziGuidata& servizi);

// The installation's own scan over the configured networks and addresses (the local networks
// when none are configured) and, unless the configuration turns them off, the printers of the
// computer's print queues, as a complete reading. A queue's host name that does not resolve is
// logged in `cartellaRegistro` when given. Errors: "il computer non è collegato a nessuna rete
// locale", or the expansion's error unchanged.
Risultato<Lettura> leggiRete(bool interattiva, const Configurazione& configurazione,
                             const ServiziGuidata& servizi,
                             const std::string& cartellaRegistro = "");

// A printer's display name: the brand in front of the model unless the model already names it
// (ignoring case); "stampante" stands for a missing model.
std::string nomeMacchina(const Stampante& stampante);

// The installation code in a box drawn with box-drawing characters, indented by two blanks.
void riquadroCodice(std::ostream& uscita, std::string_view codice);

// "Premi Invio per chiudere questa finestra." and a wait for one line or the end of the input.
void attendiInvio(std::ostream& uscita, std::istream& ingresso);

}  // namespace lettore

#endif  // LETTORE_INSTALLAZIONE_GUIDATA_H_
