// A printer's TLS side for tests, in front of plain fake servers (lettore/prova/ipp_finto.h), as a
// printer's TLS stack stands in front of its IPP server: on a loopback address and port, in the
// test process, with OpenSSL on the server side. Each connection whose first byte opens a TLS
// handshake is served as `modo` says; any other is passed to the `piano` port (a fake that
// answers 426, say), or closed at once when there is none (a port that speaks only TLS).
// One request per connection, as the reading sends.
//
// Usage:
//   auto cert = prova::CertificatoProva::crea(&motivo);           // openssl req, self-signed
//   auto richiede = prova::IppFinto::avvia(... 426 ...), stampante = prova::IppFinto::avvia(...);
//   auto tls = prova::TlsFinto::avvia({.certificato = *cert, .cifrato = stampante->porta(),
//                                      .piano = richiede->porta()});
//   auto s = ipp::leggiStampante("127.0.0.1", tls->porta());       // 426, then over TLS
#ifndef LETTORE_PROVA_TLS_FINTO_POSIX_H_
#define LETTORE_PROVA_TLS_FINTO_POSIX_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lettore/piattaforma/tcp.h"
#include "lettore/prova/server_prova.h"

namespace lettore::prova {

// A self-signed certificate made by the openssl command in a temporary folder of its own, removed
// on destruction, with its fingerprint as the openssl command works it out (SHA-256 of the
// public key's DER), not as the program does.
class CertificatoProva {
 public:
  // nullptr, with the reason, when the openssl command is missing or fails. `chiave` is an
  // openssl req -newkey argument ("rsa:2048", "ec").
  static std::unique_ptr<CertificatoProva> crea(std::string* motivo = nullptr,
                                                const std::string& chiave = "ec");
  ~CertificatoProva();
  CertificatoProva(const CertificatoProva&) = delete;
  CertificatoProva& operator=(const CertificatoProva&) = delete;

  const std::string& certificato() const { return certificato_; }  // PEM file
  const std::string& chiave() const { return chiave_; }            // PEM file
  const std::string& impronta() const { return impronta_; }        // 64 lowercase hex digits

 private:
  CertificatoProva() = default;
  std::string cartella_, certificato_, chiave_, impronta_;
};

enum class ModoTls {
  inoltra,     // the handshake, then the request to `cifrato` and its answer back
  muto,        // takes the hello and never answers
  spazzatura,  // answers the hello with a server hello and a Certificate message of raw bytes
  chiude,      // completes the handshake, then closes the connection
};

enum class VersioneTls { v11, v12, v13 };

struct OpzioniTls {
  const CertificatoProva* certificato = nullptr;
  ModoTls modo = ModoTls::inoltra;
  std::uint16_t cifrato = 0;                // plain port of 127.0.0.1 behind TLS
  std::optional<std::uint16_t> piano = {};  // plain port of 127.0.0.1 for other connections
  VersioneTls minima = VersioneTls::v12, massima = VersioneTls::v13;
  std::string host = "127.0.0.1";
  std::uint16_t porta = 0;  // 0: any free port
};

class TlsFinto {
 public:
  // nullptr when it cannot listen or load the certificate.
  static std::unique_ptr<TlsFinto> avvia(const OpzioniTls& opzioni);
  ~TlsFinto();
  TlsFinto(const TlsFinto&) = delete;
  TlsFinto& operator=(const TlsFinto&) = delete;

  std::uint16_t porta() const { return server_->porta(); }
  int connessioniTls() const { return tls_.load(); }
  int connessioniInChiaro() const { return chiaro_.load(); }
  // Handshakes completed.
  int negoziazioni() const { return negoziazioni_.load(); }
  void ferma() { server_->ferma(); }

 private:
  struct Contesto;
  TlsFinto() = default;
  void servi(piattaforma::SocketTcp s, const std::atomic<bool>& fermo);

  OpzioniTls opzioni_;
  std::shared_ptr<Contesto> contesto_;
  std::atomic<int> tls_{0}, chiaro_{0}, negoziazioni_{0};
  std::unique_ptr<ServerProva> server_;  // last: stopped first
};

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_TLS_FINTO_POSIX_H_
