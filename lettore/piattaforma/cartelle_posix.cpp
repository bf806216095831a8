#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

Risultato<FileTemporaneo> scriviFileTemporaneo(std::string_view nome, std::string_view contenuto) {
  auto temporanea = cartellaTemporanea();
  if (!temporanea) return fallimento(temporanea.error());
  // mkdtemp makes the folder 0700 under a name nobody could have prepared, so the fixed file name
  // inside it is ours alone.
  std::string modello = testoDa(percorsoDa(*temporanea) / "quorin-XXXXXX");
  if (::mkdtemp(modello.data()) == nullptr) {
    return fallimento(erroreSistema(modello, std::error_code(errno, std::generic_category())));
  }
  const std::string percorso = modello + "/" + std::string(nome);
  FileTemporaneo file(percorso, modello);
  const int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fallimento(erroreSistema(percorso, std::error_code(errno, std::generic_category())));
  std::string_view resto = contenuto;
  while (!resto.empty()) {
    const ssize_t n = ::write(fd, resto.data(), resto.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int codice = errno;
      ::close(fd);
      return fallimento(erroreSistema(percorso, std::error_code(codice, std::generic_category())));
    }
    resto.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) {
    return fallimento(erroreSistema(percorso, std::error_code(errno, std::generic_category())));
  }
  return file;
}

}  // namespace lettore::piattaforma
