/*
 * Implements the TCP client and the listening side on POSIX sockets, with poll doing the waiting.
 * A client socket is non-blocking from birth: connecting starts at once, the outcome is collected
 * later from the socket's pending error, and sending or receiving goes back to poll when the
 * system has no room or no data. Accepted sockets are blocking, so there the deadline covers only
 * the wait before a read. System errors become results carrying a context text, and descriptors
 * are held by owning objects that pass from one stage to the next.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>
#include <utility>

#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/piattaforma_interna.h"
#include "lettore/piattaforma/tcp.h"

namespace lettore::piattaforma {

using interna::daErrno;

namespace {

// Waits for `eventi` on `s` until `scadenza`: true when they came, false when the deadline passed.
Risultato<bool> attendiEventi(int s, short eventi, std::chrono::steady_clock::time_point scadenza,
                              std::string_view contesto) {
  // A signal can interrupt poll, so the remaining time is worked out again on each round and
  // interruptions do not extend the deadline.
  for (;;) {
    // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and report a timeout
    // before the deadline.
    auto resto = std::chrono::ceil<std::chrono::milliseconds>(scadenza -
                                                              std::chrono::steady_clock::now());
    // A negative timeout makes poll wait forever, so a deadline already past becomes a single
    // immediate check.
    if (resto.count() < 0) resto = std::chrono::milliseconds(0);
    pollfd p{s, eventi, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(resto.count(), INT_MAX)));
    // poll also counts error and hang-up conditions, so true means that the socket has something
    // to report, not that the operation succeeded.
    if (rc >= 0) return rc > 0;
    if (errno != EINTR) return fallimento(daErrno(contesto, errno));
  }
}

// An IPv6 address gets brackets to keep its colons apart from the port: "::1" and 631 give
// "[::1]:631".
std::string conPorta(const std::string& ip, std::uint16_t porta) {
  return (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":" + std::to_string(porta);
}


}  // namespace

Risultato<ConnessioneTcp> ConnessioneTcp::avvia(const std::string& ip, std::uint16_t porta) {
  addrinfo suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_STREAM;
  // Numeric addresses only: a host name fails here at once instead of holding the caller in a DNS
  // lookup.
  suggerimenti.ai_flags = AI_NUMERICHOST;
  addrinfo* elenco = nullptr;
  const std::string servizio = std::to_string(porta);
  if (getaddrinfo(ip.c_str(), servizio.c_str(), &suggerimenti, &elenco) != 0 || !elenco)
    return fallimento("indirizzo " + ip + " non valido");
  // Frees the address list on every return below; only its first entry is used.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guardia(elenco, freeaddrinfo);
  SocketPosseduto s(::socket(elenco->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valido()) return fallimento(daErrno("socket TCP", errno));
  int errore = 0;
  // EINPROGRESS is the normal answer of a non-blocking connect, and after EINTR the attempt also
  // goes on in the background. Any other code is stored for attendi, so the caller meets
  // connection failures in one place.
  if (::connect(static_cast<int>(s.numero()), elenco->ai_addr, elenco->ai_addrlen) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    errore = errno;
  }
  return ConnessioneTcp(std::move(s), conPorta(ip, porta), errore);
}

Risultato<bool> ConnessioneTcp::attendi(std::chrono::steady_clock::time_point scadenza) {
  const std::string contesto = "connessione a " + destinazione_;
  if (erroreAvvio_ != 0) return fallimento(daErrno(contesto, erroreAvvio_));
  const int s = static_cast<int>(s_.numero());
  auto pronto = attendiEventi(s, POLLOUT, scadenza, contesto);
  if (!pronto) return fallimento(pronto.error());
  if (!*pronto) return false;
  int errore = 0;
  socklen_t l = sizeof errore;
  // A socket turns writable both when the connection succeeds and when it fails; SO_ERROR tells
  // the two apart. Reading it clears it, which is why the code has to be kept.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &errore, &l) != 0) errore = errno;
  if (errore != 0) {
    erroreAvvio_ = errore;  // asked again, the answer stays the same
    return fallimento(daErrno(contesto, errore));
  }
  return true;
}

Esito ConnessioneTcp::invia(std::string_view dati, std::chrono::steady_clock::time_point scadenza) {
  const int s = static_cast<int>(s_.numero());
  const std::string contesto = "invio a " + destinazione_;
  while (!dati.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // would end the process by default.
    ssize_t n = ::send(s, dati.data(), dati.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      // The system may take only part of the data; the rest goes out on the next round.
      dati.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    // A full send buffer and a connection not yet established are handled alike: wait until the
    // socket is writable, then try again.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)
      return fallimento(daErrno(contesto, errno));
    auto pronto = attendiEventi(s, POLLOUT, scadenza, contesto);
    if (!pronto) return fallimento(pronto.error());
    if (!*pronto) return fallimento(contesto + ": tempo scaduto");
  }
  return {};
}

// The buffer must not be empty: a zero-length read returns 0, which callers take for a closed
// peer.
Risultato<std::optional<std::size_t>> ConnessioneTcp::ricevi(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza) {
  const int s = static_cast<int>(s_.numero());
  const std::string contesto = "ricezione da " + destinazione_;
  for (;;) {
    auto pronto = interna::attendiLettura(s_.numero(), scadenza, contesto);
    if (!pronto) return fallimento(pronto.error());
    if (!*pronto) return std::optional<std::size_t>();
    ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
    if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
    // Readiness can prove false by the time of the read, so the wait starts again with the same
    // deadline.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    // A reset is reported as an ordinary close, so callers have one end-of-stream case to handle.
    if (errno == ECONNRESET) return std::optional<std::size_t>(0);
    return fallimento(daErrno(contesto, errno));
  }
}

Risultato<std::optional<std::size_t>> SocketTcp::ricevi(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza) {
  const int s = static_cast<int>(s_.numero());
  auto pronto = interna::attendiLettura(s_.numero(), scadenza, "ricezione TCP");
  if (!pronto) return fallimento(pronto.error());
  if (!*pronto) return std::optional<std::size_t>();
  // The socket is blocking and poll has reported it ready, so an interrupted read is simply
  // repeated without another wait.
  for (;;) {
    ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
    if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return std::optional<std::size_t>(0);
    return fallimento(daErrno("ricezione TCP", errno));
  }
}

Esito SocketTcp::invia(std::string_view dati) {
  while (!dati.empty()) {
    ssize_t n = ::send(static_cast<int>(s_.numero()), dati.data(), dati.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallimento(daErrno("invio TCP", errno));
    }
    dati.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Risultato<AscoltoTcp> AscoltoTcp::apri(const std::string& host, std::uint16_t porta) {
  addrinfo suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_STREAM;
  suggerimenti.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* elenco = nullptr;
  std::string servizio = std::to_string(porta);
  if (getaddrinfo(host.c_str(), servizio.c_str(), &suggerimenti, &elenco) != 0 || !elenco)
    return fallimento("indirizzo " + host + " non valido");
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guardia(elenco, freeaddrinfo);
  SocketPosseduto ascolto(::socket(elenco->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!ascolto.valido()) return fallimento(daErrno("socket TCP", errno));
  // The number is taken out before ownership moves: in the return below, the move and the port
  // lookup may run in either order.
  const int s = static_cast<int>(ascolto.numero());
  // Lets a restarted listener bind a port that still has old connections in TIME_WAIT.
  int uno = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  if (::bind(s, elenco->ai_addr, elenco->ai_addrlen) != 0 || ::listen(s, 64) != 0)
    return fallimento(daErrno("ascolto su " + host, errno));
  // The port is read back from the socket, because a request for port 0 leaves the choice to the
  // system.
  return AscoltoTcp(std::move(ascolto), interna::portaLocale(s));
}

Risultato<std::optional<SocketTcp>> AscoltoTcp::accetta(
    std::chrono::steady_clock::time_point scadenza) {
  const int s = static_cast<int>(s_.numero());
  auto pronto = interna::attendiLettura(s_.numero(), scadenza, "attesa di connessioni");
  if (!pronto) return fallimento(pronto.error());
  if (!*pronto) return std::optional<SocketTcp>();
  int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) {
    // A client that gave up between poll and accept counts as no connection, so an empty result
    // can come before the deadline.
    if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) return std::optional<SocketTcp>();
    return fallimento(daErrno("attesa di connessioni", errno));
  }
  return std::optional<SocketTcp>(SocketTcp(SocketPosseduto(c)));
}

}  // namespace lettore::piattaforma
