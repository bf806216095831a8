// The HTTP(S) transport of the platform layer: one exchange at a time, limits of time and size,
// proxy only from the environment, no redirects. http_posix.cpp implements it over libcurl,
// http_windows.cpp over WinHTTP; http.cpp holds what both share (addresses, proxy choice, the
// time-out error).
//
// A `ClientHttp` belongs to one flow; it keeps its connections open between exchanges and reuses
// them for the same host.
#ifndef LETTORE_HTTP_H_
#define LETTORE_HTTP_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

// Response bodies are read to this many bytes at most; the rest is never read.
inline constexpr std::size_t kCorpoMassimo = 65536;

struct ImpostazioniHttp {
  std::chrono::milliseconds connessione{30000};  // TCP connection (to the proxy when there is one)
  std::chrono::milliseconds handshake{10000};    // TLS handshake
  // Waiting for the response headers once the request is written; none when absent.
  std::optional<std::chrono::milliseconds> intestazioni{std::chrono::milliseconds(30000)};
  std::chrono::milliseconds totale{30000};  // the whole exchange, to the end of the body
  // Where the proxy variables are read; the process environment unless a test replaces it.
  std::function<std::string(const char*)> ambiente;
};

struct RispostaHttp {
  int stato = 0;
  std::string motivo;  // the reason phrase of the status line, as received
  std::string corpo;   // at most kCorpoMassimo bytes
};

class ClientHttp {
 public:
  // The platform's client with these settings.
  static std::unique_ptr<ClientHttp> crea(ImpostazioniHttp impostazioni);

  virtual ~ClientHttp() = default;

  // One exchange. `intestazioni` are sent as given (name, value) and nothing else of our own
  // except what HTTP itself needs (Host, Content-Length). The body, when given, is sent with its
  // length known. A 3xx answer is returned like any other. Once the headers have arrived the
  // exchange succeeds: a body cut short by the peer, a failed read or a time-out while reading it
  // leaves what was read. Errors: "METODO URL: causa", with `tempoScaduto()` as the cause of any
  // time-out.
  virtual Risultato<RispostaHttp> scambia(std::string_view metodo, const std::string& url,
                                          const std::vector<std::pair<std::string, std::string>>&
                                              intestazioni,
                                          const std::string* corpo) = 0;
};

// The cause of every time-out of the transport: always the same error, so that callers recognise
// it through any wrapping (`eTempoScaduto`) without relying on wording.
const Errore& tempoScaduto();
bool eTempoScaduto(const Errore& errore);

// The error of a failed exchange: "METODO URL: " in front of the cause.
Errore erroreScambio(std::string_view metodo, std::string_view url, const Errore& causa);
// The cause inside the first error of the chain made by `erroreScambio`, or nullptr.
const Errore* causaScambio(const Errore& errore);

// An absolute URL split into its parts, without decoding anything.
struct Url {
  std::string schema;     // as written
  bool utente = false;    // user information present ("user@")
  std::string host;       // without brackets for IPv6
  std::string porta;      // digits, or empty
  std::string percorso;   // from the first "/" after the host, up to "?" or "#"
  bool query = false;     // "?" present
  bool frammento = false; // "#" present
};

// Empty when the text is no absolute URL with a host: no "scheme://", an empty host, a bad port,
// a bad bracketed address, or a control character or space anywhere.
std::optional<Url> scomponiUrl(std::string_view testo);

// "localhost", or an IPv4 address in 127.0.0.0/8, or ::1 (also written as an IPv4-mapped
// loopback address); `host` without brackets.
bool hostLocale(std::string_view host);

// The proxy for a request to `url`: HTTPS_PROXY / https_proxy for https, HTTP_PROXY / http_proxy
// for http (upper case first), unless the host is local or listed in NO_PROXY / no_proxy
// ("*" for all; entries match the host itself or, as domains, any name under them). Empty for
// a direct connection. Only `ambiente` is consulted (the process environment when empty).
std::string proxyPer(const Url& url, const std::function<std::string(const char*)>& ambiente);

}  // namespace lettore::piattaforma

#endif  // LETTORE_HTTP_H_
