// Placeholder until the receiver client lands: every call fails.
#include "lettore/invio/client.h"

namespace lettore {
namespace piattaforma {
class ClientHttp {};
}  // namespace piattaforma

namespace {
Errore nonDisponibile() { return Errore("ricevitore: non ancora disponibile in questa versione"); }
}  // namespace

clientInvio::clientInvio(std::string indirizzo, std::string chiave,
                         std::unique_ptr<piattaforma::ClientHttp> http)
    : indirizzo_(std::move(indirizzo)), chiave_(std::move(chiave)), http_(std::move(http)) {}
clientInvio::clientInvio(clientInvio&&) noexcept = default;
clientInvio& clientInvio::operator=(clientInvio&&) noexcept = default;
clientInvio::~clientInvio() = default;

Risultato<std::string> controllaIndirizzo(std::string_view) { return fallimento(nonDisponibile()); }
Risultato<std::string> controllaChiave(std::string_view) { return fallimento(nonDisponibile()); }
Risultato<RispostaRicevitore> clientInvio::richiesta(std::string_view, std::string_view,
                                                     const std::string*) {
  return fallimento(nonDisponibile());
}
Risultato<statoVerifica> clientInvio::verifica() { return fallimento(nonDisponibile()); }
EsitoInvio clientInvio::inviaCoda(const std::string&) {
  EsitoInvio r;
  r.esito = fallimento(nonDisponibile());
  return r;
}
Risultato<clientInvio> nuovoClientInvio(std::string_view, std::string_view) {
  return fallimento(nonDisponibile());
}
std::string descriviErroreRete(const Errore& errore) { return errore.messaggio(); }

}  // namespace lettore
