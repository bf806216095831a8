/*
 * Keeps one POSIX descriptor in `f_`, with -1 meaning closed or moved away. `crea` hands out an
 * open object, `scrivi` advances the file position, and `svuota` must come before `chiudi` if the
 * data has to be on the disk. Once closed, writing and flushing fail with EBADF, while closing
 * again succeeds. Calls interrupted by a signal are repeated, except the close.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "lettore/piattaforma/file_scrittura.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

namespace {

Errore erroreErrno(std::string_view contesto, int codice) {
  return erroreSistema(contesto, std::error_code(codice, std::generic_category()));
}

}  // namespace

Risultato<FileScrittura> FileScrittura::crea(const std::string& percorso) {
  int f;
  do {
    f = ::open(percorso.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (f < 0 && errno == EINTR);
  if (f < 0) return fallimento(erroreErrno(percorso, errno));
  return FileScrittura(f, percorso);
}

// The source is left at -1, so its destructor closes nothing; a plain copy of the number would
// have both objects close the same descriptor.
FileScrittura::FileScrittura(FileScrittura&& altro) noexcept
    : f_(std::exchange(altro.f_, -1)), percorso_(std::move(altro.percorso_)) {}

FileScrittura& FileScrittura::operator=(FileScrittura&& altro) noexcept {
  // Without this test a self-move would close the file and lose it.
  if (this != &altro) {
    (void)chiudi();
    f_ = std::exchange(altro.f_, -1);
    percorso_ = std::move(altro.percorso_);
  }
  return *this;
}

FileScrittura::~FileScrittura() { (void)chiudi(); }

Esito FileScrittura::scrivi(std::string_view dati) {
  if (f_ < 0) return fallimento(erroreErrno("scrittura di " + percorso_, EBADF));
  while (!dati.empty()) {
    const ssize_t n = ::write(static_cast<int>(f_), dati.data(), dati.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallimento(erroreErrno("scrittura di " + percorso_, errno));
    }
    // A regular file or device that accepts nothing without an error would loop for ever.
    if (n == 0) return fallimento(erroreErrno("scrittura di " + percorso_, EIO));
    // If 10 bytes were asked for and 3 taken, the next turn writes the remaining 7.
    dati.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Esito FileScrittura::svuota() {
  if (f_ < 0) return fallimento(erroreErrno("scrittura di " + percorso_, EBADF));
  while (::fsync(static_cast<int>(f_)) != 0) {
    if (errno == EINTR) continue;
    return fallimento(erroreErrno("scrittura di " + percorso_, errno));
  }
  return {};
}

Esito FileScrittura::chiudi() {
  if (f_ < 0) return {};
  // Marked closed before the call, so that after a failed close the destructor does not close the
  // same number again.
  const int f = static_cast<int>(std::exchange(f_, -1));
  // No retry on EINTR: on Linux the descriptor is already gone, and a retry could close another
  // thread's new file.
  if (::close(f) != 0 && errno != EINTR) {
    return fallimento(erroreErrno("chiusura di " + percorso_, errno));
  }
  return {};
}

}  // namespace lettore::piattaforma
