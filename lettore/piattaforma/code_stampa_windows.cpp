// The spooler's printers and, for their ports, what the Standard TCP/IP Port monitor keeps in the
// registry. (The monitor's XcvData "GetConfigInfo" would tell the same, but the registry is
// readable without opening the port, and a 32-bit view would hide the keys: they are read from
// the 64-bit view.)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winspool.h>

#include <memory>
#include <vector>

#include "lettore/piattaforma/code_stampa.h"
#include "lettore/piattaforma/piattaforma_interna.h"

namespace lettore::piattaforma {
namespace {

using interna::largo;
using interna::utf8;

constexpr wchar_t kPorte[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

// A REG_SZ value of an open key; empty when it is missing or of another type.
std::string valoreTesto(HKEY chiave, const wchar_t* nome) {
  DWORD byte = 0;
  if (RegGetValueW(chiave, nullptr, nome, RRF_RT_REG_SZ, nullptr, nullptr, &byte) != ERROR_SUCCESS)
    return "";
  std::vector<wchar_t> buffer(byte / sizeof(wchar_t) + 1, L'\0');
  byte = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(chiave, nullptr, nome, RRF_RT_REG_SZ, nullptr, buffer.data(), &byte) !=
      ERROR_SUCCESS)
    return "";
  buffer.back() = L'\0';
  return utf8(buffer.data());
}

PortaStampante porta(const std::string& nome) {
  PortaStampante p{nome, "", ""};
  HKEY chiave = nullptr;
  const std::wstring percorso = std::wstring(kPorte) + largo(nome);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, percorso.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &chiave) != ERROR_SUCCESS)
    return p;
  p.hostName = valoreTesto(chiave, L"HostName");
  p.ipAddress = valoreTesto(chiave, L"IPAddress");
  RegCloseKey(chiave);
  return p;
}

}  // namespace

std::vector<std::string> hostDelleCode() {
  const DWORD quali = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  std::vector<BYTE> buffer;
  DWORD quante = 0;
  // A printer added between the two calls makes the second one ask for more room again.
  for (int tentativo = 0;; ++tentativo) {
    DWORD necessari = 0;
    if (EnumPrintersW(quali, nullptr, 2, buffer.empty() ? nullptr : buffer.data(),
                      static_cast<DWORD>(buffer.size()), &necessari, &quante))
      break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || tentativo >= 4 || necessari == 0) return {};
    buffer.assign(necessari, 0);
  }
  if (buffer.empty()) return {};
  const auto* stampanti = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  std::vector<std::string> host;
  for (DWORD i = 0; i < quante; ++i) {
    for (const std::string& nome : nomiPorte(utf8(stampanti[i].pPortName))) {
      auto h = hostDaPorta(porta(nome));
      if (!h) continue;
      bool nuovo = true;
      for (const std::string& gia : host) nuovo = nuovo && gia != *h;
      if (nuovo) host.push_back(std::move(*h));
    }
  }
  return host;
}

Risultato<std::vector<std::string>> indirizziIPv4(const std::string& nome) {
  if (!interna::avviaWinsock()) return fallimento(nome + " non risolto: Winsock non avviato");
  ADDRINFOW suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_DGRAM;
  ADDRINFOW* elenco = nullptr;
  if (const int rc = GetAddrInfoW(largo(nome).c_str(), nullptr, &suggerimenti, &elenco); rc != 0)
    return fallimento(nome + " non risolto (errore " + std::to_string(rc) + ")");
  std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> guardia(elenco, FreeAddrInfoW);
  std::vector<std::string> indirizzi;
  for (const ADDRINFOW* a = elenco; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    const auto* b = reinterpret_cast<const unsigned char*>(&v4->sin_addr);
    const std::string testo = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
                              std::to_string(b[2]) + "." + std::to_string(b[3]);
    bool nuovo = true;
    for (const std::string& gia : indirizzi) nuovo = nuovo && gia != testo;
    if (nuovo) indirizzi.push_back(testo);
  }
  return indirizzi;
}

}  // namespace lettore::piattaforma
