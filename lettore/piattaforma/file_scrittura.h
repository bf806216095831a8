// A file written front to back through the system's own calls, so that every failure of a write
// or of the close comes back with the system's reason (a stream would swallow it).
#ifndef LETTORE_FILE_SCRITTURA_H_
#define LETTORE_FILE_SCRITTURA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

// Move-only; a file still open at destruction is closed and the outcome ignored: callers that
// care call `chiudi`.
class FileScrittura {
 public:
  // Opens `percorso` for reading and writing, creating it (permissions 0666 less the process's
  // mask, where the system applies them) or emptying it. The error is "<percorso>: <reason>".
  static Risultato<FileScrittura> crea(const std::string& percorso);

  FileScrittura(FileScrittura&& altro) noexcept;
  FileScrittura& operator=(FileScrittura&& altro) noexcept;
  FileScrittura(const FileScrittura&) = delete;
  FileScrittura& operator=(const FileScrittura&) = delete;
  ~FileScrittura();

  // Writes all of `dati` (short writes are continued). The error names the file and the reason.
  Esito scrivi(std::string_view dati);

  // Flushes what was written to the disk (fsync / FlushFileBuffers). The error names the file.
  Esito svuota();

  // Closes the file; a second call does nothing. Some file systems (network drives) report a
  // failed write only here.
  Esito chiudi();

 private:
  FileScrittura(std::intptr_t f, std::string percorso) : f_(f), percorso_(std::move(percorso)) {}
  std::intptr_t f_ = -1;
  std::string percorso_;
};

}  // namespace lettore::piattaforma

#endif  // LETTORE_FILE_SCRITTURA_H_
