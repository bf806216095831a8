// Helpers shared by the platform sources of one system (piattaforma_*, tcp_*, http_*, processo_*,
// disco_*). Nothing outside lettore/piattaforma includes this header. Each function is defined in
// piattaforma_posix.cpp or piattaforma_windows.cpp; the Windows-only ones exist only there.
#ifndef LETTORE_PIATTAFORMA_INTERNA_H_
#define LETTORE_PIATTAFORMA_INTERNA_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lettore/base/errore.h"

namespace lettore::piattaforma::interna {

// Waits until the socket has something to read (true) or the deadline passes (false).
Risultato<bool> attendiLettura(std::intptr_t s, std::chrono::steady_clock::time_point scadenza,
                               std::string_view contesto);

// The local port of a bound socket (what the system chose for port 0).
std::uint16_t portaLocale(std::intptr_t s);

// POSIX only. An errno value as an `Errore` saying `contesto: descrizione`, in the words of
// `erroreSistema`.
Errore daErrno(std::string_view contesto, int codice);

// Windows only. Winsock must be started once per process before the first socket.
bool avviaWinsock();
// Windows only. A UTF-8 text as the UTF-16 the wide API takes.
std::wstring largo(std::string_view testo);
// Windows only. UTF-16 text from the wide API as UTF-8; a null pointer is empty text.
std::string utf8(std::wstring_view testo);
std::string utf8(const wchar_t* testo);

}  // namespace lettore::piattaforma::interna

#endif  // LETTORE_PIATTAFORMA_INTERNA_H_
