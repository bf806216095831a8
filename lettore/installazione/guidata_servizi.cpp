// The real services of the guided installation, apart from the dialogue's logic so that the tests
// of that logic link without them mattering.
#include <chrono>

#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/installazione/guidata.h"
#include "lettore/installazione/installa.h"
#include "lettore/installazione/systemd.h"
#include "lettore/invio/coda.h"
#include "lettore/scoperta/reti.h"
#include "lettore/scoperta/scansione.h"

namespace lettore {

// Builds the table of callbacks through which the guided installation reaches the system, the
// network and the receiver. Most entries forward their arguments unchanged to a free function. The
// general entries are assigned first, and on a systemd machine the folder and installation entries
// are then replaced, so that block has to stay after them. The lambdas capture nothing, so the
// returned object can be kept or copied without depending on this call.
ServiziGuidata ServiziGuidata::reali() {
  ServiziGuidata s;
  s.eAmministratore = [] { return piattaforma::eAmministratore(); };
  s.rilanciaComeAmministratore = [](const std::string& argomenti) {
    return piattaforma::rilanciaComeAmministratore(argomenti);
  };
  // The lettore:: prefix is needed here and below: inside a member function the bare name would
  // find the member being assigned, not the free function.
  s.proteggiCartella = [](const std::string& cartella) { return lettore::proteggiCartella(cartella); };
  s.installa = [](const std::string& percorso, bool silenzioso) {
    return lettore::installa(percorso, silenzioso);
  };
  if (piattaforma::installazioneConSystemd()) {
    // The checks come first, before the configuration or the folder is touched.
    s.systemd = true;
    s.proteggiCartella = [](const std::string& cartella) {
      return preparaCartellaSystemd(SistemaSystemd::reale(), "", cartella);
    };
    s.installa = [](const std::string& percorso, bool silenzioso) {
      return installaSystemd(percorso, silenzioso, SistemaSystemd::reale());
    };
  }
  // A new client is built for each check, with the proxy of that call. If it cannot be built, its
  // error is returned in the same Risultato as a failed check, so the caller handles one kind of
  // failure.
  s.verifica = [](const std::string& indirizzo, const std::string& chiave,
                  const std::string& proxy) -> Risultato<statoVerifica> {
    RegolazioniInvio regolazioni;
    regolazioni.http.impostaProxy("", proxy);
    Risultato<clientInvio> client = nuovoClientInvio(indirizzo, chiave, std::move(regolazioni));
    if (!client) return fallimento(client.error());
    return client->verifica();
  };
  s.registraLettore = [](const std::string& indirizzo, const std::string& idLettore,
                         const std::string& pc, const std::vector<Stampante>& stampanti,
                         const std::string& proxy) {
    piattaforma::ImpostazioniHttp http;
    http.impostaProxy("", proxy);
    return lettore::registraLettore(indirizzo, idLettore, pc, stampanti, std::move(http));
  };
  s.accoda = [](const std::string& cartella, const Lettura& lettura) {
    return lettore::accoda(cartella, lettura);
  };
  s.retiLocali = [] { return lettore::retiLocali(); };
  s.nomeHost = [] { return piattaforma::nomeHost(); };
  // The resolution of system_clock differs between platforms, so the cast fixes it at nanoseconds.
  s.adesso = [] {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now());
  };
  s.scansiona = [](const std::vector<std::string>& indirizzi, bool interattiva,
                   const Configurazione& configurazione) {
    return lettore::scansiona(indirizzi, interattiva, configurazione);
  };
  s.codeDiStampa = [] { return indirizziDalleCode(); };
  return s;
}

}  // namespace lettore
