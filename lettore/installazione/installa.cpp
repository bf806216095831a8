// Placeholder until the installation lands.
#include "lettore/installazione/installa.h"

#include <iostream>

namespace lettore {
namespace {
Errore nonPronta() { return Errore("installazione: non ancora disponibile in questa versione"); }
}  // namespace

SistemaInstallazione SistemaInstallazione::reale() {
  SistemaInstallazione s;
  s.esegui = [](const std::string& c, const std::vector<std::string>& a) {
    return piattaforma::eseguiComando(c, a);
  };
  s.cartellaProgrammi = [] { return piattaforma::cartellaProgrammi(); };
  s.percorsoEseguibile = [] { return std::string(); };
  s.fileTemporaneo = [](std::string_view n, std::string_view c) {
    return piattaforma::scriviFileTemporaneo(n, c);
  };
  s.adesso = [] { return std::chrono::system_clock::now(); };
  s.verifica = [](clientInvio& c) { return c.verifica(); };
  s.uscita = &std::cout;
  return s;
}

Risultato<std::string> cartellaProgramma(const SistemaInstallazione&) { return fallimento(nonPronta()); }
Esito installa(const std::string& p, bool q) { return installa(p, q, SistemaInstallazione::reale()); }
Esito installa(const std::string&, bool, const SistemaInstallazione&) { return fallimento(nonPronta()); }
Esito disinstalla() { return disinstalla(SistemaInstallazione::reale()); }
Esito disinstalla(const SistemaInstallazione&) { return fallimento(nonPronta()); }
Esito proteggiCartella(const std::string& c) { return proteggiCartella(c, SistemaInstallazione::reale()); }
Esito proteggiCartella(const std::string&, const SistemaInstallazione&) { return fallimento(nonPronta()); }
Esito preparaInstallazione(const std::string& p, const std::string& i, const std::string& k) {
  return preparaInstallazione(p, i, k, SistemaInstallazione::reale());
}
Esito preparaInstallazione(const std::string&, const std::string&, const std::string&,
                           const SistemaInstallazione&) {
  return fallimento(nonPronta());
}
Esito copia(const std::string&, const std::string&) { return fallimento(nonPronta()); }

}  // namespace lettore
