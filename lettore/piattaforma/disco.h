// Writes that survive a power cut, not only a killed process: the data reaches the disk before
// the file takes its final name, and the folder entry after it. POSIX and Windows side by side.
#ifndef LETTORE_DISCO_H_
#define LETTORE_DISCO_H_

#include <string>
#include <string_view>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

// Creates or truncates the file at `percorso`, narrows its permissions to `permessi` before any
// content goes in (where the system applies them), writes `contenuto` and flushes it to the disk
// (fsync / FlushFileBuffers) before closing. Errors read "`contesto`: reason". On failure the
// file may be left partly written; the caller decides what to do with it.
Esito scriviSuDisco(const std::string& percorso, std::string_view contenuto, unsigned permessi,
                    std::string_view contesto);

// Renames `da` to `a` in the same folder, replacing a file already there; on Windows the move
// is written through before the call returns.
Esito rinomina(const std::string& da, const std::string& a, std::string_view contesto);

// Flushes the folder's own entries so that a rename just done in it survives a power cut. Best
// effort, never fails: some file systems refuse to flush a folder, and the file is already in
// place. A no-op on Windows, where the write-through move covers it.
void sincronizzaCartella(const std::string& cartella);

// Puts the file `nuovo` (flushed to the disk already) in the place of the program file
// `programma`, which may be running. POSIX: `nuovo` takes the program's permission bits, then one
// rename replaces it and the folder is flushed: any instant sees the old file or the new one.
// Windows, where a running program can be renamed but not replaced: the program is moved to
// `<programma>.vecchio` (replacing one there), then `nuovo` to the program's name, each move
// written through; when the second move fails the first is undone. Errors: "`contesto`: reason".
Esito sostituisciProgramma(const std::string& nuovo, const std::string& programma,
                           std::string_view contesto);

}  // namespace lettore::piattaforma

#endif  // LETTORE_DISCO_H_
