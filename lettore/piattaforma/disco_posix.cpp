/*
 * Puts content on the disk through raw descriptors and gives files their names with a rename.
 * `scriviSuDisco` makes the bytes durable, `rinomina` switches the name, and `sincronizzaCartella`
 * makes the switch durable; callers need that order. `sostituisciProgramma` runs the last two
 * steps itself and expects a file already flushed.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "lettore/piattaforma/disco.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/piattaforma_interna.h"

namespace lettore::piattaforma {

using interna::daErrno;

namespace {

int chiudi(int fd) {
  // A close interrupted by a signal has still released the descriptor on Linux: never retry.
  return ::close(fd);
}

}  // namespace

Esito scriviSuDisco(const std::string& percorso, std::string_view contenuto, unsigned permessi,
                    std::string_view contesto) {
  int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  static_cast<mode_t>(permessi));
  if (fd < 0) return fallimento(daErrno(contesto, errno));
  // open() applies the umask, and an existing file keeps its old mode: set it outright.
  if (::fchmod(fd, static_cast<mode_t>(permessi)) != 0) {
    // Saved first, since close() may overwrite errno and the error would then give the wrong
    // reason.
    int e = errno;
    chiudi(fd);
    return fallimento(daErrno(contesto, e));
  }
  const char* p = contenuto.data();
  std::size_t resto = contenuto.size();
  // write() may accept fewer bytes than asked, so the loop advances by what was taken. Empty
  // content skips it and is still flushed below.
  while (resto > 0) {
    ssize_t n = ::write(fd, p, resto);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      chiudi(fd);
      return fallimento(daErrno(contesto, e));
    }
    p += n;
    resto -= static_cast<std::size_t>(n);
  }
  // Without this a power cut after the rename may leave the new name over empty content.
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    chiudi(fd);
    return fallimento(daErrno(contesto, e));
  }
  // An interrupted close counts as success: the content was flushed by the fsync above.
  if (chiudi(fd) != 0 && errno != EINTR) return fallimento(daErrno(contesto, errno));
  return {};
}

Esito rinomina(const std::string& da, const std::string& a, std::string_view contesto) {
  if (std::rename(da.c_str(), a.c_str()) != 0) return fallimento(daErrno(contesto, errno));
  return {};
}

Esito sostituisciProgramma(const std::string& nuovo, const std::string& programma,
                           std::string_view contesto) {
  struct stat vecchio {};
  if (::stat(programma.c_str(), &vecchio) != 0) return fallimento(daErrno(contesto, errno));
  // Done before the rename, so the program's name never leads to a file that lacks its execute
  // bits. The mask drops the file type and keeps the permission bits: 0100755 becomes 0755.
  if (::chmod(nuovo.c_str(), vecchio.st_mode & 07777) != 0)
    return fallimento(daErrno(contesto, errno));
  if (std::rename(nuovo.c_str(), programma.c_str()) != 0)
    return fallimento(daErrno(contesto, errno));
  // "/opt/x/prog" gives "/opt/x"; a bare "prog" lives in the current folder, ".".
  const std::size_t barra = programma.rfind('/');
  sincronizzaCartella(barra == std::string::npos ? "." : programma.substr(0, barra));
  return {};
}

void sincronizzaCartella(const std::string& cartella) {
  int fd = ::open(cartella.empty() ? "." : cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Only an interruption is retried; any other failure ends the loop and is ignored.
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  chiudi(fd);
}

}  // namespace lettore::piattaforma
