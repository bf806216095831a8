// OpenSSL's libssl over memory BIOs: the library never touches the socket. Every byte it wants to
// send is taken from its outgoing BIO and sent through ConnessioneTcp::invia, every byte it needs
// is read through ConnessioneTcp::ricevi into its incoming BIO, so each wait is the TCP
// connection's own, with the caller's deadline, and the Windows side (Schannel) has the same shape.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "lettore/piattaforma/cifratura.h"
#include "lettore/piattaforma/tls.h"

namespace lettore::piattaforma {

namespace {

using Orologio = std::chrono::steady_clock;

// A TLS record is at most 16 KiB of payload plus its overhead: one read of the socket feeds the
// library at most about one record, so nothing waits unread in our memory.
constexpr std::size_t kPezzoTls = 16 * 1024 + 512;

struct LiberaCtx {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct LiberaX509 {
  void operator()(X509* x) const { X509_free(x); }
};
struct LiberaMemoria {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// One context for the whole process (SSL_new on it is thread-safe): it loads no authority and
// holds no certificate of ours, so building it once spares every reading the cost.
SSL_CTX* contestoTls() {
  static const std::unique_ptr<SSL_CTX, LiberaCtx> ctx = [] {
    std::unique_ptr<SSL_CTX, LiberaCtx> c(SSL_CTX_new(TLS_client_method()));
    if (!c) return c;
    // Older versions are not read at all: the printer that offers only those is refused.
    SSL_CTX_set_min_proto_version(c.get(), TLS1_2_VERSION);
    // Self-signed certificates that name no address: the fingerprint identifies the printer.
    SSL_CTX_set_verify(c.get(), SSL_VERIFY_NONE, nullptr);
    // Nothing identifies the peer but its key, so refusing a printer whose TLS stack predates
    // secure renegotiation would protect nothing; its connection is never renegotiated by us.
    SSL_CTX_set_options(c.get(), SSL_OP_LEGACY_SERVER_CONNECT);
    // One connection per request: a session kept for later would never be used.
    SSL_CTX_set_session_cache_mode(c.get(), SSL_SESS_CACHE_OFF);
    return c;
  }();
  return ctx.get();
}

// The library's reason for the last failure (its own fixed text, never the peer's), and the queue
// emptied so that the next connection on this thread starts clean.
std::string motivoTls(std::string_view ripiego) {
  std::string r;
  for (unsigned long e; (e = ERR_get_error()) != 0;) {
    if (!r.empty()) continue;  // the first is the cause; the rest only repeat it further up
    const char* motivo = ERR_reason_error_string(e);
    r = motivo != nullptr ? motivo : fmt::format("errore OpenSSL {:x}", e);
    // The DER parser's reasons ("too long", "wrong tag") say nothing without where they came from.
    if (ERR_GET_LIB(e) == ERR_LIB_ASN1 || ERR_GET_LIB(e) == ERR_LIB_X509)
      r = "certificato della stampante illeggibile (" + r + ")";
  }
  return r.empty() ? std::string(ripiego) : r;
}

}  // namespace

struct ConnessioneTls::Stato {
  struct LiberaSsl {
    void operator()(SSL* s) const { SSL_free(s); }
  };

  explicit Stato(ConnessioneTcp c) : tcp(std::move(c)) {}

  // What the library wrote to its outgoing BIO, sent.
  Esito svuota(Orologio::time_point scadenza) {
    std::array<char, kPezzoTls> pezzo{};
    for (;;) {
      const int n = BIO_read(uscita, pezzo.data(), static_cast<int>(pezzo.size()));
      if (n <= 0) return {};
      const std::string_view dati(pezzo.data(), static_cast<std::size_t>(n));
      if (auto inviati = tcp.invia(dati, scadenza); !inviati) return inviati;
    }
  }

  // Bytes from the socket into the incoming BIO: how many (0: the peer closed), nullopt at the
  // deadline.
  Risultato<std::optional<std::size_t>> riempi(Orologio::time_point scadenza) {
    std::array<std::uint8_t, kPezzoTls> pezzo{};
    auto n = tcp.ricevi(pezzo, scadenza);
    if (!n || !*n || **n == 0) return n;
    if (BIO_write(entrata, pezzo.data(), static_cast<int>(**n)) != static_cast<int>(**n))
      return fallimento("TLS: memoria esaurita");
    return n;
  }

  ConnessioneTcp tcp;
  std::unique_ptr<SSL, LiberaSsl> ssl;
  BIO* entrata = nullptr;  // both owned by `ssl`
  BIO* uscita = nullptr;
  std::string impronta;
  bool chiusa = false;  // the peer ended the TLS stream (or its TCP side)
};

ConnessioneTls::ConnessioneTls(std::unique_ptr<Stato> s) : s_(std::move(s)) {}
ConnessioneTls::ConnessioneTls(ConnessioneTls&&) noexcept = default;
ConnessioneTls& ConnessioneTls::operator=(ConnessioneTls&&) noexcept = default;
ConnessioneTls::~ConnessioneTls() = default;

Risultato<ConnessioneTls> ConnessioneTls::apri(ConnessioneTcp tcp, Orologio::time_point scadenza) {
  ERR_clear_error();
  SSL_CTX* ctx = contestoTls();
  if (ctx == nullptr) return fallimento("TLS: " + motivoTls("contesto non creato"));
  auto s = std::make_unique<Stato>(std::move(tcp));
  s->ssl.reset(SSL_new(ctx));
  BIO* entrata = BIO_new(BIO_s_mem());
  BIO* uscita = BIO_new(BIO_s_mem());
  if (!s->ssl || entrata == nullptr || uscita == nullptr) {
    BIO_free(entrata);
    BIO_free(uscita);
    return fallimento("TLS: " + motivoTls("memoria esaurita"));
  }
  // An empty incoming BIO means "wait for the socket", not end of stream.
  BIO_set_mem_eof_return(entrata, -1);
  SSL_set_bio(s->ssl.get(), entrata, uscita);
  s->entrata = entrata;
  s->uscita = uscita;
  SSL_set_connect_state(s->ssl.get());

  for (;;) {
    const int rc = SSL_do_handshake(s->ssl.get());
    const int errore = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(s->ssl.get(), rc);
    // Whatever the library has to say goes out first: the hello, a finished message, an alert.
    if (auto inviati = s->svuota(scadenza); !inviati)
      return fallimento(Errore::avvolgi("negoziazione TLS: %w", inviati.error()));
    if (rc == 1) break;
    if (errore != SSL_ERROR_WANT_READ)
      return fallimento("negoziazione TLS: " + motivoTls("non riuscita"));
    auto letti = s->riempi(scadenza);
    if (!letti) return fallimento(Errore::avvolgi("negoziazione TLS: %w", letti.error()));
    if (!*letti) return fallimento("negoziazione TLS: tempo scaduto");
    if (**letti == 0) return fallimento("negoziazione TLS: la stampante ha chiuso la connessione");
  }

  std::unique_ptr<X509, LiberaX509> certificato(SSL_get1_peer_certificate(s->ssl.get()));
  if (!certificato) return fallimento("negoziazione TLS: la stampante non ha un certificato");
  unsigned char* der = nullptr;
  const int lunghezza = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificato.get()), &der);
  if (lunghezza <= 0) return fallimento("TLS: chiave pubblica della stampante illeggibile");
  std::unique_ptr<unsigned char, LiberaMemoria> guardia(der);
  auto h = cifratura::hash(cifratura::Hash::SHA256,
                           std::span<const std::uint8_t>(der, static_cast<std::size_t>(lunghezza)));
  if (!h) return fallimento(h.error());
  for (std::uint8_t b : *h) s->impronta += fmt::format("{:02x}", b);
  return ConnessioneTls(std::move(s));
}

Esito ConnessioneTls::invia(std::string_view dati, Orologio::time_point scadenza) {
  ERR_clear_error();
  while (!dati.empty()) {
    // A memory BIO takes everything: a write is never partial for want of room.
    const int n = SSL_write(s_->ssl.get(), dati.data(),
                            static_cast<int>(std::min<std::size_t>(dati.size(), 1 << 20)));
    if (n <= 0) return fallimento("invio TLS: " + motivoTls("non riuscito"));
    dati.remove_prefix(static_cast<std::size_t>(n));
    if (auto inviati = s_->svuota(scadenza); !inviati) return inviati;
  }
  return {};
}

Risultato<std::optional<std::size_t>> ConnessioneTls::ricevi(std::span<std::uint8_t> buffer,
                                                             Orologio::time_point scadenza) {
  if (s_->chiusa || buffer.empty()) return std::optional<std::size_t>(0);
  ERR_clear_error();
  for (;;) {
    const int n = SSL_read(s_->ssl.get(), buffer.data(),
                           static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 20)));
    if (n > 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
    const int errore = SSL_get_error(s_->ssl.get(), n);
    // A TLS 1.3 key update or the answer to one may be due.
    if (auto inviati = s_->svuota(scadenza); !inviati) return fallimento(inviati.error());
    if (errore == SSL_ERROR_ZERO_RETURN) {
      s_->chiusa = true;
      return std::optional<std::size_t>(0);
    }
    if (errore != SSL_ERROR_WANT_READ)
      return fallimento("ricezione TLS: " + motivoTls("non riuscita"));
    auto letti = s_->riempi(scadenza);
    if (!letti) return fallimento(letti.error());
    if (!*letti) return std::optional<std::size_t>();
    if (**letti == 0) {
      // Closed without close_notify: many printers do so after their answer. The HTTP layer
      // tells a complete answer from a cut one by its own framing.
      s_->chiusa = true;
      return std::optional<std::size_t>(0);
    }
  }
}

const std::string& ConnessioneTls::impronta() const { return s_->impronta; }

}  // namespace lettore::piattaforma
