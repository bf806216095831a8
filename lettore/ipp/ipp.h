// Reading a printer over IPP (RFC 8010/8011), read only: Get-Printer-Attributes as an HTTP/1.1
// POST over the program's own TCP connection, plain or over TLS (the same code on both systems;
// TLS through lettore/piattaforma/tls.h).
//
// One exchange tries IPP 2.0 and, when the printer refuses the version
// (server-error-version-not-supported), 1.1 on the same path; the paths /ipp/print, /ipp and /
// in turn while the printer answers HTTP 404 or client-error-not-found. Each request (a retry and
// each path are requests of their own) ends within `Limiti::richiesta` whatever the printer does:
// a slow drip, an endless body or a length that claims more than the 1 MiB an answer may have.
//
// Plain IPP first. When the printer demands TLS (HTTP 426 Upgrade Required), or the port accepted
// but the exchange got no HTTP answer (closed, reset, or bytes that are not HTTP, as a TLS-only
// port sends), the whole exchange is made once more over TLS on the same port: a new connection per
// request that starts with TLS, printer-uri ipps://, each request within the same limit. A plain
// request that runs out of time is no reason to try TLS. A failure over TLS is an error
// `richiedeTls` recognises.
//
// The record built from the answer lives in lettore/lettura/lettura_ipp.h, which includes this.
#ifndef LETTORE_IPP_IPP_H_
#define LETTORE_IPP_IPP_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/ipp/messaggio.h"

namespace lettore::ipp {

inline constexpr std::uint16_t kPortaIpp = 631;

// What a reading asks for: only what the record uses.
const std::vector<std::string>& attributiLettura();

struct Limiti {
  std::chrono::milliseconds richiesta{5000};  // per request, from connecting to the answer's end
};

// The whole exchange for `attributi` with the printer at ip:porta: the successful answer (any
// status of the successful class), or an error (a refused connection, a deadline, a malformed
// answer, an HTTP or IPP error status, every path not found, a failed handshake). `impronta`, when
// given, receives the printer's certificate fingerprint when the answer came over TLS, and is left
// as it was otherwise.
Risultato<Messaggio> getPrinterAttributes(const std::string& ip, std::uint16_t porta,
                                          const std::vector<std::string>& attributi,
                                          const Limiti& limiti = {},
                                          std::string* impronta = nullptr);

// True when `e` (or an error it wraps) is the failure of an exchange that had to go over TLS: its
// message is "IPP su TLS non riuscito: <reason>".
bool richiedeTls(const Errore& e);

// Only printer-impressions-completed-col, for the colour split of an SNMP reading: its members
// monochrome and full-color. Both absent when the printer has no such collection.
struct BnColore {
  std::optional<std::int64_t> bn, colore;
};
Risultato<BnColore> leggiBnColore(const std::string& ip, std::uint16_t porta = kPortaIpp);

// The split from an answer (what `leggiBnColore` returns after the exchange).
BnColore bnColoreDa(const Messaggio& risposta);

}  // namespace lettore::ipp

#endif  // LETTORE_IPP_IPP_H_
