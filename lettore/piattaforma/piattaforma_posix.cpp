#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/piattaforma_interna.h"

namespace lettore::piattaforma {

using interna::daErrno;

namespace {

// Italian wording for the errno values a user is likely to meet; the C library's text otherwise.
std::string descriviErrno(int codice) {
  switch (codice) {
    case ENOENT: return "file o cartella inesistente";
    case EACCES:
    case EPERM: return "accesso negato";
    case ENOSPC: return "spazio su disco esaurito";
    case EROFS: return "file system in sola lettura";
    case EEXIST: return "esiste già";
    case ENOTDIR: return "non è una cartella";
    case EISDIR: return "è una cartella";
    case ENAMETOOLONG: return "nome troppo lungo";
    case EDQUOT: return "quota disco superata";
    case EIO: return "errore di input/output";
    case ECONNREFUSED: return "connessione rifiutata";
    case ENETUNREACH: return "rete non raggiungibile";
    case EHOSTUNREACH: return "host non raggiungibile";
    case EADDRNOTAVAIL: return "indirizzo non disponibile";
    case EMFILE:
    case ENFILE: return "troppi file aperti";
    default: return std::strerror(codice);
  }
}

}  // namespace

Errore interna::daErrno(std::string_view contesto, int codice) {
  return Errore(std::string(contesto) + ": " + descriviErrno(codice));
}

Risultato<bool> interna::attendiLettura(std::intptr_t s,
                                        std::chrono::steady_clock::time_point scadenza,
                                        std::string_view contesto) {
  for (;;) {
    auto resto = std::chrono::ceil<std::chrono::milliseconds>(scadenza -
                                                              std::chrono::steady_clock::now());
    if (resto.count() < 0) resto = std::chrono::milliseconds(0);
    pollfd p{static_cast<int>(s), POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(resto.count(), INT_MAX)));
    if (rc >= 0) return rc > 0;
    if (errno != EINTR) return fallimento(daErrno(contesto, errno));
  }
}

std::uint16_t interna::portaLocale(std::intptr_t s) {
  sockaddr_storage locale{};
  socklen_t lunghezza = sizeof locale;
  ::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&locale), &lunghezza);
  return locale.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&locale)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in*>(&locale)->sin_port);
}

std::string nomeHost() {
  char nome[HOST_NAME_MAX + 1] = {};
  if (gethostname(nome, sizeof nome - 1) != 0) return "";
  return nome;
}

bool byteCasuali(std::span<std::uint8_t> destinazione) {
  std::size_t fatti = 0;
  while (fatti < destinazione.size()) {
    ssize_t n = getrandom(destinazione.data() + fatti, destinazione.size() - fatti, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    fatti += static_cast<std::size_t>(n);
  }
  return true;
}

std::string variabile(const char* nome) {
  const char* v = std::getenv(nome);
  return v ? std::string(v) : std::string();
}

std::string cartellaConfigurazioneUtente() {
  std::string xdg = variabile("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string casa = variabile("HOME");
  if (casa.empty()) return "";
  return (std::filesystem::path(casa) / ".config").string();
}

std::vector<std::string> argomentiProcesso(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string percorsoEseguibile() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::tm oraLocale(std::time_t t) {
  std::tm risultato{};
  localtime_r(&t, &risultato);
  return risultato;
}

std::time_t istanteLocale(const std::tm& ora) {
  std::tm copia = ora;
  return std::mktime(&copia);
}

Errore erroreSistema(std::string_view contesto, std::error_code codice) {
  if (codice.category() == std::generic_category() || codice.category() == std::system_category())
    return daErrno(contesto, codice.value());
  return Errore(std::string(contesto) + ": " + codice.message());
}

Esito impostaPermessi(const std::string& percorso, unsigned modo) {
  if (::chmod(percorso.c_str(), static_cast<mode_t>(modo)) != 0)
    return fallimento(daErrno("permessi di " + percorso, errno));
  return {};
}

// --- Sockets ---

void SocketPosseduto::chiudi() {
  // Never retried: on Linux the descriptor is gone even when close reports EINTR.
  if (s_ != kNessuno) ::close(static_cast<int>(s_));
  s_ = kNessuno;
}

// --- UDP ---


Risultato<SocketUdp> SocketUdp::connetti(const std::string& host, std::uint16_t porta) {
  addrinfo suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_DGRAM;
  suggerimenti.ai_protocol = IPPROTO_UDP;
  addrinfo* elenco = nullptr;
  std::string servizio = std::to_string(porta);
  int rc = getaddrinfo(host.c_str(), servizio.c_str(), &suggerimenti, &elenco);
  if (rc != 0) {
    std::string testo = rc == EAI_SYSTEM ? descriviErrno(errno) : gai_strerror(rc);
    return fallimento("indirizzo " + host + " non risolto: " + testo);
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guardia(elenco, freeaddrinfo);
  int ultimo = EADDRNOTAVAIL;
  for (addrinfo* a = elenco; a != nullptr; a = a->ai_next) {
    SocketPosseduto s(
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (!s.valido()) {
      ultimo = errno;
      continue;
    }
    if (::connect(static_cast<int>(s.numero()), a->ai_addr, a->ai_addrlen) == 0)
      return SocketUdp(std::move(s));
    ultimo = errno;
  }
  return fallimento(daErrno("connessione a " + host, ultimo));
}

Esito SocketUdp::invia(std::span<const std::uint8_t> dati) {
  for (;;) {
    ssize_t n = ::send(static_cast<int>(s_.numero()), dati.data(), dati.size(), 0);
    if (n >= 0) return {};
    if (errno == EINTR) continue;
    return fallimento(daErrno("invio", errno));
  }
}

Risultato<std::optional<std::size_t>> SocketUdp::ricevi(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza) {
  for (;;) {
    auto pronto = interna::attendiLettura(s_.numero(), scadenza, "attesa risposta");
    if (!pronto) return fallimento(pronto.error());
    if (!*pronto) return std::optional<std::size_t>();
    ssize_t n = ::recv(static_cast<int>(s_.numero()), buffer.data(), buffer.size(), MSG_TRUNC);
    if (n >= 0) return std::optional<std::size_t>(std::min<std::size_t>(n, buffer.size()));
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return fallimento(daErrno("ricezione", errno));
  }
}

Risultato<SocketUdpServizio> SocketUdpServizio::apri(const std::string& host, std::uint16_t porta) {
  addrinfo suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_DGRAM;
  suggerimenti.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* elenco = nullptr;
  std::string servizio = std::to_string(porta);
  int rc = getaddrinfo(host.c_str(), servizio.c_str(), &suggerimenti, &elenco);
  if (rc != 0) return fallimento("indirizzo " + host + " non valido: " + gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guardia(elenco, freeaddrinfo);
  SocketPosseduto s(::socket(elenco->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valido()) return fallimento(daErrno("socket", errno));
  if (::bind(static_cast<int>(s.numero()), elenco->ai_addr, elenco->ai_addrlen) != 0)
    return fallimento(daErrno("ascolto su " + host, errno));
  const std::uint16_t locale = interna::portaLocale(s.numero());
  return SocketUdpServizio(std::move(s), locale);
}

Risultato<std::optional<std::size_t>> SocketUdpServizio::riceviDa(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza,
    std::vector<std::uint8_t>& mittente) {
  for (;;) {
    auto pronto = interna::attendiLettura(s_.numero(), scadenza, "attesa richiesta");
    if (!pronto) return fallimento(pronto.error());
    if (!*pronto) return std::optional<std::size_t>();
    sockaddr_storage da{};
    socklen_t l = sizeof da;
    ssize_t n = ::recvfrom(static_cast<int>(s_.numero()), buffer.data(), buffer.size(), MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&da), &l);
    if (n >= 0) {
      auto* b = reinterpret_cast<const std::uint8_t*>(&da);
      mittente.assign(b, b + l);
      return std::optional<std::size_t>(std::min<std::size_t>(n, buffer.size()));
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) continue;
    return fallimento(daErrno("ricezione", errno));
  }
}

Esito SocketUdpServizio::inviaA(std::span<const std::uint8_t> dati,
                                const std::vector<std::uint8_t>& destinatario) {
  sockaddr_storage a{};
  std::memcpy(&a, destinatario.data(), std::min(destinatario.size(), sizeof a));
  ssize_t n = ::sendto(static_cast<int>(s_.numero()), dati.data(), dati.size(), 0,
                       reinterpret_cast<const sockaddr*>(&a),
                       static_cast<socklen_t>(std::min(destinatario.size(), sizeof a)));
  if (n < 0) return fallimento(daErrno("invio", errno));
  return {};
}

// --- Interfaces ---

Risultato<std::vector<Interfaccia>> interfacce() {
  ifaddrs* elenco = nullptr;
  if (getifaddrs(&elenco) != 0) return fallimento(daErrno("interfacce di rete", errno));
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guardia(elenco, freeifaddrs);

  std::vector<Interfaccia> risultato;
  auto trova = [&](const char* nome, unsigned flag) -> Interfaccia& {
    for (auto& i : risultato)
      if (i.nome == nome) return i;
    Interfaccia nuova;
    nuova.nome = nome;
    nuova.attiva = (flag & IFF_UP) != 0;
    nuova.loopback = (flag & IFF_LOOPBACK) != 0;
    risultato.push_back(std::move(nuova));
    return risultato.back();
  };
  auto byte = [](const sockaddr* sa) -> std::vector<std::uint8_t> {
    if (sa == nullptr) return {};
    if (sa->sa_family == AF_INET) {
      auto* p = reinterpret_cast<const std::uint8_t*>(
          &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
      return {p, p + 4};
    }
    if (sa->sa_family == AF_INET6) {
      auto* p = reinterpret_cast<const std::uint8_t*>(
          &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
      return {p, p + 16};
    }
    return {};
  };
  for (ifaddrs* a = elenco; a != nullptr; a = a->ifa_next) {
    Interfaccia& i = trova(a->ifa_name, a->ifa_flags);
    auto ip = byte(a->ifa_addr);
    if (ip.empty()) continue;
    auto maschera = byte(a->ifa_netmask);
    if (maschera.size() != ip.size()) maschera.clear();
    i.indirizzi.push_back({std::move(ip), std::move(maschera)});
  }
  return risultato;
}

}  // namespace lettore::piattaforma
