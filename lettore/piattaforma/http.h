// The HTTP(S) transport of the platform layer: one exchange at a time, limits of time and size,
// no redirects, and the proxy chosen in `scegliProxy` (the run's option, the configuration, the
// environment, the machine's default). http_posix.cpp implements it over libcurl,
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

// Where the proxy of a request comes from, in the order of precedence.
enum class FonteProxy { nessuna, opzione, configurazione, ambiente, macchina };

// The machine's default proxy as the system keeps it (Windows: WinHTTP's default configuration,
// set with `netsh winhttp set proxy`): the proxy list and the bypass list, verbatim.
struct ProxyMacchina {
  std::string proxy;
  std::string eccezioni;
};

// The system's default proxy; always empty outside Windows.
std::optional<ProxyMacchina> proxyMacchina();

// The value that names "no proxy at all" in the option and the configuration.
inline constexpr std::string_view kProxyDiretto = "diretto";

struct ImpostazioniHttp {
  std::chrono::milliseconds connessione{30000};  // TCP connection (to the proxy when there is one)
  std::chrono::milliseconds handshake{10000};    // TLS handshake
  // Waiting for the response headers once the request is written; none when absent.
  std::optional<std::chrono::milliseconds> intestazioni{std::chrono::milliseconds(30000)};
  std::chrono::milliseconds totale{30000};  // the whole exchange, to the end of the body
  // Where the proxy variables are read; the process environment unless a test replaces it.
  std::function<std::string(const char*)> ambiente;
  // The proxy named by the run's option or by the configuration: "diretto" or
  // "http://[utente:password@]host:porta"; empty when neither names one. `fonteProxy` tells which
  // (opzione or configurazione), for messages and the status report.
  std::string proxy;
  FonteProxy fonteProxy = FonteProxy::nessuna;
  // The machine's default proxy; `proxyMacchina` unless a test replaces it.
  std::function<std::optional<ProxyMacchina>()> macchina;

  // The option's value when not empty, else the configuration's.
  void impostaProxy(const std::string& opzione, const std::string& configurazione) {
    proxy = !opzione.empty() ? opzione : configurazione;
    fonteProxy = !opzione.empty()         ? FonteProxy::opzione
                 : !configurazione.empty() ? FonteProxy::configurazione
                                           : FonteProxy::nessuna;
  }
};

struct RispostaHttp {
  int stato = 0;
  std::string motivo;  // the reason phrase of the status line, as received
  std::string corpo;   // at most kCorpoMassimo bytes
  // The body went on past kCorpoMassimo bytes (what is beyond was not read).
  bool troncato = false;
  // The ETag header as received, without surrounding blanks; empty when there is none.
  std::string etag;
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

  // One GET whose 200 body is handed to `ricevi` piece by piece as it arrives, never held in
  // memory, with no size limit of its own; `ricevi` returning false stops the transfer at once
  // and the answer comes back as it stands. Any other status is returned like `scambia` returns
  // it (its body in `corpo`, at most kCorpoMassimo bytes). Unlike `scambia`, a 200 body that
  // ends in a failed read or a time-out is an error: a download is whole or it failed. The
  // limits are those of the settings (`totale` for the whole body). Errors as for `scambia`.
  virtual Risultato<RispostaHttp> scarica(
      const std::string& url, const std::vector<std::pair<std::string, std::string>>& intestazioni,
      const std::function<bool(std::string_view)>& ricevi) = 0;
};

// The cause of every time-out of the transport: always the same error, so that callers recognise
// it through any wrapping (`eTempoScaduto`) without relying on wording.
const Errore& tempoScaduto();
bool eTempoScaduto(const Errore& errore);

// The cause of a proxy that answered 407: it wants a user and password (`inviate` false), or it
// refused the ones sent.
Errore proxyNonAutorizzato(bool inviate);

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

// A proxy to connect through. `utente` and `password` are decoded (no "%XX" left).
struct Proxy {
  std::string schema = "http";
  std::string host;   // without brackets for IPv6
  std::string porta;  // digits; empty: the scheme's usual one
  std::string utente;
  std::string password;

  // "schema://host:porta" without user information, the form the transports take.
  std::string indirizzo() const;
  // The address as shown to people: user information with the password as "***".
  std::string mostrato() const;
};

// The option's or configuration's value: "diretto" (an empty proxy: no proxy at all) or
// "http://[utente:password@]host:porta" with an optional trailing "/". Errors say what is wrong
// and never repeat the value, which may hold a password.
Risultato<std::optional<Proxy>> leggiProxy(std::string_view valore);

// `impostazioni.proxy` read with `leggiProxy`; its error names the option ("--proxy non valido:
// ...") or the key ("invio.proxy non valido: ...") by `fonteProxy`.
Risultato<std::optional<Proxy>> proxyImpostato(const ImpostazioniHttp& impostazioni);

// A proxy as the environment or the system writes it: "host:porta", with or without a scheme
// and user information. Empty when no host can be read.
std::optional<Proxy> proxyLibero(std::string_view valore);

// Whether WinHTTP's bypass list (entries separated by ";" or blanks, "*" as a wildcard, "<local>"
// for names without a dot) names `host`.
bool inEccezioni(std::string_view host, std::string_view eccezioni);

// The proxy among those of a WinHTTP proxy list ("host:porta", or "http=h:p;https=h2:p2") that
// serves `schema`.
std::string proxyPerSchema(std::string_view elenco, std::string_view schema);

struct SceltaProxy {
  FonteProxy fonte = FonteProxy::nessuna;  // nessuna: nothing in play, a direct connection
  std::optional<Proxy> proxy;             // empty: direct ("diretto", loopback, bypass, none)

  // "diretto" or the address with the password hidden, then the source in parentheses, as the
  // status report shows it; empty when nothing is in play.
  std::string descrizione() const;
};

// The proxy for a request to `url`, first match wins: the run's option or the configuration
// ("diretto" means direct and stops the search), the environment (`proxyPer`), the machine's
// default proxy with its bypass list. A local host is always reached directly; only "diretto" is
// then still reported as in play. Errors: a malformed option or configuration value, named as
// "--proxy" or "invio.proxy".
Risultato<SceltaProxy> scegliProxy(const Url& url, const ImpostazioniHttp& impostazioni);

}  // namespace lettore::piattaforma

#endif  // LETTORE_HTTP_H_
