#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "lettore/piattaforma/browser.h"
#include "lettore/piattaforma/piattaforma_interna.h"

extern char** environ;

namespace lettore::piattaforma {
namespace {

// The first executable regular file named `nome` in the folders of PATH; empty when none.
std::string cercaSulPath(std::string_view nome) {
  const char* path = std::getenv("PATH");
  std::string_view resto = path != nullptr ? path : "";
  while (true) {
    const std::size_t due = resto.find(':');
    std::string_view cartella = resto.substr(0, due);
    // An empty entry is the current folder, which is never searched: a page opened from a
    // downloads folder must not run an xdg-open planted there.
    if (!cartella.empty() && cartella.front() == '/') {
      std::string candidato = std::string(cartella) + "/" + std::string(nome);
      struct stat info {};
      if (::stat(candidato.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidato.c_str(), X_OK) == 0)
        return candidato;
    }
    if (due == std::string_view::npos) break;
    resto.remove_prefix(due + 1);
  }
  return "";
}

}  // namespace

Risultato<Apertura> apriNelBrowser(const std::string& percorso) {
  const std::string programma = cercaSulPath("xdg-open");
  if (programma.empty()) return Apertura::senzaProgramma;
  std::vector<char*> argv = {const_cast<char*>(programma.c_str()),
                             const_cast<char*>(percorso.c_str()), nullptr};
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributi;
  posix_spawnattr_init(&attributi);
  // Its own session: a browser it starts stays when the terminal closes.
  posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int esito = posix_spawn(&pid, programma.c_str(), &azioni, &attributi, argv.data(), environ);
  posix_spawnattr_destroy(&attributi);
  posix_spawn_file_actions_destroy(&azioni);
  if (esito != 0) return fallimento(interna::daErrno(programma, esito));
  return Apertura::avviata;
}

}  // namespace lettore::piattaforma
