// The request side of HTTP/1.1 for the test servers (the receiver and the fake IPP printer): one
// reader per accepted connection reads each request's head, then the body its Content-Length
// announces, keeping what arrived beyond it for the next request on the same connection. Chunked
// request bodies are not read: neither our clients nor the tools the tests run send them.
//
// Waits in short steps so that a server that is stopping is not held up by a silent peer: every
// read gives up (std::nullopt) once `fermo` turns true, the peer closes, or the socket fails.
// A reader belongs to the one thread that serves its connection.
#ifndef LETTORE_PROVA_RICHIESTA_HTTP_H_
#define LETTORE_PROVA_RICHIESTA_HTTP_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lettore/piattaforma/tcp.h"

namespace lettore::prova {

using IntestazioniHttp = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `nome` (any case), or std::nullopt.
std::optional<std::string> intestazioneHttp(const IntestazioniHttp& intestazioni,
                                            std::string_view nome);

struct TestaHttp {
  std::string metodo;
  std::string percorso;  // the request target as sent
  // In the order received, each value without the spaces and tabs around it.
  IntestazioniHttp intestazioni;

  // Content-Length's digits as a number; 0 without the header.
  std::size_t lunghezzaCorpo() const;
};

class LettoreHttp {
 public:
  LettoreHttp(piattaforma::SocketTcp& socket, const std::atomic<bool>& fermo)
      : socket_(socket), fermo_(fermo) {}

  // The next request's head, up to and without the empty line; std::nullopt as above, or when the
  // request line lacks a method or a target.
  std::optional<TestaHttp> testa();
  // The next `lunghezza` bytes of the connection.
  std::optional<std::string> corpo(std::size_t lunghezza);

 private:
  bool leggiAlmeno(std::size_t quanti);

  piattaforma::SocketTcp& socket_;
  const std::atomic<bool>& fermo_;
  std::string dati_;  // received and not yet handed out
  std::array<std::uint8_t, 16384> buffer_{};
};

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_RICHIESTA_HTTP_H_
