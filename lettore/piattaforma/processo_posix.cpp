#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  // The pointers borrow the strings of `comando` and `argomenti`, which outlive the spawn.
  // posix_spawn wants non-const pointers but does not write through them, hence the casts.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(comando.c_str()));
  for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int tubo[2] = {-1, -1};
  // O_CLOEXEC closes both original ends in the child at exec; the copies that dup2 puts on 1 and 2
  // do not carry the flag and stay open.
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
    // File actions run in the order they were added, so descriptor 1 must already be the null
    // device here.
    posix_spawn_file_actions_adddup2(&azioni, 1, 2);
  }
  pid_t pid = -1;
  const int rc = cartellaComandi.empty()
                     ? posix_spawnp(&pid, programma.c_str(), &azioni, nullptr, argv.data(), environ)
                     : posix_spawn(&pid, programma.c_str(), &azioni, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&azioni);
  // While this process holds a writing end, the read below can never see the end of the pipe.
  if (catturaUscita) ::close(tubo[1]);
  if (rc != 0) {
    if (catturaUscita) ::close(tubo[0]);
    return esito;
  }
  esito.avviato = true;
  if (catturaUscita) {
    char buffer[4096];
    // Reading comes before waitpid: a command that fills the pipe blocks until someone empties it,
    // and would never end if we waited first.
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
  // A death by signal is reported the way shells do it: SIGKILL (9) gives 137.
  esito.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
  return esito;
}

EsitoProgramma eseguiConLimite(const std::string& percorso,
                               const std::vector<std::string>& argomenti,
                               std::chrono::milliseconds limite) {
  EsitoProgramma esito;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(percorso.c_str()));
  for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int tubo[2] = {-1, -1};
  if (::pipe2(tubo, O_CLOEXEC) != 0) return esito;
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&azioni, tubo[1], 1);
  posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributi;
  posix_spawnattr_init(&attributi);
  // A group of its own (its id is the program's), so that one signal reaches all it started.
  posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributi, 0);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, percorso.c_str(), &azioni, &attributi, argv.data(), environ);
  posix_spawn_file_actions_destroy(&azioni);
  posix_spawnattr_destroy(&attributi);
  ::close(tubo[1]);
  if (rc != 0) {
    ::close(tubo[0]);
    return esito;
  }
  esito.avviato = true;
  const auto scadenza = std::chrono::steady_clock::now() + limite;
  constexpr std::size_t kUscitaMassima = 65536;
  // The pipe ends when the program and every process holding it have ended or closed it.
  for (;;) {
    // Rounded up: truncating would end the wait up to a millisecond before the limit.
    const auto resto =
        std::chrono::ceil<std::chrono::milliseconds>(scadenza - std::chrono::steady_clock::now());
    if (resto.count() <= 0) {
      esito.scaduto = true;
      break;
    }
    pollfd p{tubo[0], POLLIN, 0};
    const int pronti = ::poll(&p, 1, static_cast<int>(std::min<long long>(resto.count(), 1000)));
    if (pronti < 0 && errno != EINTR) break;
    if (pronti <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(tubo[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t spazio = kUscitaMassima - std::min(kUscitaMassima, esito.uscita.size());
    esito.uscita.append(buffer, std::min(spazio, static_cast<std::size_t>(n)));
  }
  // The whole group goes, whether the program ended by itself or not: nothing it started may
  // outlive the check. The program is not reaped before the signal (WNOWAIT), so the group's id
  // cannot have passed to another process.
  if (!esito.scaduto) {
    // The output ended: wait for the program itself to end, still within the limit.
    for (;;) {
      siginfo_t info{};
      const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      if (r == 0 && info.si_pid == pid) break;
      if (r < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= scadenza) {
        esito.scaduto = true;
        break;
      }
      ::usleep(10000);
    }
  }
  ::kill(-pid, SIGKILL);
  ::close(tubo[0]);
  int stato = 0;
  while (::waitpid(pid, &stato, 0) < 0 && errno == EINTR) {
  }
  if (!esito.scaduto)
    esito.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
  return esito;
}

void impostaCartellaComandi(std::string cartella) { cartellaComandi = std::move(cartella); }

std::string_view sistemaDelProgramma() {
#if defined(__aarch64__)
  return "linux-arm64";
#else
  return "linux-x86_64";
#endif
}

bool eAmministratore() { return ::geteuid() == 0; }

Esito rilanciaComeAmministratore(const std::string&) {
  return fallimento("permesso di amministratore non concesso");
}

}  // namespace lettore::piattaforma
