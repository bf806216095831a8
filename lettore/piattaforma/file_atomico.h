// Whole-file reads and writes that never leave a half-written file behind, and the conversion
// between the program's UTF-8 path texts and std::filesystem paths.
#ifndef LETTORE_FILE_ATOMICO_H_
#define LETTORE_FILE_ATOMICO_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "lettore/base/errore.h"

namespace lettore {

// Paths are UTF-8 texts everywhere in the program; going through char8_t keeps them UTF-8 on
// Windows too, where a plain char path would be read in the ANSI code page.
std::filesystem::path percorsoDa(std::string_view testo);
std::string testoDa(const std::filesystem::path& percorso);

// The whole content of a file. A missing file gives an error whose message names the path; use
// std::filesystem::exists first when a missing file is not an error.
Risultato<std::string> leggiFile(const std::string& percorso);

// Replaces the file at `percorso` with `contenuto`: written to a temporary file in the same
// folder with permissions `permessi` (where the system applies them), flushed to the disk, then
// renamed over the old one, and the folder flushed after it. On any failure the old file is left
// as it was and the temporary file is removed. The folder must exist.
Esito scriviSostituendo(const std::string& percorso, std::string_view contenuto, unsigned permessi);

// Writes `contenuto` to `temporaneo` (created or truncated, permissions `permessi` where the
// system applies them), flushes it to the disk, renames it to `finale` (replacing a file there)
// and flushes the folder. Readers of the folder see no file or the whole one under `finale`,
// after a killed process and after a power cut alike. On failure the error names `finale`; a
// failed write removes `temporaneo`, a failed rename leaves it whole in place (the caller's
// naming rules decide whether it matters).
Esito scriviERinomina(const std::string& temporaneo, const std::string& finale,
                      std::string_view contenuto, unsigned permessi);

// Creates `cartella` with its missing parents; the folders made here get permissions 0755
// (where the system applies them). Errors read "creazione di <folder>: reason".
Esito creaCartelle(const std::string& cartella);

}  // namespace lettore

#endif  // LETTORE_FILE_ATOMICO_H_
