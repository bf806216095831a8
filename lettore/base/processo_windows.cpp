#include "lettore/base/processo.h"

namespace lettore::piattaforma {

EsitoComando eseguiComando(const std::string&, const std::vector<std::string>&, bool) { return {}; }
void impostaCartellaComandi(std::string) {}
bool eAmministratore() { return false; }
Esito rilanciaComeAmministratore(const std::string&) {
  return fallimento("permesso di amministratore non concesso");
}

}  // namespace lettore::piattaforma
