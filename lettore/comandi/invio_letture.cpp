#include "lettore/comandi/invio_letture.h"

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "lettore/piattaforma/blocco.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/invio/coda.h"

namespace lettore {

namespace fs = std::filesystem;

std::optional<std::string> rigaRegistroInvio(const EsitoInvio& esito) {
  if (!esito.esito) {
    if (const ErroreInAttesa* attesa = esito.esito.error().come<ErroreInAttesa>())
      return fmt::format("in attesa di aggancio (codice {}): {} letture in coda", attesa->Codice,
                         esito.restano);
  }
  if (esito.inviate + esito.giaRicevute + esito.scartate == 0 && esito.esito) return std::nullopt;
  std::string riga = fmt::format("invio: {} inviate, {} già ricevute, {} scartate", esito.inviate,
                                 esito.giaRicevute, esito.scartate);
  if (!esito.esito)
    riga += fmt::format("; {} restano in coda: {}", esito.restano, esito.esito.error().messaggio());
  return riga;
}

namespace {

// True when the listing holds a name not seen before (which `visti` then takes in).
bool novita(const std::string& cartellaCoda, std::set<std::string>& visti) {
  bool nuove = false;
  for (const voceCoda& v : elencoCoda(cartellaCoda)) nuove = visti.insert(v.nome).second || nuove;
  return nuove;
}

EsitoInvio fallito(const std::string& cartellaDati, const Errore& errore) {
  registra(cartellaDati, "invio: " + errore.messaggio());
  EsitoInvio nessuno;
  nessuno.esito = fallimento(errore);
  return nessuno;
}

// The upload passes under the queue's send lock.
EsitoInvio inviaConBlocco(const std::string& cartellaDati, clientInvio& client) {
  const std::string coda = testoDa(percorsoDa(cartellaDati) / "coda");
  std::error_code ec;
  if (!fs::is_directory(percorsoDa(coda), ec)) return EsitoInvio{};  // nothing was ever queued
  const std::string fileBlocco = testoDa(percorsoDa(coda) / percorsoDa(kBloccoInvio));

  EsitoInvio totale;
  std::set<std::string> visti;
  bool primo = true;
  // A run that queued its reading while this one held the lock found the lock taken and left the
  // reading here: the queue is looked at again before and after letting go, so no reading waits
  // for the next hour. Another sender that takes the lock in between sends them itself.
  for (;;) {
    auto blocco = piattaforma::BloccoFile::prova(fileBlocco);
    if (!blocco) {
      if (primo) return fallito(cartellaDati, blocco.error());
      break;
    }
    if (!*blocco) {
      if (!primo) break;  // the holder sends what is left
      registra(cartellaDati, std::string(kInvioInCorso));
      totale.inCorsoAltrove = true;
      return totale;
    }
    primo = false;
    (void)novita(coda, visti);
    bool ancora = true;
    while (ancora) {
      EsitoInvio passata = client.inviaCoda(cartellaDati);
      totale.inviate += passata.inviate;
      totale.giaRicevute += passata.giaRicevute;
      totale.scartate += passata.scartate;
      totale.restano = passata.restano;
      totale.esito = std::move(passata.esito);
      // A receiver that refused or could not be reached would do the same with the newcomers.
      ancora = totale.esito && novita(coda, visti);
    }
    blocco->reset();
    if (!totale.esito || !novita(coda, visti)) break;
  }
  if (auto riga = rigaRegistroInvio(totale)) registra(cartellaDati, *riga);
  return totale;
}

}  // namespace

EsitoInvio invia(const std::string& cartellaDati, const Configurazione& configurazione,
                 const std::string& proxyOpzione, const std::function<void(clientInvio&)>& dopo) {
  RegolazioniInvio regolazioni;
  regolazioni.http.impostaProxy(proxyOpzione, configurazione.Invio.Proxy);
  auto client = nuovoClientInvio(configurazione.Invio.Indirizzo, configurazione.Invio.Chiave,
                                 std::move(regolazioni));
  if (!client) return fallito(cartellaDati, client.error());
  EsitoInvio totale = inviaConBlocco(cartellaDati, *client);
  if (dopo && (totale.esito || !totale.esito.error().e<ErroreChiave>())) dopo(*client);
  return totale;
}

}  // namespace lettore
