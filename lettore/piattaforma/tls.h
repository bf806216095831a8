// TLS client over an established ConnessioneTcp, for printers that speak IPP only over TLS.
// Printers carry self-signed certificates that name no address: the certificate is checked against
// no authority and no name; the caller identifies the printer by its public key's fingerprint
// instead (trust on first use). TLS 1.2 or newer only. tls_posix.cpp (OpenSSL) and
// tls_windows.cpp (Schannel) implement it side by side, both over ConnessioneTcp's own calls, so
// every wait keeps the caller's deadline.
#ifndef LETTORE_TLS_H_
#define LETTORE_TLS_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lettore/base/errore.h"
#include "lettore/piattaforma/tcp.h"

namespace lettore::piattaforma {

class ConnessioneTls {
 public:
  // The handshake over `tcp` (already established), done by `scadenza`, or an error: the peer
  // offers only versions older than 1.2, closes, stalls past the deadline, or sends garbage.
  static Risultato<ConnessioneTls> apri(ConnessioneTcp tcp,
                                        std::chrono::steady_clock::time_point scadenza);
  ConnessioneTls(ConnessioneTls&&) noexcept;
  ConnessioneTls& operator=(ConnessioneTls&&) noexcept;
  ~ConnessioneTls();

  // As ConnessioneTcp's: every byte sent by `scadenza`; bytes read (0: the peer closed), nullopt
  // when the deadline passed first, or an error.
  Esito invia(std::string_view dati, std::chrono::steady_clock::time_point scadenza);
  Risultato<std::optional<std::size_t>> ricevi(std::span<std::uint8_t> buffer,
                                               std::chrono::steady_clock::time_point scadenza);

  // SHA-256 of the peer certificate's SubjectPublicKeyInfo (DER), as 64 lowercase hex digits.
  const std::string& impronta() const;

 private:
  struct Stato;
  explicit ConnessioneTls(std::unique_ptr<Stato> s);
  std::unique_ptr<Stato> s_;
};

}  // namespace lettore::piattaforma

#endif  // LETTORE_TLS_H_
