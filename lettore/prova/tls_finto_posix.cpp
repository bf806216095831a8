#include "lettore/prova/tls_finto_posix.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "lettore/piattaforma/processo.h"
#include "lettore/prova/snmpsim_posix.h"

namespace lettore::prova {

namespace tls_finto {

using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;

// No connection of a test is served longer than this.
constexpr auto kDurataMassima = 20s;
constexpr auto kPassoTls = 50ms;

int versione(VersioneTls v) {
  switch (v) {
    case VersioneTls::v11:
      return TLS1_1_VERSION;
    case VersioneTls::v12:
      return TLS1_2_VERSION;
    case VersioneTls::v13:
      return TLS1_3_VERSION;
  }
  return TLS1_2_VERSION;
}

// A server hello for TLS 1.2 (ECDHE-RSA-AES128-GCM-SHA256, no session, no extensions) and a
// Certificate message whose one certificate is 64 bytes that are no DER at all, in one record.
std::string certificatoGuasto() {
  std::string hello = "\x03\x03" + std::string(32, '\x42') + std::string("\x00\xc0\x2f\x00", 4);
  std::string certificato = std::string("\x00\x00\x43\x00\x00\x40", 6) + std::string(64, '\x5a');
  auto messaggio = [](char tipo, const std::string& corpo) {
    return std::string(1, tipo) + '\0' + static_cast<char>(corpo.size() >> 8) +
           static_cast<char>(corpo.size() & 0xff) + corpo;
  };
  const std::string handshake = messaggio('\x02', hello) + messaggio('\x0b', certificato);
  return std::string("\x16\x03\x03", 3) + static_cast<char>(handshake.size() >> 8) +
         static_cast<char>(handshake.size() & 0xff) + handshake;
}

// The request is whole: its head and the body its Content-Length announces.
bool richiestaIntera(const std::string& dati) {
  const auto fine = dati.find("\r\n\r\n");
  if (fine == std::string::npos) return false;
  std::string testa = dati.substr(0, fine);
  for (char& c : testa) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t corpo = 0;
  if (auto p = testa.find("content-length:"); p != std::string::npos)
    corpo = std::strtoul(testa.c_str() + p + 15, nullptr, 10);
  return dati.size() >= fine + 4 + corpo;
}

// One request to 127.0.0.1:porta and its whole answer (the fakes close after it).
std::string inoltra(std::uint16_t porta, const std::string& richiesta) {
  const auto scadenza = Orologio::now() + kDurataMassima;
  auto c = piattaforma::ConnessioneTcp::avvia("127.0.0.1", porta);
  if (!c) return "";
  if (auto ok = c->attendi(scadenza); !ok || !*ok) return "";
  if (!c->invia(richiesta, scadenza)) return "";
  std::string risposta;
  std::array<std::uint8_t, 16384> buffer{};
  for (;;) {
    auto n = c->ricevi(buffer, scadenza);
    if (!n || !*n || **n == 0) return risposta;
    risposta.append(reinterpret_cast<const char*>(buffer.data()), **n);
  }
}

}  // namespace tls_finto

using namespace tls_finto;

struct TlsFinto::Contesto {
  ~Contesto() { SSL_CTX_free(ctx); }
  SSL_CTX* ctx = nullptr;
};

std::unique_ptr<CertificatoProva> CertificatoProva::crea(std::string* motivo,
                                                         const std::string& chiave) {
  auto manca = [&](std::string testo) -> std::unique_ptr<CertificatoProva> {
    if (motivo != nullptr) *motivo = std::move(testo);
    return nullptr;
  };
  if (!programmaPresente("openssl")) return manca("openssl non installato");
  char modello[] = "/tmp/lettore-cert.XXXXXX";
  if (::mkdtemp(modello) == nullptr) return manca("cartella temporanea non creata");
  std::unique_ptr<CertificatoProva> c(new CertificatoProva());
  c->cartella_ = modello;
  c->certificato_ = c->cartella_ + "/cert.pem";
  c->chiave_ = c->cartella_ + "/chiave.pem";
  std::vector<std::string> argomenti = {"req", "-x509", "-newkey", chiave};
  if (chiave == "ec") argomenti.insert(argomenti.end(), {"-pkeyopt", "ec_paramgen_curve:P-256"});
  argomenti.insert(argomenti.end(), {"-nodes", "-keyout", c->chiave_, "-out", c->certificato_,
                                     "-days", "2", "-subj", "/CN=stampante-prova"});
  auto fatto = piattaforma::eseguiComando("openssl", argomenti);
  if (!fatto.riuscito()) return manca("openssl req non riuscito: " + fatto.uscita);
  auto impronta = piattaforma::eseguiComando(
      "sh", {"-c", "openssl x509 -in '" + c->certificato_ +
                       "' -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum"});
  if (!impronta.riuscito() || impronta.uscita.size() < 64)
    return manca("impronta non calcolata: " + impronta.uscita);
  c->impronta_ = impronta.uscita.substr(0, 64);
  return c;
}

CertificatoProva::~CertificatoProva() {
  std::error_code ec;
  if (!cartella_.empty()) std::filesystem::remove_all(cartella_, ec);
}

std::unique_ptr<TlsFinto> TlsFinto::avvia(const OpzioniTls& opzioni) {
  if (opzioni.certificato == nullptr) return nullptr;
  auto contesto = std::make_shared<Contesto>();
  contesto->ctx = SSL_CTX_new(TLS_server_method());
  if (contesto->ctx == nullptr) return nullptr;
  SSL_CTX* ctx = contesto->ctx;
  // TLS 1.1 needs the lowest security level in OpenSSL 3, or it is never offered.
  if (opzioni.minima == VersioneTls::v11) SSL_CTX_set_security_level(ctx, 0);
  if (SSL_CTX_set_min_proto_version(ctx, versione(opzioni.minima)) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, versione(opzioni.massima)) != 1 ||
      SSL_CTX_use_certificate_chain_file(ctx, opzioni.certificato->certificato().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, opzioni.certificato->chiave().c_str(), SSL_FILETYPE_PEM) !=
          1)
    return nullptr;
  std::unique_ptr<TlsFinto> f(new TlsFinto());
  f->opzioni_ = opzioni;
  f->contesto_ = std::move(contesto);
  f->server_ = ServerProva::avvia(
      [p = f.get()](piattaforma::SocketTcp s, int, const std::atomic<bool>& fermo) {
        p->servi(std::move(s), fermo);
      },
      opzioni.host, opzioni.porta);
  if (!f->server_) return nullptr;
  return f;
}

TlsFinto::~TlsFinto() { ferma(); }

void TlsFinto::servi(piattaforma::SocketTcp s, const std::atomic<bool>& fermo) {
  const auto fine = Orologio::now() + kDurataMassima;
  std::array<std::uint8_t, 16384> buffer{};
  // Bytes from the client, in short steps so that stopping is never held up; false once it closed,
  // failed, or the time is up.
  auto ricevi = [&](std::string& dati) {
    while (!fermo && Orologio::now() < fine) {
      auto n = s.ricevi(buffer, Orologio::now() + kPassoTls);
      if (!n || (*n && **n == 0)) return false;
      if (!*n) continue;
      dati.append(reinterpret_cast<const char*>(buffer.data()), **n);
      return true;
    }
    return false;
  };
  auto attendiChiusura = [&] {
    std::string scarto;
    while (ricevi(scarto)) scarto.clear();
  };

  std::string dati;
  if (!ricevi(dati)) return;
  if (dati[0] != '\x16') {
    ++chiaro_;
    if (!opzioni_.piano) return;
    while (!richiestaIntera(dati))
      if (!ricevi(dati)) return;
    (void)s.invia(inoltra(*opzioni_.piano, dati));
    return;
  }
  ++tls_;
  switch (opzioni_.modo) {
    case ModoTls::muto:
      attendiChiusura();
      return;
    case ModoTls::spazzatura:
      (void)s.invia(certificatoGuasto());
      attendiChiusura();
      return;
    case ModoTls::inoltra:
    case ModoTls::chiude:
      break;
  }

  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(contesto_->ctx), SSL_free);
  if (!ssl) return;
  BIO* entrata = BIO_new(BIO_s_mem());
  BIO* uscita = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(entrata, -1);
  SSL_set_bio(ssl.get(), entrata, uscita);
  SSL_set_accept_state(ssl.get());
  auto svuota = [&] {
    std::array<char, 16384> pezzo{};
    for (int n; (n = BIO_read(uscita, pezzo.data(), static_cast<int>(pezzo.size()))) > 0;)
      if (!s.invia(std::string_view(pezzo.data(), static_cast<std::size_t>(n)))) return false;
    return true;
  };
  auto nutri = [&] {
    dati.clear();
    if (!ricevi(dati)) return false;
    return BIO_write(entrata, dati.data(), static_cast<int>(dati.size())) ==
           static_cast<int>(dati.size());
  };
  BIO_write(entrata, dati.data(), static_cast<int>(dati.size()));
  for (;;) {
    const int rc = SSL_do_handshake(ssl.get());
    const int errore = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), rc);
    if (!svuota()) return;
    if (rc == 1) break;
    if (errore != SSL_ERROR_WANT_READ || !nutri()) {
      ERR_clear_error();
      // What the handshake sent last (an alert) is out; the client sees the close next.
      return;
    }
  }
  ++negoziazioni_;
  if (opzioni_.modo == ModoTls::chiude) return;

  std::string richiesta;
  while (!richiestaIntera(richiesta)) {
    const int n = SSL_read(ssl.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (n > 0) {
      richiesta.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
      continue;
    }
    if (SSL_get_error(ssl.get(), n) != SSL_ERROR_WANT_READ || !svuota() || !nutri()) {
      ERR_clear_error();
      return;
    }
  }
  const std::string risposta = inoltra(opzioni_.cifrato, richiesta);
  if (!risposta.empty() &&
      SSL_write(ssl.get(), risposta.data(), static_cast<int>(risposta.size())) <= 0) {
    ERR_clear_error();
    return;
  }
  SSL_shutdown(ssl.get());
  (void)svuota();
  ERR_clear_error();
}

}  // namespace lettore::prova
