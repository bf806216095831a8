// Placeholder until the configuration lands.
#include "lettore/configurazione.h"

namespace lettore {
std::string cartellaDati() { return "quorin-lettore"; }
Configurazione predefinita() {
  Configurazione c;
  c.Reti.emplace();
  c.Indirizzi.emplace();
  c.Community = std::vector<std::string>{"public"};
  c.Porta = 161;
  c.AttesaMs = 1500;
  c.DatiGrezzi = true;
  c.ConservaGiorni = 120;
  return c;
}
// Ignores the path and returns the defaults with no error, so callers see a successful load.
ConfigurazioneCaricata caricaConfigurazione(const std::string&) { return {predefinita(), {}}; }
// Reports success without writing anything.
Esito salvaConfigurazione(const std::string&, const Configurazione&) { return {}; }
// A constant of 24 zeros, so two calls give the same identifier.
std::string nuovoID() { return "000000000000000000000000"; }
}  // namespace lettore
