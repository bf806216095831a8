#include "lettore/comandi/pianificata.h"

#include <fmt/format.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/comandi/invio_letture.h"
#include "lettore/invio/aggiornamento.h"
#include "lettore/invio/coda.h"
#include "lettore/uscita/letture_salvate.h"

namespace lettore {

std::string testoDurata(std::chrono::nanoseconds durata) {
  using namespace std::chrono;
  const bool negativa = durata < nanoseconds::zero();
  // Rounded on the magnitude, so that halves go away from zero on both sides.
  const std::uint64_t ns = negativa ? 0 - static_cast<std::uint64_t>(durata.count())
                                    : static_cast<std::uint64_t>(durata.count());
  const std::uint64_t secondi = (ns + 500000000u) / 1000000000u;
  const std::string segno = negativa && secondi > 0 ? "-" : "";
  if (secondi < 60) return fmt::format("{}{}s", segno, secondi);
  if (secondi < 3600) return fmt::format("{}{}m{}s", segno, secondi / 60, secondi % 60);
  return fmt::format("{}{}h{}m{}s", segno, secondi / 3600, secondi / 60 % 60, secondi % 60);
}

Esito concludiLetturaPianificata(const std::string& cartellaDati,
                                 const Configurazione& configurazione, const Lettura& lettura,
                                 const std::function<void(clientInvio&)>& dopoInvio,
                                 const std::function<Esito()>& registraAttivita) {
  auto salvata = salvaLettura(cartellaDati, configurazione.ConservaGiorni, lettura);
  if (!salvata) return fallimento(salvata.error());
  const std::size_t stampanti = lettura.Stampanti ? lettura.Stampanti->size() : 0;
  registra(cartellaDati,
           fmt::format("lettura completata: {} stampanti in {}, salvata in {}", stampanti,
                       testoDurata(lettura.Fine - lettura.Inizio),
                       testoDa(percorsoDa(*salvata).filename())));

  const Invio& ricevitore = configurazione.Invio;
  if (ricevitore.Indirizzo.empty() || ricevitore.Chiave.empty()) return {};
  if (auto esito = accoda(cartellaDati, lettura); !esito)
    return fallimento(Errore::avvolgi("coda d'invio: %w", esito.error()));
  // The send run logs its own outcome; a receiver that is down must not fail the reading.
  const EsitoInvio inviato = invia(cartellaDati, configurazione, "", dopoInvio);
  // A refused key would be refused again: no update call on top of it.
  if (!inviato.esito && inviato.esito.error().e<ErroreChiave>()) return {};
  aggiornamento::Ambiente ambiente;
  ambiente.cartellaDati = cartellaDati;
  ambiente.regolazioni.http.impostaProxy("", ricevitore.Proxy);
  ambiente.registraAttivita = registraAttivita;
  aggiornamento::controlla(ricevitore.Indirizzo, ricevitore.Chiave,
                           chiaviAggiornamento(configurazione), ambiente);
  return {};
}

}  // namespace lettore
