// The definition of the hourly scheduled task, as the Task Scheduler's XML document (schema 1.2),
// and the bytes it is stored as.
#ifndef LETTORE_ATTIVITA_H_
#define LETTORE_ATTIVITA_H_

#include <chrono>
#include <string>
#include <string_view>

namespace lettore {

// The task document: the installed program `programma` run every hour as the local system account
// with "esegui --config" and the quoted `configurazione`, starting two minutes after `adesso` in
// local time. Only the two paths are escaped for XML ("&", "<", ">", double quote; invalid UTF-8
// becomes U+FFFD); every line ends with a line feed. Never fails.
std::string xmlAttivita(const std::string& programma, const std::string& configurazione,
                        std::chrono::system_clock::time_point adesso =
                            std::chrono::system_clock::now());

// `testo` (UTF-8) as stored for schtasks: every line feed made CR LF, UTF-16 little-endian after
// the byte-order mark FF FE, characters above U+FFFF as surrogate pairs, invalid UTF-8 as U+FFFD.
// Never fails.
std::string utf16ConBOM(std::string_view testo);

}  // namespace lettore

#endif  // LETTORE_ATTIVITA_H_
