// Placeholder until enrolment lands.
#include "lettore/invio/registrazione.h"

namespace lettore {

Risultato<Registrazione> registraLettore(std::string_view, const std::string&, const std::string&,
                                         const std::vector<Stampante>&) {
  return fallimento("registrazione: non ancora disponibile in questa versione");
}

}  // namespace lettore
