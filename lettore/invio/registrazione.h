// Enrolment of a new installation with the receiver: the one call made without a key.
#ifndef LETTORE_INVIO_REGISTRAZIONE_H_
#define LETTORE_INVIO_REGISTRAZIONE_H_

#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/piattaforma/http.h"
#include "lettore/uscita/record.h"

namespace lettore {

// The short view of one printer sent at enrolment; each key is left out when its text is empty.
struct vista {
  std::string IP;
  std::string Marca;
  std::string Modello;
  std::string Matricola;
};

// What the receiver hands a new installation: the customer key, exactly as received, and the
// installation code the customer passes to the provider.
struct Registrazione {
  std::string chiave;
  std::string codice;
};

// POST /v1/registrazione to the checked address. Plain errors only: the address check's message,
// "Quorin Office non raggiungibile: %s", "risposta del ricevitore non leggibile",
// "risposta del ricevitore non valida", "registrazione non riuscita: %s".
Risultato<Registrazione> registraLettore(std::string_view indirizzo, const std::string& idLettore,
                                         const std::string& pc,
                                         const std::vector<Stampante>& stampanti);
// The same with other HTTP limits (tests). Enrolment has no limit of its own on the wait for the
// headers: `http.intestazioni` is ignored.
Risultato<Registrazione> registraLettore(std::string_view indirizzo, const std::string& idLettore,
                                         const std::string& pc,
                                         const std::vector<Stampante>& stampanti,
                                         piattaforma::ImpostazioniHttp http);

// The request body: compact JSON with "id_lettore", "pc" and "stampanti", no final line feed.
std::string corpoRegistrazione(const std::string& idLettore, const std::string& pc,
                               const std::vector<Stampante>& stampanti);

}  // namespace lettore

#endif  // LETTORE_INVIO_REGISTRAZIONE_H_
