// The definition of the hourly scheduled task, as the Task Scheduler's XML document (schema 1.2),
// and the bytes it is stored as.
#ifndef LETTORE_ATTIVITA_H_
#define LETTORE_ATTIVITA_H_

#include <chrono>
#include <string>
#include <string_view>

#include "lettore/base/errore.h"

namespace lettore {

// What the task's Exec action starts: the program file and its argument text.
struct AzioneAttivita {
  std::string comando;
  std::string argomenti;
};

// The action for the installed program `programma` and the configuration `configurazione`: cmd.exe
// of `cartellaSistema` (with /d /v:off, so that no AutoRun command and no delayed expansion of the
// machine's settings come in), which first moves `<programma>.vecchio` back to the program's name
// when the program file is missing, as a power cut between the two renames of an update leaves
// it, and then runs the program with "esegui --config" and the quoted configuration; the task's
// result is then the program's exit status. Every path stands between double quotes, where cmd
// takes & | < > ( ) ^ ! and spaces as they are; error "percorso non adatto all'attività pianificata
// (contiene %, \" o un carattere di controllo): <path>" for a path with one of the characters cmd
// would still read there.
Risultato<AzioneAttivita> azioneAttivita(const std::string& cartellaSistema,
                                         const std::string& programma,
                                         const std::string& configurazione);

// The task document: `azione` run every hour as the local system account, starting two minutes
// after `adesso` in local time. Only the action's two texts are escaped for XML ("&", "<", ">",
// double quote; invalid UTF-8 becomes U+FFFD); every line ends with a line feed. Never fails.
std::string xmlAttivita(const AzioneAttivita& azione, std::chrono::system_clock::time_point adesso =
                                                          std::chrono::system_clock::now());

// `testo` (UTF-8) as stored for schtasks: every line feed made CR LF, UTF-16 little-endian after
// the byte-order mark FF FE, characters above U+FFFF as surrogate pairs, invalid UTF-8 as U+FFFD.
// Never fails.
std::string utf16ConBOM(std::string_view testo);

}  // namespace lettore

#endif  // LETTORE_ATTIVITA_H_
