#include "lettore/comandi/invio_letture.h"

#include <fmt/format.h>

#include "lettore/base/registro.h"

namespace lettore {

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

EsitoInvio invia(const std::string& cartellaDati, const Configurazione& configurazione) {
  auto client = nuovoClientInvio(configurazione.Invio.Indirizzo, configurazione.Invio.Chiave);
  if (!client) {
    registra(cartellaDati, "invio: " + client.error().messaggio());
    EsitoInvio nessuno;
    nessuno.esito = fallimento(client.error());
    return nessuno;
  }
  EsitoInvio esito = client->inviaCoda(cartellaDati);
  if (auto riga = rigaRegistroInvio(esito)) registra(cartellaDati, *riga);
  return esito;
}

}  // namespace lettore
