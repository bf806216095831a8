// TCP sockets for the test support only (the test receiver and proxy): the program itself speaks
// HTTP through http.h. tcp_posix.cpp and tcp_windows.cpp implement it side by side.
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
#include "lettore/base/piattaforma.h"

namespace lettore::piattaforma {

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
