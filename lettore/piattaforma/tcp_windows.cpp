/*
 * Implements the TCP client and the listening side on Winsock, with WSAPoll doing the waiting.
 * Winsock is started before the first socket call on both paths, client and listener. A client
 * socket is switched to non-blocking before it connects; its outcome is read later from the
 * socket's own error, and transfers wait again whenever Winsock would block. Listening and
 * accepted sockets stay blocking, so their deadlines cover only the wait before the accept or the
 * read. Error codes come from WSAGetLastError, not errno.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>
#include <utility>

#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/piattaforma_interna.h"
#include "lettore/piattaforma/tcp.h"

namespace lettore::piattaforma {

namespace {

// On Windows the system category also has messages for Winsock codes, so they need no table of
// their own.
Errore daWinsock(std::string_view contesto, int codice) {
  return erroreSistema(contesto, std::error_code(codice, std::system_category()));
}

// The owner stores the handle as a signed integer; this turns it back into the type Winsock
// expects.
SOCKET sock(const SocketPosseduto& s) { return static_cast<SOCKET>(s.numero()); }

// Waits for `eventi` on `s` until `scadenza`: true when they came (or the socket failed), false
// when the deadline passed. WSAPoll has no limit on how many sockets a process waits on.
Risultato<bool> attendiEventi(SOCKET s, SHORT eventi, std::chrono::steady_clock::time_point scadenza,
                              std::string_view contesto) {
  // Rounded up, so that a remainder below one millisecond does not become a wait of 0 and an early
  // timeout.
  auto resto =
      std::chrono::ceil<std::chrono::milliseconds>(scadenza - std::chrono::steady_clock::now());
  // A negative timeout would make WSAPoll wait without end; 0 checks once and returns.
  if (resto.count() < 0) resto = std::chrono::milliseconds(0);
  WSAPOLLFD p{s, eventi, 0};
  // The remaining time is capped at INT_MAX milliseconds, since the cast to INT could otherwise
  // turn a distant deadline negative.
  int rc = WSAPoll(&p, 1, static_cast<INT>(std::min<long long>(resto.count(), INT_MAX)));
  if (rc == SOCKET_ERROR) return fallimento(daWinsock(contesto, WSAGetLastError()));
  return rc > 0;
}

// Returns 0 when the socket has no pending error. If the query itself fails, its code is returned
// instead, so a broken socket does not pass for a healthy one.
int erroreSocket(SOCKET s) {
  int errore = 0;
  int l = sizeof errore;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&errore), &l) != 0)
    errore = WSAGetLastError();
  return errore;
}

std::string conPorta(const std::string& ip, std::uint16_t porta) {
  return (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":" + std::to_string(porta);
}

}  // namespace

Risultato<ConnessioneTcp> ConnessioneTcp::avvia(const std::string& ip, std::uint16_t porta) {
  // Winsock must be running before getaddrinfo, which is itself a Winsock call.
  if (!interna::avviaWinsock()) return fallimento("rete non disponibile: avvio di Winsock fallito");
  addrinfo suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_STREAM;
  // Rules out name lookups, which could block: text that is not a numeric address fails at once.
  suggerimenti.ai_flags = AI_NUMERICHOST;
  addrinfo* elenco = nullptr;
  const std::string servizio = std::to_string(porta);
  if (getaddrinfo(ip.c_str(), servizio.c_str(), &suggerimenti, &elenco) != 0 || !elenco)
    return fallimento("indirizzo " + ip + " non valido");
  // Releases the address list on every path out of the function.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guardia(elenco, freeaddrinfo);
  SocketPosseduto s(
      static_cast<std::intptr_t>(::socket(elenco->ai_family, SOCK_STREAM, IPPROTO_TCP)));
  if (!s.valido()) return fallimento(daWinsock("socket TCP", WSAGetLastError()));
  u_long nonBloccante = 1;
  // Must come before connect, which would otherwise block until the peer answers or the system
  // gives up.
  if (ioctlsocket(sock(s), FIONBIO, &nonBloccante) != 0)
    return fallimento(daWinsock("socket TCP", WSAGetLastError()));
  int errore = 0;
  if (::connect(sock(s), elenco->ai_addr, static_cast<int>(elenco->ai_addrlen)) != 0) {
    const int e = WSAGetLastError();
    // WSAEWOULDBLOCK is the usual answer for a connection under way. Other codes are kept for
    // attendi, so that starting many connections does not stop at one refusal.
    if (e != WSAEWOULDBLOCK && e != WSAEINPROGRESS) errore = e;
  }
  return ConnessioneTcp(std::move(s), conPorta(ip, porta), errore);
}

Risultato<bool> ConnessioneTcp::attendi(std::chrono::steady_clock::time_point scadenza) {
  const std::string contesto = "connessione a " + destinazione_;
  // A failure already known is repeated without touching the socket, so later calls give the same
  // answer.
  if (erroreAvvio_ != 0) return fallimento(daWinsock(contesto, erroreAvvio_));
  auto pronto = attendiEventi(sock(s_), POLLWRNORM, scadenza, contesto);
  if (!pronto) return fallimento(pronto.error());
  // Windows before 10 2004 lets WSAPoll sleep through a refused connection: the socket's own
  // error tells even when the wait only timed out.
  if (const int errore = erroreSocket(sock(s_)); errore != 0) {
    erroreAvvio_ = errore;
    return fallimento(daWinsock(contesto, errore));
  }
  // False is left for one case: the wait timed out and the socket has no error, so the connection
  // is still pending.
  return *pronto;
}

Esito ConnessioneTcp::invia(std::string_view dati, std::chrono::steady_clock::time_point scadenza) {
  const std::string contesto = "invio a " + destinazione_;
  while (!dati.empty()) {
    // send takes an int length, so data longer than INT_MAX goes out in several rounds; a short
    // send is continued the same way.
    int n = ::send(sock(s_), dati.data(),
                   static_cast<int>(std::min<std::size_t>(dati.size(), INT_MAX)), 0);
    if (n != SOCKET_ERROR) {
      dati.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int e = WSAGetLastError();
    // A full buffer or an unfinished connection means waiting for writability and trying again;
    // other codes end the send, possibly after part of the data has gone out.
    if (e != WSAEWOULDBLOCK && e != WSAENOTCONN) return fallimento(daWinsock(contesto, e));
    auto pronto = attendiEventi(sock(s_), POLLWRNORM, scadenza, contesto);
    if (!pronto) return fallimento(pronto.error());
    if (!*pronto) return fallimento(contesto + ": tempo scaduto");
  }
  return {};
}

// The buffer must have room for at least one byte, because a zero-length read gives the 0 that
// stands for a closed peer.
Risultato<std::optional<std::size_t>> ConnessioneTcp::ricevi(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza) {
  const std::string contesto = "ricezione da " + destinazione_;
  for (;;) {
    auto pronto = interna::attendiLettura(s_.numero(), scadenza, contesto);
    if (!pronto) return fallimento(pronto.error());
    if (!*pronto) return std::optional<std::size_t>();
    int n = ::recv(sock(s_), reinterpret_cast<char*>(buffer.data()),
                   static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)), 0);
    if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
    const int e = WSAGetLastError();
    // The data reported by the wait was not there after all: wait again, still under the original
    // deadline.
    if (e == WSAEWOULDBLOCK) continue;
    // Reset and aborted connections are reported as a plain close, so callers need no separate
    // case for a peer that vanished.
    if (e == WSAECONNRESET || e == WSAECONNABORTED) return std::optional<std::size_t>(0);
    return fallimento(daWinsock(contesto, e));
  }
}

Risultato<std::optional<std::size_t>> SocketTcp::ricevi(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza) {
  auto pronto = interna::attendiLettura(s_.numero(), scadenza, "ricezione TCP");
  if (!pronto) return fallimento(pronto.error());
  if (!*pronto) return std::optional<std::size_t>();
  // The socket is blocking, so this read relies on the wait above having found something; the cap
  // only shortens the read, and the caller gets the rest by calling again.
  int n = ::recv(sock(s_), reinterpret_cast<char*>(buffer.data()),
                 static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)), 0);
  if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
  int e = WSAGetLastError();
  if (e == WSAECONNRESET || e == WSAECONNABORTED) return std::optional<std::size_t>(0);
  return fallimento(daWinsock("ricezione TCP", e));
}

// No deadline here: on a blocking socket send waits for buffer space, so a peer that stops reading
// holds the caller.
Esito SocketTcp::invia(std::string_view dati) {
  while (!dati.empty()) {
    int n = ::send(sock(s_), dati.data(), static_cast<int>(std::min<std::size_t>(dati.size(), INT_MAX)), 0);
    if (n == SOCKET_ERROR) return fallimento(daWinsock("invio TCP", WSAGetLastError()));
    dati.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Risultato<AscoltoTcp> AscoltoTcp::apri(const std::string& host, std::uint16_t porta) {
  if (!interna::avviaWinsock()) return fallimento("Winsock non disponibile");
  addrinfo suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_STREAM;
  suggerimenti.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* elenco = nullptr;
  std::string servizio = std::to_string(porta);
  if (getaddrinfo(host.c_str(), servizio.c_str(), &suggerimenti, &elenco) != 0 || !elenco)
    return fallimento("indirizzo " + host + " non valido");
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guardia(elenco, freeaddrinfo);
  // SO_REUSEADDR is left unset here, unlike on POSIX: on Windows it would let another socket bind
  // a port already in use.
  SocketPosseduto ascolto(
      static_cast<std::intptr_t>(::socket(elenco->ai_family, SOCK_STREAM, IPPROTO_TCP)));
  if (!ascolto.valido()) return fallimento(daWinsock("socket TCP", WSAGetLastError()));
  if (::bind(sock(ascolto), elenco->ai_addr, static_cast<int>(elenco->ai_addrlen)) != 0 ||
      ::listen(sock(ascolto), 64) != 0)
    return fallimento(daWinsock("ascolto su " + host, WSAGetLastError()));
  // Read before the return, because moving the socket in the same argument list could empty it
  // before its number is used. With port 0 this is the port the system chose.
  const std::uint16_t locale = interna::portaLocale(ascolto.numero());
  return AscoltoTcp(std::move(ascolto), locale);
}

Risultato<std::optional<SocketTcp>> AscoltoTcp::accetta(
    std::chrono::steady_clock::time_point scadenza) {
  auto pronto = interna::attendiLettura(s_.numero(), scadenza, "attesa di connessioni");
  if (!pronto) return fallimento(pronto.error());
  if (!*pronto) return std::optional<SocketTcp>();
  SOCKET c = ::accept(sock(s_), nullptr, nullptr);
  if (c == INVALID_SOCKET) {
    int e = WSAGetLastError();
    // The client went away before it could be accepted: reported as no connection, even if the
    // deadline has not passed yet.
    if (e == WSAEWOULDBLOCK || e == WSAECONNRESET) return std::optional<SocketTcp>();
    return fallimento(daWinsock("attesa di connessioni", e));
  }
  // The new handle gets its owner at once, so it is closed even if the caller drops the result.
  return std::optional<SocketTcp>(SocketTcp(SocketPosseduto(static_cast<std::intptr_t>(c))));
}

}  // namespace lettore::piattaforma
