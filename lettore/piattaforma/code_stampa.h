// The computer's print queues as a source of printer addresses: the printers it prints to are
// often on networks that no interface of its own reaches.
//
// What a queue says about its printer is read by the system's print service (code_stampa_posix.cpp:
// the CUPS scheduler that libcups reaches; code_stampa_windows.cpp: the spooler's printers and the
// Standard TCP/IP Port monitor's keys); turning device URIs and port names into hosts is portable
// and lives in code_stampa.cpp.
#ifndef LETTORE_CODE_STAMPA_H_
#define LETTORE_CODE_STAMPA_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"

namespace lettore {

// The host of a network printer's device URI (socket, ipp, ipps, http, https, lpd; scheme in any
// case), without user information or port. Empty for other schemes (usb, smb, dnssd, file...), a
// missing host, and an IPv6 literal: the scan reads IPv4 printers only.
std::optional<std::string> hostDaURI(std::string_view uri);

// An IPv4 address standing in a Windows port name: "IP_192.168.5.20", "192.168.5.20",
// "192.168.5.20_1" (a second port to the same printer). Empty for any other name.
std::optional<std::string> ipv4DaNomePorta(std::string_view porta);

// One port of a Windows printer, with what the Standard TCP/IP Port monitor keeps for it (empty
// texts when the port has no key or the key no such value).
struct PortaStampante {
  std::string nome;
  std::string hostName;
  std::string ipAddress;
};

// The printer's host behind a port: the monitor's HostName, else its IPAddress, else an IPv4
// address in the port's name. Empty for ports with no address (WSD, USB, LPT, FILE, CUPS:...).
std::optional<std::string> hostDaPorta(const PortaStampante& porta);

// The port names of a printer's port field, which lists several separated by commas (printer
// pooling); blanks trimmed, empty pieces dropped.
std::vector<std::string> nomiPorte(std::string_view campo);

// The text as an IPv4 address in dotted decimal ("a.b.c.d", each of the four numbers 0-255
// without a sign), normalised (leading zeros dropped); empty when it is not one.
std::optional<std::string> ipv4Puntato(std::string_view testo);

namespace piattaforma {

// The hosts (names or IPv4 texts) of the printers that the computer's print queues point to, each
// once, in the order the system lists them. POSIX: the device URIs of the queues of the CUPS
// scheduler libcups reaches (CUPS_SERVER, the client configuration, the default socket or
// localhost:631), each wait bounded by a few seconds. Windows: the ports of the printers that
// EnumPrinters lists (local and connections). No print service, or none reachable, is an empty
// list, not an error: a computer without queues is the common case.
std::vector<std::string> hostDelleCode();

// The IPv4 addresses of a host name or address text, each once, in the resolver's order. An empty
// list when the name resolves to IPv6 addresses only; an error when it does not resolve.
Risultato<std::vector<std::string>> indirizziIPv4(const std::string& host);

}  // namespace piattaforma
}  // namespace lettore

#endif  // LETTORE_CODE_STAMPA_H_
