// A receiver for tests: a real HTTP/1.1 server on loopback, in the test process, so the same
// tests run against libcurl on Linux and against WinHTTP under Wine. Each test scripts its
// answers per path (status, body, delay, redirect headers, a connection closed part-way) and reads
// back what arrived: method, path, headers in the order received, body, and the TCP connection
// each request came on. Connections are kept alive between requests, as a real server does.
//
// Usage:
//   auto r = prova::Ricevitore::avvia();                // nullptr only if no socket
//   r->risposta("/v1/verifica", {.stato = 200, .corpo = R"({"stato":"in_attesa"})"});
//   auto c = nuovoClientInvio(r->indirizzo(), chiave);
//   ...
//   EXPECT_EQ(r->richieste().at(0).percorso, "/v1/verifica");
//
// It also serves as a proxy target: a CONNECT request is recorded with the authority as its path
// and answered by the script of that path (by default 502), then the connection is closed. With
// `credenzialiProxy` it first asks for Basic authentication as a real proxy does: a CONNECT
// without the right Proxy-Authorization gets 407 with Proxy-Authenticate, on a connection kept
// open for the next try or closed at once.
#ifndef LETTORE_PROVA_RICEVITORE_H_
#define LETTORE_PROVA_RICEVITORE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lettore/piattaforma/tcp.h"
#include "lettore/prova/server_prova.h"

namespace lettore::prova {

struct RichiestaRicevuta {
  std::string metodo;
  std::string percorso;  // the request target as sent
  std::vector<std::pair<std::string, std::string>> intestazioni;
  std::string corpo;
  int connessione = 0;  // 1 for the first TCP connection the receiver accepted, and so on

  // The value of the first header of that name (any case), or std::nullopt.
  std::optional<std::string> intestazione(std::string_view nome) const;
};

struct RispostaFinta {
  int stato = 200;
  std::string corpo{};
  // Extra headers (Location for a redirect, say); Content-Length is always written.
  std::vector<std::pair<std::string, std::string>> intestazioni{};
  std::optional<std::string> motivo{};  // the reason phrase; the usual one when absent
  std::chrono::milliseconds ritardo{0};  // waited before answering
  // Only this many bytes of the whole answer are written, then the connection is closed
  // (0: closed without any answer).
  std::optional<std::size_t> chiudiDopo{};
};

class Ricevitore {
 public:
  using Gestore = std::function<RispostaFinta(const RichiestaRicevuta&)>;

  // Listens on `host` (a numeric loopback address) at any free port. nullptr when it cannot.
  static std::unique_ptr<Ricevitore> avvia(const std::string& host = "127.0.0.1",
                                           std::uint16_t porta = 0);
  ~Ricevitore();
  Ricevitore(const Ricevitore&) = delete;
  Ricevitore& operator=(const Ricevitore&) = delete;

  std::uint16_t porta() const { return porta_; }
  // "http://host:porta", the form the receiver client accepts.
  std::string indirizzo() const;

  // Every request to `percorso` gets this answer.
  void risposta(const std::string& percorso, RispostaFinta r);
  // Requests to `percorso` get these answers in turn; the last one repeats.
  void sequenza(const std::string& percorso, std::vector<RispostaFinta> r);
  // Decides every answer itself (runs on the receiver's threads); replaces the scripts.
  void gestore(Gestore g);

  // From now on a CONNECT needs "Proxy-Authorization: Basic" with `utente`:`password`; without
  // it the answer is 407 (the script is not consulted), after which the connection is closed
  // when `chiudiDopo407`, else kept for the next request.
  void credenzialiProxy(std::string utente, std::string password, bool chiudiDopo407);

  std::vector<RichiestaRicevuta> richieste() const;
  int connessioni() const { return server_->connessioni(); }

  // Stops listening and closes every connection; the destructor does it too.
  void ferma();

 private:
  Ricevitore() = default;
  void servi(piattaforma::SocketTcp socket, int numero, const std::atomic<bool>& fermo);
  RispostaFinta decidi(const RichiestaRicevuta& r);

  std::string host_;
  std::uint16_t porta_ = 0;
  std::unique_ptr<ServerProva> server_;

  mutable std::mutex mutex_;  // guards everything below
  std::vector<RichiestaRicevuta> richieste_;
  std::map<std::string, std::vector<RispostaFinta>> script_;
  std::map<std::string, std::size_t> usate_;
  Gestore gestore_;
  std::optional<std::string> autorizzazioneProxy_;  // the whole expected header value
  bool chiudiDopo407_ = false;
};

// The usual reason phrase of a status code ("OK", "Created", ...), or "".
std::string motivoUsuale(int stato);

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_RICEVITORE_H_
