/*
 * Builds errors as shared immutable nodes, each with its final text, an optional kind and an
 * optional cause. Wrapping makes a new node that holds a copy of the cause, so the kind tests can
 * follow the chain down.
 */
#include "lettore/base/errore.h"

namespace lettore {

Errore::Errore(std::string messaggio)
    : nodo_(std::make_shared<const Nodo>(Nodo{std::move(messaggio), std::monostate{}, nullptr})) {}

Errore Errore::chiave(std::string messaggio) {
  // The text is needed twice, as the message and inside the kind, so it is copied before the
  // original is moved.
  std::string testo = messaggio;
  return Errore(std::make_shared<const Nodo>(
      Nodo{std::move(testo), ErroreChiave{std::move(messaggio)}, nullptr}));
}

Errore Errore::inAttesa(std::string codice) {
  std::string testo = "in attesa di aggancio da Quorin Office (codice " + codice +
                      "): le letture restano in coda";
  return Errore(std::make_shared<const Nodo>(
      Nodo{std::move(testo), ErroreInAttesa{std::move(codice)}, nullptr}));
}

Errore Errore::avvolgi(std::string_view formato, const Errore& causa) {
  std::string testo;
  testo.reserve(formato.size() + causa.messaggio().size());
  for (size_t i = 0; i < formato.size(); ++i) {
    // A "%" before any other character, or at the very end, is kept as it stands. Inserted text is
    // not scanned again, so a "%w" within the cause's message stays literal.
    if (formato[i] == '%' && i + 1 < formato.size()) {
      if (formato[i + 1] == 'w') {
        testo += causa.messaggio();
        ++i;
        continue;
      }
      if (formato[i + 1] == '%') {
        testo += '%';
        ++i;
        continue;
      }
    }
    testo += formato[i];
  }
  return Errore(std::make_shared<const Nodo>(
      Nodo{std::move(testo), std::monostate{}, std::make_unique<Errore>(causa)}));
}

const std::string& Errore::messaggio() const { return nodo_->messaggio; }

const Errore* Errore::causa() const { return nodo_->causa.get(); }

}  // namespace lettore
