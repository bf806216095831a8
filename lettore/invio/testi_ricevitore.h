// What the receiver client and enrolment both read from the receiver's answers and send in
// their headers. Internal to lettore/invio.
#ifndef LETTORE_INVIO_TESTI_RICEVITORE_H_
#define LETTORE_INVIO_TESTI_RICEVITORE_H_

#include <string>
#include <string_view>

namespace lettore::ricevitore {

// The text under `chiave` of a JSON object body; empty when the body is no JSON object, or the
// key is missing or holds no text.
std::string testoJSON(std::string_view corpo, const char* chiave);

// The "errore" reason of an error answer body, with control characters made blanks; empty when
// there is none.
std::string motivoErrore(std::string_view corpo);

// "QuorinLettore/" and the program's version.
std::string agenteUtente();

}  // namespace lettore::ricevitore

#endif  // LETTORE_INVIO_TESTI_RICEVITORE_H_
