#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/piattaforma_interna.h"

namespace lettore::piattaforma {

namespace {



// Italian wording for the Win32 and Winsock codes a user is likely to meet; the system's own text
// (in the system's language) otherwise.
std::string descriviCodice(DWORD codice) {
  switch (codice) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "file o cartella inesistente";
    case ERROR_ACCESS_DENIED: return "accesso negato";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "spazio su disco esaurito";
    case ERROR_WRITE_PROTECT: return "supporto protetto da scrittura";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return "esiste già";
    case ERROR_SHARING_VIOLATION: return "file in uso da un altro programma";
    case WSAECONNREFUSED:
    case WSAECONNRESET: return "connessione rifiutata";
    case WSAENETUNREACH: return "rete non raggiungibile";
    case WSAEHOSTUNREACH: return "host non raggiungibile";
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA: return "nome sconosciuto";
    default: break;
  }
  wchar_t* testo = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, codice, 0, reinterpret_cast<wchar_t*>(&testo), 0, nullptr);
  std::string s = n ? interna::utf8(std::wstring_view(testo, n)) : "errore " + std::to_string(codice);
  LocalFree(testo);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}

Errore daCodice(std::string_view contesto, DWORD codice) {
  return Errore(std::string(contesto) + ": " + descriviCodice(codice));
}


}  // namespace

using interna::avviaWinsock;
using interna::largo;
using interna::utf8;

std::string interna::utf8(std::wstring_view testo) {
  if (testo.empty()) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()), s.data(), n,
                      nullptr, nullptr);
  return s;
}

std::string interna::utf8(const wchar_t* testo) {
  return testo == nullptr ? std::string() : utf8(std::wstring_view(testo));
}

std::wstring interna::largo(std::string_view testo) {
  if (testo.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()), w.data(), n);
  return w;
}

bool interna::avviaWinsock() {
  static const bool avviato = [] {
    WSADATA dati;
    return WSAStartup(MAKEWORD(2, 2), &dati) == 0;
  }();
  return avviato;
}

Risultato<bool> interna::attendiLettura(std::intptr_t s,
                                        std::chrono::steady_clock::time_point scadenza,
                                        std::string_view contesto) {
  auto resto =
      std::chrono::ceil<std::chrono::milliseconds>(scadenza - std::chrono::steady_clock::now());
  if (resto.count() < 0) resto = std::chrono::milliseconds(0);
  WSAPOLLFD p{static_cast<SOCKET>(s), POLLRDNORM, 0};
  int rc = WSAPoll(&p, 1, static_cast<INT>(std::min<long long>(resto.count(), INT_MAX)));
  if (rc == SOCKET_ERROR) return fallimento(daCodice(contesto, WSAGetLastError()));
  return rc > 0;
}

std::uint16_t interna::portaLocale(std::intptr_t s) {
  sockaddr_storage locale{};
  int lunghezza = sizeof locale;
  ::getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&locale), &lunghezza);
  return locale.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&locale)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in*>(&locale)->sin_port);
}

std::string nomeHost() {
  wchar_t nome[MAX_COMPUTERNAME_LENGTH + 64] = {};
  DWORD n = static_cast<DWORD>(std::size(nome));
  if (!GetComputerNameExW(ComputerNameDnsHostname, nome, &n)) return "";
  return utf8(nome);
}

bool byteCasuali(std::span<std::uint8_t> destinazione) {
  return BCryptGenRandom(nullptr, destinazione.data(), static_cast<ULONG>(destinazione.size()),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::string variabile(const char* nome) {
  std::wstring w = largo(nome);
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring valore(n, L'\0');
  n = GetEnvironmentVariableW(w.c_str(), valore.data(), n);
  valore.resize(n);
  return utf8(valore.c_str());
}

std::string cartellaConfigurazioneUtente() { return variabile("AppData"); }

std::vector<std::string> argomentiProcesso(int, char**) {
  int n = 0;
  wchar_t** elenco = CommandLineToArgvW(GetCommandLineW(), &n);
  if (elenco == nullptr) return {};
  std::vector<std::string> risultato;
  for (int i = 1; i < n; ++i) risultato.push_back(utf8(elenco[i]));
  LocalFree(elenco);
  return risultato;
}

std::string percorsoEseguibile() {
  std::wstring percorso(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, percorso.data(), static_cast<DWORD>(percorso.size()));
    if (n == 0) return "";
    if (n < percorso.size()) {
      percorso.resize(n);
      return utf8(percorso.c_str());
    }
    percorso.resize(percorso.size() * 2);
  }
}

// The C runtime's localtime and mktime follow a TZ variable in their own format ("PST8PDT") and
// take anything else, "Europe/Rome" included, as UTC; the system's zone is read instead.
namespace {

// Seconds between 1601-01-01, where FILETIME counts from, and 1970-01-01.
constexpr long long kDal1601 = 11644473600LL;
constexpr long long kTickAlSecondo = 10000000LL;

bool daIstante(std::time_t t, SYSTEMTIME& utc) {
  if (t < -kDal1601 || t > (LLONG_MAX / kTickAlSecondo) - kDal1601) return false;
  const auto tick = static_cast<unsigned long long>((t + kDal1601) * kTickAlSecondo);
  const FILETIME f{static_cast<DWORD>(tick), static_cast<DWORD>(tick >> 32)};
  return FileTimeToSystemTime(&f, &utc);
}

std::time_t aIstante(const SYSTEMTIME& utc) {
  FILETIME f{};
  if (!SystemTimeToFileTime(&utc, &f)) return static_cast<std::time_t>(-1);
  const auto tick = (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  return static_cast<std::time_t>(static_cast<long long>(tick / kTickAlSecondo) - kDal1601);
}

std::chrono::sys_days giorno(const SYSTEMTIME& s) {
  return std::chrono::year(s.wYear) / static_cast<int>(s.wMonth) / static_cast<int>(s.wDay);
}

}  // namespace

std::tm oraLocale(std::time_t t) {
  SYSTEMTIME utc{}, locale{};
  if (!daIstante(t, utc)) return std::tm{};
  bool legale = false;
  if (SystemTimeToTzSpecificLocalTime(nullptr, &utc, &locale)) {
    // Daylight saving time is on when the offset is not the zone's standard one.
    TIME_ZONE_INFORMATION zona{};
    const DWORD tipo = GetTimeZoneInformation(&zona);
    const auto scarto = std::chrono::duration_cast<std::chrono::minutes>(
        (giorno(locale) - giorno(utc)) + std::chrono::hours(locale.wHour - utc.wHour) +
        std::chrono::minutes(locale.wMinute - utc.wMinute));
    legale = tipo != TIME_ZONE_ID_INVALID && scarto.count() != -(zona.Bias + zona.StandardBias);
  } else {
    locale = utc;  // no zone to apply: UTC rather than nothing
  }
  const std::chrono::sys_days data = giorno(locale);
  const std::chrono::year_month_day ymd(data);
  std::tm risultato{};
  risultato.tm_year = locale.wYear - 1900;
  risultato.tm_mon = locale.wMonth - 1;
  risultato.tm_mday = locale.wDay;
  risultato.tm_hour = locale.wHour;
  risultato.tm_min = locale.wMinute;
  risultato.tm_sec = locale.wSecond;
  risultato.tm_wday = static_cast<int>(std::chrono::weekday(data).c_encoding());
  risultato.tm_yday = static_cast<int>((data - std::chrono::sys_days(ymd.year() / 1 / 1)).count());
  risultato.tm_isdst = legale ? 1 : 0;
  return risultato;
}

std::time_t istanteLocale(const std::tm& ora) {
  // Carried over as mktime does: months into years, then days, hours, minutes and seconds into
  // one count from the first of the month.
  const long long mesi = static_cast<long long>(ora.tm_year) * 12 + ora.tm_mon;
  const long long anno = (mesi >= 0 ? mesi : mesi - 11) / 12;
  const int mese = static_cast<int>(mesi - anno * 12);
  if (anno + 1900 < 1601 || anno + 1900 > 30827) return static_cast<std::time_t>(-1);
  const std::chrono::sys_days primo =
      std::chrono::year(static_cast<int>(anno + 1900)) / (mese + 1) / 1;
  const long long secondi = (primo.time_since_epoch().count() + ora.tm_mday - 1LL) * 86400 +
                            ora.tm_hour * 3600LL + ora.tm_min * 60LL + ora.tm_sec;
  // The local clock reading as if it were UTC, then moved by the zone's offset at that time.
  SYSTEMTIME locale{}, utc{};
  if (!daIstante(static_cast<std::time_t>(secondi), locale)) return static_cast<std::time_t>(-1);
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &locale, &utc)) return static_cast<std::time_t>(-1);
  return aIstante(utc);
}

Errore erroreSistema(std::string_view contesto, std::error_code codice) {
  if (codice.category() == std::system_category())
    return daCodice(contesto, static_cast<DWORD>(codice.value()));
  if (codice.category() == std::generic_category()) {
    switch (static_cast<std::errc>(codice.value())) {
      case std::errc::no_such_file_or_directory: return daCodice(contesto, ERROR_FILE_NOT_FOUND);
      case std::errc::permission_denied: return daCodice(contesto, ERROR_ACCESS_DENIED);
      case std::errc::no_space_on_device: return daCodice(contesto, ERROR_DISK_FULL);
      default: break;
    }
  }
  return Errore(std::string(contesto) + ": " + codice.message());
}

Esito impostaPermessi(const std::string&, unsigned) { return {}; }

// --- Sockets ---

void SocketPosseduto::chiudi() {
  if (s_ != kNessuno) closesocket(static_cast<SOCKET>(s_));
  s_ = kNessuno;
}

// --- UDP ---

Risultato<SocketUdp> SocketUdp::connetti(const std::string& host, std::uint16_t porta) {
  if (!avviaWinsock()) return fallimento("rete non disponibile: avvio di Winsock fallito");
  ADDRINFOW suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_DGRAM;
  suggerimenti.ai_protocol = IPPROTO_UDP;
  ADDRINFOW* elenco = nullptr;
  std::wstring servizio = std::to_wstring(porta);
  if (GetAddrInfoW(largo(host).c_str(), servizio.c_str(), &suggerimenti, &elenco) != 0)
    return fallimento(daCodice("indirizzo " + host + " non risolto", WSAGetLastError()));
  std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> guardia(elenco, FreeAddrInfoW);
  int ultimo = WSAEADDRNOTAVAIL;
  for (ADDRINFOW* a = elenco; a != nullptr; a = a->ai_next) {
    SocketPosseduto posseduto(
        static_cast<std::intptr_t>(::socket(a->ai_family, a->ai_socktype, a->ai_protocol)));
    if (!posseduto.valido()) {
      ultimo = WSAGetLastError();
      continue;
    }
    const auto s = static_cast<SOCKET>(posseduto.numero());
    // Without this, an ICMP "port unreachable" makes every later recv fail with WSAECONNRESET.
    BOOL no = FALSE;
    DWORD restituiti = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &no, sizeof no, nullptr, 0, &restituiti, nullptr, nullptr);
    u_long nonBloccante = 1;
    ioctlsocket(s, FIONBIO, &nonBloccante);
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0)
      return SocketUdp(std::move(posseduto));
    ultimo = WSAGetLastError();
  }
  return fallimento(daCodice("connessione a " + host, static_cast<DWORD>(ultimo)));
}

Esito SocketUdp::invia(std::span<const std::uint8_t> dati) {
  int n = ::send(static_cast<SOCKET>(s_.numero()), reinterpret_cast<const char*>(dati.data()),
                 static_cast<int>(dati.size()), 0);
  if (n == SOCKET_ERROR) return fallimento(daCodice("invio", WSAGetLastError()));
  return {};
}

Risultato<std::optional<std::size_t>> SocketUdp::ricevi(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza) {
  for (;;) {
    auto pronto = interna::attendiLettura(s_.numero(), scadenza, "attesa risposta");
    if (!pronto) return fallimento(pronto.error());
    if (!*pronto) return std::optional<std::size_t>();
    int n = ::recv(static_cast<SOCKET>(s_.numero()), reinterpret_cast<char*>(buffer.data()),
                   static_cast<int>(buffer.size()), 0);
    if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
    int codice = WSAGetLastError();
    if (codice == WSAEMSGSIZE) return std::optional<std::size_t>(buffer.size());
    if (codice == WSAEWOULDBLOCK || codice == WSAECONNRESET) continue;
    return fallimento(daCodice("ricezione", static_cast<DWORD>(codice)));
  }
}

Risultato<SocketUdpServizio> SocketUdpServizio::apri(const std::string& host, std::uint16_t porta) {
  if (!avviaWinsock()) return fallimento("rete non disponibile: avvio di Winsock fallito");
  ADDRINFOW suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_DGRAM;
  suggerimenti.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  ADDRINFOW* elenco = nullptr;
  std::wstring servizio = std::to_wstring(porta);
  if (GetAddrInfoW(largo(host).c_str(), servizio.c_str(), &suggerimenti, &elenco) != 0)
    return fallimento(daCodice("indirizzo " + host + " non valido", WSAGetLastError()));
  std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> guardia(elenco, FreeAddrInfoW);
  SocketPosseduto posseduto(
      static_cast<std::intptr_t>(::socket(elenco->ai_family, SOCK_DGRAM, IPPROTO_UDP)));
  if (!posseduto.valido()) return fallimento(daCodice("socket", WSAGetLastError()));
  const auto s = static_cast<SOCKET>(posseduto.numero());
  BOOL no = FALSE;
  DWORD restituiti = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &no, sizeof no, nullptr, 0, &restituiti, nullptr, nullptr);
  u_long nonBloccante = 1;
  ioctlsocket(s, FIONBIO, &nonBloccante);
  if (::bind(s, elenco->ai_addr, static_cast<int>(elenco->ai_addrlen)) != 0)
    return fallimento(daCodice("ascolto su " + host, static_cast<DWORD>(WSAGetLastError())));
  const std::uint16_t locale = interna::portaLocale(posseduto.numero());
  return SocketUdpServizio(std::move(posseduto), locale);
}

Risultato<std::optional<std::size_t>> SocketUdpServizio::riceviDa(
    std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point scadenza,
    std::vector<std::uint8_t>& mittente) {
  for (;;) {
    auto pronto = interna::attendiLettura(s_.numero(), scadenza, "attesa richiesta");
    if (!pronto) return fallimento(pronto.error());
    if (!*pronto) return std::optional<std::size_t>();
    sockaddr_storage da{};
    int l = sizeof da;
    int n = ::recvfrom(static_cast<SOCKET>(s_.numero()), reinterpret_cast<char*>(buffer.data()),
                       static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&da), &l);
    int codice = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    if (n >= 0 || codice == WSAEMSGSIZE) {
      auto* b = reinterpret_cast<const std::uint8_t*>(&da);
      mittente.assign(b, b + l);
      return std::optional<std::size_t>(n >= 0 ? static_cast<std::size_t>(n) : buffer.size());
    }
    if (codice == WSAEWOULDBLOCK || codice == WSAECONNRESET) continue;
    return fallimento(daCodice("ricezione", static_cast<DWORD>(codice)));
  }
}

Esito SocketUdpServizio::inviaA(std::span<const std::uint8_t> dati,
                                const std::vector<std::uint8_t>& destinatario) {
  sockaddr_storage a{};
  std::memcpy(&a, destinatario.data(), std::min(destinatario.size(), sizeof a));
  int n = ::sendto(static_cast<SOCKET>(s_.numero()), reinterpret_cast<const char*>(dati.data()),
                   static_cast<int>(dati.size()), 0, reinterpret_cast<const sockaddr*>(&a),
                   static_cast<int>(std::min(destinatario.size(), sizeof a)));
  if (n == SOCKET_ERROR) return fallimento(daCodice("invio", WSAGetLastError()));
  return {};
}

// --- Interfaces ---

Risultato<std::vector<Interfaccia>> interfacce() {
  ULONG dimensione = 16 * 1024;
  std::vector<unsigned char> memoria;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int tentativo = 0; tentativo < 4 && rc == ERROR_BUFFER_OVERFLOW; ++tentativo) {
    memoria.resize(dimensione);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                             GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(memoria.data()),
                              &dimensione);
  }
  if (rc != NO_ERROR) return fallimento(daCodice("interfacce di rete", rc));

  std::vector<Interfaccia> risultato;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(memoria.data()); a != nullptr;
       a = a->Next) {
    Interfaccia i;
    i.nome = utf8(a->FriendlyName);
    i.attiva = a->OperStatus == IfOperStatusUp;
    i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      IndirizzoInterfaccia ind;
      std::size_t bit = u->OnLinkPrefixLength;
      if (sa->sa_family == AF_INET) {
        auto* p = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
        ind.ip.assign(p, p + 4);
      } else if (sa->sa_family == AF_INET6) {
        auto* p = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
        ind.ip.assign(p, p + 16);
      } else {
        continue;
      }
      if (bit <= ind.ip.size() * 8) {
        ind.maschera.assign(ind.ip.size(), 0);
        for (std::size_t b = 0; b < bit; ++b) ind.maschera[b / 8] |= 0x80u >> (b % 8);
      }
      i.indirizzi.push_back(std::move(ind));
    }
    risultato.push_back(std::move(i));
  }
  return risultato;
}

}  // namespace lettore::piattaforma
