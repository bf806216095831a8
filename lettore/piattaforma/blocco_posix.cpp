#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

#include "lettore/piattaforma/blocco.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

Risultato<std::optional<BloccoFile>> BloccoFile::prova(const std::string& percorso) {
  int fd;
  do {
    fd = ::open(percorso.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fallimento(erroreSistema(percorso, std::error_code(errno, std::generic_category())));
  // flock, not fcntl locks: those belong to the process, so a second open in the same process
  // would silently share them, and closing any descriptor of the file would drop them.
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int codice = errno;
    ::close(fd);
    if (codice == EWOULDBLOCK) return std::optional<BloccoFile>();
    return fallimento(erroreSistema(percorso, std::error_code(codice, std::generic_category())));
  }
  return std::optional<BloccoFile>(BloccoFile(fd));
}

void BloccoFile::rilascia() {
  if (manico_ == kNessuno) return;
  // Closing the only descriptor of the open file drops its lock.
  ::close(static_cast<int>(manico_));
  manico_ = kNessuno;
}

}  // namespace lettore::piattaforma
