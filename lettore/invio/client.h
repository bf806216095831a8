// The receiver client: the checks on address and key, the calls GET /v1/verifica and
// POST /v1/letture, the queue upload and the wording of network failures.
//
// A `clientInvio` is made for one task (one send run, one verification) on one flow and dropped
// after it; it is not shared between threads. Connections are reused within its lifetime.
#ifndef LETTORE_INVIO_CLIENT_H_
#define LETTORE_INVIO_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/piattaforma/http.h"

namespace lettore {

// The answer of GET /v1/verifica; missing keys leave the texts empty.
struct statoVerifica {
  std::string cliente;
  std::string stato;
  std::string codice;
  // True exactly when `stato` is "in_attesa": the provider has not linked the installation yet.
  bool inAttesa() const { return stato == "in_attesa"; }
};

// One exchange through `richiesta`: the status code and at most 65,536 bytes of the body.
struct RispostaRicevitore {
  int stato = 0;
  std::string corpo;
  bool troncato = false;  // the body went on past 65,536 bytes
  std::string etag;       // the ETag header, empty when none
};

// What an upload pass settled, and why it stopped. `restano` is the number of listed files not
// yet settled when the pass stopped (0 when it reached the end of the listing).
struct EsitoInvio {
  std::int64_t inviate = 0;
  std::int64_t giaRicevute = 0;
  std::int64_t scartate = 0;
  std::int64_t restano = 0;
  Esito esito;  // success, or the error that stopped the pass
  // The send run did not start: another process holds the queue's send lock and is sending.
  bool inCorsoAltrove = false;
};

// The address without surrounding white space and trailing "/"; https, or plain http only to
// localhost and loopback addresses. Errors: "indirizzo del ricevitore non valido: %q",
// "l'indirizzo del ricevitore deve essere https://".
Risultato<std::string> controllaIndirizzo(std::string_view indirizzo);

// The key without surrounding white space, when it has the customer key form; otherwise the
// error "chiave non valida: deve iniziare con qr_ ed essere quella fornita da Quorin".
Risultato<std::string> controllaChiave(std::string_view chiave);

// What a client is made with besides address and key. The defaults are the program's own; tests
// shorten the limits and drive the clock of the send budget.
struct RegolazioniInvio {
  piattaforma::ImpostazioniHttp http;  // 30 s to connect, 10 s TLS, 30 s headers, 30 s overall
  std::function<std::chrono::steady_clock::time_point()> orologio;  // steady_clock when empty
  std::chrono::seconds budget{300};  // the send time budget of one upload pass
};

class clientInvio {
 public:
  clientInvio(clientInvio&&) noexcept;
  clientInvio& operator=(clientInvio&&) noexcept;
  ~clientInvio();

  const std::string& indirizzo() const { return indirizzo_; }
  const std::string& chiave() const { return chiave_; }

  // One exchange with the receiver: `metodo` to the address followed by `percorso`, with the
  // key and the program's headers; a body (already gzip-compressed JSON) when `corpo` is given.
  // An error only when the exchange itself failed (no connection, TLS, time-out).
  Risultato<RispostaRicevitore> richiesta(std::string_view metodo, std::string_view percorso,
                                          const std::string* corpo);
  // The same with further headers after the program's own (If-None-Match, say).
  Risultato<RispostaRicevitore> richiesta(
      std::string_view metodo, std::string_view percorso, const std::string* corpo,
      const std::vector<std::pair<std::string, std::string>>& altre);

  // GET of `percorso` whose 200 body goes to `ricevi` piece by piece (see
  // ClientHttp::scarica), with the key and headers of `richiesta`, through a transport of its own
  // whose overall limit is `limite` instead of the client's. The status comes back with an empty
  // body for 200, the start of the body otherwise. Errors: a failed exchange, or a 200 body cut
  // short or late.
  Risultato<RispostaRicevitore> scarica(std::string_view percorso,
                                        const std::function<bool(std::string_view)>& ricevi,
                                        std::chrono::milliseconds limite);

  // GET /v1/verifica. Errors: `ErroreChiave` for 401 and 403, plain errors for other statuses
  // and for a receiver that cannot be reached.
  Risultato<statoVerifica> verifica();

  // Uploads the queue of `cartellaDati` oldest first, within the 300-second budget. The counts
  // reached so far always come back, with the error that stopped the pass if any
  // (`ErroreInAttesa` for 202, `ErroreChiave` for 401/403).
  EsitoInvio inviaCoda(const std::string& cartellaDati);

 private:
  friend Risultato<clientInvio> nuovoClientInvio(std::string_view, std::string_view,
                                                 RegolazioniInvio);
  clientInvio(std::string indirizzo, std::string chiave,
              std::unique_ptr<piattaforma::ClientHttp> http, RegolazioniInvio regolazioni);
  std::chrono::steady_clock::time_point ora() const;
  std::string indirizzo_;
  std::string chiave_;
  std::unique_ptr<piattaforma::ClientHttp> http_;
  RegolazioniInvio regolazioni_;
};

// Checks address then key (the first error is returned unchanged) and builds the client.
Risultato<clientInvio> nuovoClientInvio(std::string_view indirizzo, std::string_view chiave);
Risultato<clientInvio> nuovoClientInvio(std::string_view indirizzo, std::string_view chiave,
                                        RegolazioniInvio regolazioni);

// The error `verifica` gives for an answer other than 200: `ErroreChiave` with "chiave non
// riconosciuta dal ricevitore" for 401; for 403 "chiave disattivata: contattare Quorin Office", or
// the expiry message when the reason holds "scadut"; "il ricevitore ha risposto %d %s" otherwise.
Errore erroreRisposta(int stato, std::string_view corpo);

// The error `verifica` gives for an exchange that failed: "ricevitore non raggiungibile: %s" with
// the short text of `descriviErroreRete`, the cause attached.
Errore erroreNonRaggiungibile(const Errore& causa);

// A short text for a failed exchange: "tempo scaduto" for any time-out, else the cause without
// the method and URL the HTTP client puts in front, else the error's own text.
std::string descriviErroreRete(const Errore& errore);

}  // namespace lettore

#endif  // LETTORE_INVIO_CLIENT_H_
