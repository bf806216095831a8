// The skeleton the test servers (the receiver, the fake IPP printer) share: a listening socket on
// a loopback address, a thread that accepts connections, and one thread per connection that runs
// the server's handler on it. Stopping ends the accepting, then waits for every handler: a
// handler's waits must watch `fermo` (LettoreHttp does) so that it returns soon after.
//
// Usage:
//   auto s = prova::ServerProva::avvia(
//       [](piattaforma::SocketTcp c, int numero, const std::atomic<bool>& fermo) { ... },
//       "127.0.0.1", 0);
//   connect to s->porta() ...; s->ferma();   // or let the destructor stop it
//
// The handler may capture its owner: the owner stops the skeleton before anything the handler
// uses is gone (as the first thing of its destructor, say).
#ifndef LETTORE_PROVA_SERVER_PROVA_H_
#define LETTORE_PROVA_SERVER_PROVA_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lettore/piattaforma/tcp.h"

namespace lettore::prova {

class ServerProva {
 public:
  // One accepted connection, numbered from 1 in the order accepted; `fermo` turns true when the
  // server stops.
  using Connessione =
      std::function<void(piattaforma::SocketTcp socket, int numero, const std::atomic<bool>& fermo)>;

  // Listens on `host` (a numeric loopback address) at `porta` (0: any free port) and starts
  // accepting. nullptr when it cannot listen there.
  static std::unique_ptr<ServerProva> avvia(Connessione gestore, const std::string& host,
                                            std::uint16_t porta);
  ~ServerProva();
  ServerProva(const ServerProva&) = delete;
  ServerProva& operator=(const ServerProva&) = delete;

  std::uint16_t porta() const { return porta_; }
  // Connections accepted so far.
  int connessioni() const { return connessioni_.load(); }
  // Stops accepting, waits for every handler and closes the listening socket. Once is enough;
  // later calls do nothing.
  void ferma();

 private:
  ServerProva() = default;
  void accogli();

  Connessione gestore_;
  std::uint16_t porta_ = 0;
  std::unique_ptr<piattaforma::AscoltoTcp> ascolto_;
  std::atomic<bool> fermo_{false};
  std::atomic<int> connessioni_{0};
  std::thread accoglienza_;
  std::mutex mutex_;  // guards servitori_
  std::vector<std::thread> servitori_;
};

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_SERVER_PROVA_H_
