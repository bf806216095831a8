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

#include "lettore/base/piattaforma.h"
#include "lettore/base/piattaforma_interna.h"
#include "lettore/base/tcp.h"

namespace lettore::piattaforma {

namespace {

Errore daErrno(std::string_view contesto, int codice) {
  return erroreSistema(contesto, std::error_code(codice, std::generic_category()));
}


}  // namespace

Risultato<std::optional<std::size_t>> SocketTcp::ricevi(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza) {
  const int s = static_cast<int>(s_.numero());
  auto pronto = interna::attendiLettura(s_.numero(), scadenza, "ricezione TCP");
  if (!pronto) return fallimento(pronto.error());
  if (!*pronto) return std::optional<std::size_t>();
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
  const int s = static_cast<int>(ascolto.numero());
  int uno = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  if (::bind(s, elenco->ai_addr, elenco->ai_addrlen) != 0 || ::listen(s, 64) != 0)
    return fallimento(daErrno("ascolto su " + host, errno));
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
    if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) return std::optional<SocketTcp>();
    return fallimento(daErrno("attesa di connessioni", errno));
  }
  return std::optional<SocketTcp>(SocketTcp(SocketPosseduto(c)));
}

}  // namespace lettore::piattaforma
