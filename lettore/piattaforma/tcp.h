// TCP sockets: the client connection the IPP reading speaks over, and the listening side the test
// support (test receiver, proxy, fake IPP server) serves with. The receiver client speaks HTTPS
// through http.h instead. tcp_posix.cpp and tcp_windows.cpp implement it side by side.
#ifndef LETTORE_TCP_H_
#define LETTORE_TCP_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "lettore/base/errore.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

// A client connection to one peer, non-blocking underneath: every wait has a deadline, so a peer
// that stalls or drips bytes cannot hold the caller past it. Move-only; closes on destruction.
//
// Many may be started at once and checked later (the scan starts one per address beside its SNMP
// probe): starting costs one system call, and nothing waits until `attendi`.
class ConnessioneTcp {
 public:
  // Starts a connection to a numeric IPv4/IPv6 address without waiting for it.
  static Risultato<ConnessioneTcp> avvia(const std::string& ip, std::uint16_t porta);
  // Waits until `scadenza` for the connection: true once established, false when the deadline
  // passed first, an error when it was refused or is unreachable.
  Risultato<bool> attendi(std::chrono::steady_clock::time_point scadenza);
  // Sends every byte by `scadenza`, or an error (a deadline that passes is one).
  Esito invia(std::string_view dati, std::chrono::steady_clock::time_point scadenza);
  // Waits until `scadenza` for bytes: the number read (0: the peer closed its side), std::nullopt
  // when the deadline passed first, or an error.
  Risultato<std::optional<std::size_t>> ricevi(std::span<std::uint8_t> buffer,
                                               std::chrono::steady_clock::time_point scadenza);
  void chiudi() { s_.chiudi(); }

 private:
  ConnessioneTcp(SocketPosseduto s, std::string destinazione, int erroreAvvio)
      : s_(std::move(s)), destinazione_(std::move(destinazione)), erroreAvvio_(erroreAvvio) {}
  SocketPosseduto s_;
  std::string destinazione_;  // "ip:porta", for error messages
  // A refusal the system reported at once (loopback does): `attendi` reports it, as it would have
  // reported it a moment later.
  int erroreAvvio_ = 0;
};

// One accepted connection. Move-only; closes on destruction.
class SocketTcp {
 public:
  // Waits until `scadenza` for bytes. The number read (0: the peer closed its side), std::nullopt
  // when the deadline passed first, or an error.
  Risultato<std::optional<std::size_t>> ricevi(std::span<std::uint8_t> buffer,
                                               std::chrono::steady_clock::time_point scadenza);
  // Sends every byte (blocking).
  Esito invia(std::string_view dati);
  void chiudi() { s_.chiudi(); }

 private:
  friend class AscoltoTcp;
  explicit SocketTcp(SocketPosseduto s) : s_(std::move(s)) {}
  SocketPosseduto s_;
};

// A listening socket on a numeric local address. Move-only; closes on destruction.
class AscoltoTcp {
 public:
  // Binds to `host` and `porta` (0: any free port) and listens.
  static Risultato<AscoltoTcp> apri(const std::string& host, std::uint16_t porta);

  std::uint16_t porta() const { return porta_; }
  // Waits until `scadenza` for a connection; std::nullopt when none came.
  Risultato<std::optional<SocketTcp>> accetta(std::chrono::steady_clock::time_point scadenza);
  void chiudi() { s_.chiudi(); }

 private:
  AscoltoTcp(SocketPosseduto s, std::uint16_t porta) : s_(std::move(s)), porta_(porta) {}
  SocketPosseduto s_;
  std::uint16_t porta_ = 0;
};

}  // namespace lettore::piattaforma

#endif  // LETTORE_TCP_H_
