#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>
#include <utility>

#include "lettore/base/piattaforma.h"
#include "lettore/base/piattaforma_interna.h"
#include "lettore/base/tcp.h"

namespace lettore::piattaforma {

namespace {

Errore daWinsock(std::string_view contesto, int codice) {
  return erroreSistema(contesto, std::error_code(codice, std::system_category()));
}

SOCKET sock(const SocketPosseduto& s) { return static_cast<SOCKET>(s.numero()); }

}  // namespace

Risultato<std::optional<std::size_t>> SocketTcp::ricevi(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza) {
  auto pronto = interna::attendiLettura(s_.numero(), scadenza, "ricezione TCP");
  if (!pronto) return fallimento(pronto.error());
  if (!*pronto) return std::optional<std::size_t>();
  int n = ::recv(sock(s_), reinterpret_cast<char*>(buffer.data()),
                 static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)), 0);
  if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
  int e = WSAGetLastError();
  if (e == WSAECONNRESET || e == WSAECONNABORTED) return std::optional<std::size_t>(0);
  return fallimento(daWinsock("ricezione TCP", e));
}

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
  SocketPosseduto ascolto(
      static_cast<std::intptr_t>(::socket(elenco->ai_family, SOCK_STREAM, IPPROTO_TCP)));
  if (!ascolto.valido()) return fallimento(daWinsock("socket TCP", WSAGetLastError()));
  if (::bind(sock(ascolto), elenco->ai_addr, static_cast<int>(elenco->ai_addrlen)) != 0 ||
      ::listen(sock(ascolto), 64) != 0)
    return fallimento(daWinsock("ascolto su " + host, WSAGetLastError()));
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
    if (e == WSAEWOULDBLOCK || e == WSAECONNRESET) return std::optional<SocketTcp>();
    return fallimento(daWinsock("attesa di connessioni", e));
  }
  return std::optional<SocketTcp>(SocketTcp(SocketPosseduto(static_cast<std::intptr_t>(c))));
}

}  // namespace lettore::piattaforma
