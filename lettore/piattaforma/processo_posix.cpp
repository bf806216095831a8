#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "lettore/piattaforma/processo.h"

extern char** environ;

namespace lettore::piattaforma {
namespace {

std::string cartellaComandi;  // the tests' stand-ins; empty: PATH

}  // namespace

EsitoComando eseguiComando(const std::string& comando, const std::vector<std::string>& argomenti,
                           bool catturaUscita) {
  EsitoComando esito;
  const std::string programma =
      cartellaComandi.empty() ? comando : cartellaComandi + "/" + comando;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(comando.c_str()));
  for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int tubo[2] = {-1, -1};
  if (catturaUscita && ::pipe2(tubo, O_CLOEXEC) != 0) return esito;
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
  if (catturaUscita) {
    // One pipe for both streams keeps the order in which the command wrote.
    posix_spawn_file_actions_adddup2(&azioni, tubo[1], 1);
    posix_spawn_file_actions_adddup2(&azioni, tubo[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&azioni, 1, 2);
  }
  pid_t pid = -1;
  const int rc = cartellaComandi.empty()
                     ? posix_spawnp(&pid, programma.c_str(), &azioni, nullptr, argv.data(), environ)
                     : posix_spawn(&pid, programma.c_str(), &azioni, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&azioni);
  if (catturaUscita) ::close(tubo[1]);
  if (rc != 0) {
    if (catturaUscita) ::close(tubo[0]);
    return esito;
  }
  esito.avviato = true;
  if (catturaUscita) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(tubo[0], buffer, sizeof buffer);
      if (n > 0) {
        esito.uscita.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(tubo[0]);
  }
  int stato = 0;
  while (::waitpid(pid, &stato, 0) < 0) {
    if (errno != EINTR) {
      esito.stato = -1;
      return esito;
    }
  }
  esito.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
  return esito;
}

void impostaCartellaComandi(std::string cartella) { cartellaComandi = std::move(cartella); }

bool eAmministratore() { return ::geteuid() == 0; }

Esito rilanciaComeAmministratore(const std::string&) {
  return fallimento("permesso di amministratore non concesso");
}

}  // namespace lettore::piattaforma
