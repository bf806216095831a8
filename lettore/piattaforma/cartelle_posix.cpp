#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {
namespace {

std::string& cartellaServizioImpostata() {
  static std::string cartella = "/var/lib/lettore";
  return cartella;
}

Esito cediUno(const std::string& percorso, uid_t utente, gid_t gruppo) {
  if (::lchown(percorso.c_str(), utente, gruppo) != 0) {
    return fallimento(erroreSistema(percorso, std::error_code(errno, std::generic_category())));
  }
  return {};
}

}  // namespace

std::string cartellaServizio() { return cartellaServizioImpostata(); }

void impostaCartellaServizio(std::string cartella) {
  cartellaServizioImpostata() = std::move(cartella);
}

Risultato<std::string> cartellaSistema() { return std::string("C:\\Windows\\System32"); }

bool installazioneConSystemd() { return variabile("ProgramFiles").empty(); }

Esito cediA(const std::string& percorso, const std::string& utente) {
  const passwd* pw = ::getpwnam(utente.c_str());
  const group* gr = ::getgrnam(utente.c_str());
  if (pw == nullptr || gr == nullptr) return fallimento("utente " + utente + " inesistente");
  const uid_t uid = pw->pw_uid;
  const gid_t gid = gr->gr_gid;
  if (auto ceduto = cediUno(percorso, uid, gid); !ceduto) return ceduto;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(percorsoDa(percorso), ec))) {
    return {};
  }
  // Not following links: what the service could plant in its folder must not make root hand
  // over a file elsewhere.
  std::filesystem::recursive_directory_iterator it(percorsoDa(percorso), ec), fine;
  if (ec) return fallimento(erroreSistema(percorso, ec));
  for (; it != fine; it.increment(ec)) {
    if (auto ceduto = cediUno(testoDa(it->path()), uid, gid); !ceduto) return ceduto;
  }
  if (ec) return fallimento(erroreSistema(percorso, ec));
  return {};
}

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
  const int fd =
      ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return fallimento(erroreSistema(percorso, std::error_code(errno, std::generic_category())));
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
