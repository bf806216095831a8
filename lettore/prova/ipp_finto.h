// A fake IPP printer for tests: an HTTP/1.1 server on a loopback address and port of the test's
// choosing (127.0.0.x:631 for a scan, or any free port), in the test process, that answers each
// POST as the test's handler says — including what a real printer will not do: garbage, answers
// cut short, lengths past the end, a slow drip, an endless body, HTTP 426, chunked bodies.
// Portable (platform TCP), so it serves the Windows tests under Wine too.
//
// Usage:
//   auto server = prova::IppFinto::avvia([](const prova::RichiestaIpp& r) {
//     return prova::risposta(prova::stampanteFinta());   // a well-behaved printer
//   });
//   auto s = ipp::leggiStampante("127.0.0.1", server->porta());
//   EXPECT_EQ(server->richieste().at(0).percorso, "/ipp/print");
#ifndef LETTORE_PROVA_IPP_FINTO_H_
#define LETTORE_PROVA_IPP_FINTO_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lettore/ipp/messaggio.h"
#include "lettore/piattaforma/tcp.h"
#include "lettore/prova/server_prova.h"

namespace lettore::prova {

struct RichiestaIpp {
  std::string percorso;
  std::string corpo;
  std::optional<ipp::Messaggio> messaggio;  // the body decoded, when it decodes
  int connessione = 0;                      // 1 for the first connection accepted, and so on
};

struct RispostaIppFinta {
  int stato = 200;
  std::string corpo{};
  bool chunked = false;  // the body in chunks of `blocco` bytes instead of a Content-Length
  std::size_t blocco = 512;
  // The Content-Length written instead of the body's own (a lie, or a huge claim).
  std::optional<std::string> lunghezza{};
  // Between two bytes of the whole answer (a slow drip); 0: written at once.
  std::chrono::milliseconds goccia{0};
  // After the body, more body bytes without end (until the client goes away or the server stops).
  bool infinita = false;
  // Only this many bytes of the whole answer are written, then the connection is closed.
  std::optional<std::size_t> chiudiDopo{};
};

class IppFinto {
 public:
  using Gestore = std::function<RispostaIppFinta(const RichiestaIpp&)>;

  // Listens on `host` (numeric loopback) at `porta` (0: any free port). nullptr when it cannot.
  static std::unique_ptr<IppFinto> avvia(Gestore gestore, const std::string& host = "127.0.0.1",
                                         std::uint16_t porta = 0);
  ~IppFinto();
  IppFinto(const IppFinto&) = delete;
  IppFinto& operator=(const IppFinto&) = delete;

  std::uint16_t porta() const { return server_->porta(); }
  std::vector<RichiestaIpp> richieste() const;
  int connessioni() const { return server_->connessioni(); }
  void ferma();

 private:
  IppFinto() = default;
  void servi(piattaforma::SocketTcp s, int numero, const std::atomic<bool>& fermo);

  Gestore gestore_;
  std::unique_ptr<ServerProva> server_;
  mutable std::mutex mutex_;  // guards richieste_
  std::vector<RichiestaIpp> richieste_;
};

// The IPP answer `m` as a 200 application/ipp body.
RispostaIppFinta risposta(const ipp::Messaggio& m);
// An answer with only this status code (version 2.0 unless `versione11`).
ipp::Messaggio soloStato(std::uint16_t codice, bool versione11 = false);

// A colour printer's Get-Printer-Attributes answer: make and model, device id, state, counters
// with the collection, two supplies, one tray, and `allarmi` as printer-alert values with
// `descrizioniAllarmi` beside them.
ipp::Messaggio stampanteFinta(const std::vector<std::string>& allarmi = {},
                              const std::vector<std::string>& descrizioniAllarmi = {});

// Shorthands for building answers.
ipp::Valore testoIpp(std::string s, std::uint8_t tag = ipp::tag::Testo);
ipp::Valore interoIpp(std::int64_t n, std::uint8_t tag = ipp::tag::Intero);
void aggiungi(ipp::Messaggio& m, std::string nome, std::vector<ipp::Valore> valori,
              std::uint8_t gruppo = ipp::gruppo::Stampante);

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_IPP_FINTO_H_
