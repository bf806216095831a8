// Schannel's TLS client under Wine. Hostile peers are in-process fakes on the platform's own
// listening socket: one that never answers the hello, one that closes, answers that are not a
// ServerHello, and a certificate that cannot be parsed. The real peers are started by
// scripts/tls-wine.sh on loopback: socat's OpenSSL servers (TLS 1.2 with an RSA and an EC
// certificate, TLS 1.3, TLS 1.1 only, one that ends after the handshake) and Python servers that
// cut the connection after it or send what is no TLS record. The script names their ports and the
// fingerprints openssl computes for the certificates in LETTORE_TLS_*; without them those tests
// are skipped (the Windows test run leaves out *Reale* for that script).
#include "lettore/piattaforma/tls.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>

#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/tcp.h"

namespace lettore::piattaforma {
namespace tls_windows_test {

using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

Risultato<ConnessioneTls> apriVerso(std::uint16_t porta, Orologio::time_point scadenza) {
  auto tcp = ConnessioneTcp::avvia("127.0.0.1", porta);
  if (!tcp) return fallimento(tcp.error());
  auto pronta = tcp->attendi(scadenza);
  if (!pronta) return fallimento(pronta.error());
  if (!*pronta) return fallimento("connessione non stabilita");
  return ConnessioneTls::apri(std::move(*tcp), scadenza);
}

// One connection served by `servi` on a thread, on a free port of 127.0.0.1.
class PeerFinto {
 public:
  explicit PeerFinto(std::function<void(SocketTcp&)> servi) {
    auto a = AscoltoTcp::apri("127.0.0.1", 0);
    EXPECT_TRUE(a) << a.error().messaggio();
    if (!a) return;
    porta_ = a->porta();
    filo_ = std::thread([a = std::move(*a), servi = std::move(servi)]() mutable {
      auto c = a.accetta(Orologio::now() + 30s);
      if (c && *c) servi(**c);
    });
  }
  ~PeerFinto() {
    if (filo_.joinable()) filo_.join();
  }
  std::uint16_t porta() const { return porta_; }

 private:
  std::uint16_t porta_ = 0;
  std::thread filo_;
};

// Reads what the client sends until it closes (or 30 s pass): the peer holds its side open.
void finoAllaChiusura(SocketTcp& s) {
  std::array<std::uint8_t, 4096> b{};
  const auto fine = Orologio::now() + 30s;
  while (Orologio::now() < fine) {
    auto n = s.ricevi(b, fine);
    if (!n || !*n || **n == 0) return;
  }
}

// The client's hello: the first bytes it sends.
void leggiHello(SocketTcp& s) {
  std::array<std::uint8_t, 4096> b{};
  (void)s.ricevi(b, Orologio::now() + 10s);
}

TEST(ConnessioneTlsWindows, PeerMutoFinisceAllaScadenza) {
  PeerFinto peer(finoAllaChiusura);
  const auto inizio = Orologio::now();
  auto c = apriVerso(peer.porta(), inizio + 1500ms);
  const auto durata = Orologio::now() - inizio;
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().messaggio(), "negoziazione TLS: tempo scaduto");
  EXPECT_GE(durata, 1400ms);
  EXPECT_LT(durata, 15s);
}

TEST(ConnessioneTlsWindows, PeerCheChiudeDuranteLaNegoziazione) {
  PeerFinto peer([](SocketTcp& s) {
    leggiHello(s);
    s.chiudi();
  });
  auto c = apriVerso(peer.porta(), Orologio::now() + 20s);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().messaggio(), "negoziazione TLS: la stampante ha chiuso la connessione");
}

// Answers that are no ServerHello, or a ServerHello with a certificate that cannot be parsed, each
// sent once the hello came, the connection then held open: each is refused at once, long before
// the deadline, never waited for; only a handshake message that announces megabytes is waited
// for, and the deadline ends it.
TEST(ConnessioneTlsWindows, RispostaCheNonEUnServerHello) {
  struct Caso {
    const char* nome;
    std::string risposta;
    const char* errore;  // nullptr: any error of the negotiation but the deadline
    bool chiude = false;
    std::chrono::milliseconds scadenza = 30s;
  };
  const std::string serverHelloAssurdo =
      std::string("\x16\x03\x03\x00\x10\x02\x00\x00\x0c", 9) + std::string(12, '\xab');
  // A well-formed ServerHello (TLS 1.2, ECDHE_RSA_WITH_AES_128_GCM_SHA256, which every client
  // offers, and an empty renegotiation_info) and then a Certificate message whose one
  // certificate is 40 bytes that only begin like DER, and ServerHelloDone, in one record.
  std::string serverHello = std::string("\x02\x00\x00\x2d\x03\x03", 6) + std::string(32, '\x11') +
                            std::string("\x00\xc0\x2f\x00\x00\x05\xff\x01\x00\x01\x00", 11);
  std::string certificato =
      std::string("\x0b\x00\x00\x2e\x00\x00\x2b\x00\x00\x28\x30\x26", 12) + std::string(38, '\xab');
  std::string corpo = serverHello + certificato + std::string("\x0e\x00\x00\x00", 4);
  const std::string certificatoIlleggibile = std::string("\x16\x03\x03", 3) +
                                             static_cast<char>(corpo.size() >> 8) +
                                             static_cast<char>(corpo.size() & 0xff) + corpo;
  const Caso casi[] = {
      {"ServerHello e certificato illeggibile", certificatoIlleggibile, nullptr},
      {"HTTP in chiaro", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n",
       "negoziazione TLS: la stampante non risponde in TLS"},
      {"record annunciato di 64 KiB", std::string("\x16\x03\x03\xff\xff", 5),
       "negoziazione TLS: la stampante non risponde in TLS"},
      {"versione 2", std::string("\x16\x02\x00\x00\x10", 5),
       "negoziazione TLS: la stampante non risponde in TLS"},
      {"tipo di record sconosciuto", std::string("\x63\x03\x03\x00\x02\x00\x00", 7),
       "negoziazione TLS: la stampante non risponde in TLS"},
      {"ServerHello con campi assurdi", serverHelloAssurdo, nullptr},
      {"alert handshake_failure", std::string("\x15\x03\x03\x00\x02\x02\x28", 7), nullptr},
      {"ServerHello troncato e poi chiusura", std::string("\x16\x03\x03\x00\x40\x02\x00", 7),
       "negoziazione TLS: la stampante ha chiuso la connessione", true},
      {"messaggio annunciato di 11 MB",
       std::string("\x16\x03\x03\x00\x10", 5) + std::string(16, '\xab'),
       "negoziazione TLS: tempo scaduto", false, 2s},
  };
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.nome);
    PeerFinto peer([&](SocketTcp& s) {
      leggiHello(s);
      (void)s.invia(caso.risposta);
      if (caso.chiude) return s.chiudi();
      finoAllaChiusura(s);
    });
    const auto inizio = Orologio::now();
    auto c = apriVerso(peer.porta(), inizio + caso.scadenza);
    ASSERT_FALSE(c);
    EXPECT_LT(Orologio::now() - inizio, std::min<Orologio::duration>(caso.scadenza + 10s, 15s));
    if (caso.errore != nullptr) {
      EXPECT_EQ(c.error().messaggio(), caso.errore);
    } else {
      EXPECT_TRUE(c.error().messaggio().starts_with("negoziazione TLS: ")) << c.error().messaggio();
      EXPECT_EQ(c.error().messaggio().find("tempo scaduto"), std::string::npos)
          << c.error().messaggio();
    }
  }
}

// The port of a real peer the script started, or 0.
std::uint16_t portaReale(const char* nome) {
  const std::string v = variabile(nome);
  return v.empty() ? 0 : static_cast<std::uint16_t>(std::stoul(v));
}

#define PEER_REALE(var, nome)                 \
  const std::uint16_t var = portaReale(nome); \
  if (var == 0) GTEST_SKIP() << nome << " non dato: scripts/tls-wine.sh lo avvia"

// Every byte sent comes back through socat's `cat`, across several records each way.
std::string eco(ConnessioneTls& c, const std::string& dati) {
  const auto scadenza = Orologio::now() + 30s;
  auto inviati = c.invia(dati, scadenza);
  EXPECT_TRUE(inviati) << inviati.error().messaggio();
  std::string ricevuti;
  std::array<std::uint8_t, 3000> b{};  // smaller than a record: a record is given out in parts
  while (ricevuti.size() < dati.size()) {
    auto n = c.ricevi(b, scadenza);
    EXPECT_TRUE(n) << n.error().messaggio();
    if (!n || !*n || **n == 0) break;
    ricevuti.append(b.begin(), b.begin() + static_cast<long>(**n));
  }
  return ricevuti;
}

std::string datiDiProva() {
  std::string dati = "POST /ipp/print HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; dati.size() < 70000; ++i) dati += static_cast<char>(i * 7 + i / 251);
  return dati;
}

TEST(ConnessioneTlsReale, Tls12ImprontaEScambio) {
  for (const char* nome : {"LETTORE_TLS12_RSA", "LETTORE_TLS12_EC"}) {
    SCOPED_TRACE(nome);
    PEER_REALE(porta, nome);
    auto c = apriVerso(porta, Orologio::now() + 30s);
    ASSERT_TRUE(c) << c.error().messaggio();
    EXPECT_EQ(c->impronta(), variabile((std::string(nome) + "_IMPRONTA").c_str()));
    const std::string dati = datiDiProva();
    EXPECT_EQ(eco(*c, dati), dati);
  }
}

bool sottoWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A peer that speaks TLS 1.3 only. Windows 11 negotiates it (the printer is read, with the same
// fingerprint); Wine 8's Schannel does not offer it, so there the printer is refused at once
// with an error of the negotiation, as one that offers only older versions.
TEST(ConnessioneTlsReale, Tls13) {
  PEER_REALE(porta, "LETTORE_TLS13");
  const auto inizio = Orologio::now();
  auto c = apriVerso(porta, inizio + 30s);
  if (sottoWine()) {
    ASSERT_FALSE(c) << c->impronta();
    EXPECT_TRUE(c.error().messaggio().starts_with("negoziazione TLS: ")) << c.error().messaggio();
    EXPECT_LT(Orologio::now() - inizio, 15s);
    return;
  }
  ASSERT_TRUE(c) << c.error().messaggio();
  EXPECT_EQ(c->impronta(), variabile("LETTORE_TLS12_RSA_IMPRONTA"));
  const std::string dati = datiDiProva();
  EXPECT_EQ(eco(*c, dati), dati);
}

// Windows leaves TLS 1.1 out of the hello. Wine 8 ignores the versions SCH_CREDENTIALS disables
// and negotiates it: the check of the negotiated version refuses the printer there.
TEST(ConnessioneTlsReale, SoloTls11Rifiutato) {
  PEER_REALE(porta, "LETTORE_TLS11");
  const auto inizio = Orologio::now();
  auto c = apriVerso(porta, inizio + 30s);
  ASSERT_FALSE(c) << c->impronta();
  if (sottoWine()) {
    EXPECT_EQ(c.error().messaggio(),
              "negoziazione TLS: la stampante offre solo versioni precedenti a TLS 1.2");
  } else {
    EXPECT_TRUE(c.error().messaggio().starts_with("negoziazione TLS: ")) << c.error().messaggio();
  }
  EXPECT_LT(Orologio::now() - inizio, 15s);
}

// The handshake completes, then the peer ends: socat sends close_notify and holds its TCP side
// open for a while; the Python server closes the TCP connection without close_notify. Either way
// the request may still go out, and reading ends with 0 (closed) and stays so, never at the
// deadline.
TEST(ConnessioneTlsReale, ChiudeDopoLaNegoziazione) {
  for (const char* nome : {"LETTORE_TLS_CHIUDE", "LETTORE_TLS_TAGLIA"}) {
    SCOPED_TRACE(nome);
    PEER_REALE(porta, nome);
    auto c = apriVerso(porta, Orologio::now() + 30s);
    ASSERT_TRUE(c) << c.error().messaggio();
    EXPECT_EQ(c->impronta(), variabile("LETTORE_TLS12_RSA_IMPRONTA"));
    const auto inizio = Orologio::now();
    (void)c->invia("GET / HTTP/1.1\r\n\r\n", inizio + 10s);
    std::array<std::uint8_t, 512> b{};
    for (int volta = 0; volta < 2; ++volta) {
      auto n = c->ricevi(b, inizio + 20s);
      ASSERT_TRUE(n) << n.error().messaggio();
      ASSERT_TRUE(n->has_value()) << "scadenza raggiunta";
      EXPECT_EQ(**n, 0u);
    }
    EXPECT_LT(Orologio::now() - inizio, 15s);
  }
}

// The printer asks for a client certificate and takes none: the handshake goes on without.
TEST(ConnessioneTlsReale, CertificatoDelClienteChiesto) {
  PEER_REALE(porta, "LETTORE_TLS_CHIEDE");
  auto c = apriVerso(porta, Orologio::now() + 30s);
  ASSERT_TRUE(c) << c.error().messaggio();
  EXPECT_EQ(c->impronta(), variabile("LETTORE_TLS12_RSA_IMPRONTA"));
  std::array<std::uint8_t, 16> b{};
  auto n = c->ricevi(b, Orologio::now() + 30s);
  ASSERT_TRUE(n && *n) << (n ? "scadenza raggiunta" : n.error().messaggio());
  EXPECT_EQ(std::string(b.begin(), b.begin() + static_cast<long>(**n)), "ciao");
}

// After the handshake the peer sends what no TLS record is: a record of application data whose
// protection is garbage, or plain text. Reading ends at once with an error, not at the deadline.
TEST(ConnessioneTlsReale, DatiNonTlsDopoLaNegoziazione) {
  for (const char* nome : {"LETTORE_TLS_SPORCA", "LETTORE_TLS_TESTO"}) {
    SCOPED_TRACE(nome);
    PEER_REALE(porta, nome);
    auto c = apriVerso(porta, Orologio::now() + 30s);
    ASSERT_TRUE(c) << c.error().messaggio();
    const auto inizio = Orologio::now();
    ASSERT_TRUE(c->invia("GET / HTTP/1.1\r\n\r\n", inizio + 10s));
    std::array<std::uint8_t, 512> b{};
    auto n = c->ricevi(b, inizio + 30s);
    ASSERT_FALSE(n) << (n->has_value() ? std::to_string(**n) + " byte" : "scadenza raggiunta");
    if (std::string_view(nome) == "LETTORE_TLS_TESTO") {
      EXPECT_EQ(n.error().messaggio(), "ricezione TLS: la stampante non risponde in TLS");
    } else {
      EXPECT_TRUE(n.error().messaggio().starts_with("ricezione TLS: ")) << n.error().messaggio();
    }
    EXPECT_LT(Orologio::now() - inizio, 15s);
  }
}

}  // namespace tls_windows_test
}  // namespace lettore::piattaforma
