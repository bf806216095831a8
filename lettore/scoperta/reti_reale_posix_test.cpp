// The local networks as the system reports them, in a network namespace this test builds with its
// own interfaces. Only addresses are configured: nothing is sent to them.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lettore/scoperta/reti.h"

namespace lettore {
namespace {

// Runs through the shell, so redirections and builtins such as `command -v` work. A command that
// could not be started counts as failed, like one with a nonzero exit; its output is lost either
// way.
bool esegui(const std::string& comando) {
  return std::system((comando + " >/dev/null 2>&1").c_str()) == 0;
}

class SpazioDiRete {
 public:
  explicit SpazioDiRete(std::string nome) : nome_(std::move(nome)) {
    creato_ = esegui("ip netns add " + nome_);
  }
  // Deletes the namespace only if this object created it: when `ip netns add` fails because the
  // name is taken, the existing one is left alone.
  ~SpazioDiRete() {
    if (creato_) esegui("ip netns del " + nome_);
  }
  bool creato() const { return creato_; }
  // `ip -n` acts inside the named namespace while this process stays in its own.
  bool ip(const std::string& argomenti) { return esegui("ip -n " + nome_ + " " + argomenti); }
  const std::string& nome() const { return nome_; }

 private:
  std::string nome_;
  bool creato_ = false;
};

// retiLocali() run by a child process that has entered the namespace; one network per line.
std::vector<std::string> retiNelloSpazio(const std::string& nome, std::string* errore) {
  int tubo[2];
  if (pipe(tubo) != 0) {
    *errore = "pipe";
    return {};
  }
  // Entering a namespace changes the calling thread for good, so a child does it and the test
  // process keeps its own network.
  pid_t figlio = fork();
  if (figlio == 0) {
    close(tubo[0]);
    int fd = open(("/var/run/netns/" + nome).c_str(), O_RDONLY);
    // `_exit` ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test. The codes 3 and 4 tell which step failed.
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(3);
    std::string testo;
    for (const auto& r : retiLocali()) testo += r + "\n";
    if (write(tubo[1], testo.data(), testo.size()) != static_cast<ssize_t>(testo.size())) _exit(4);
    _exit(0);
  }
  // The parent must drop its own write end: while any writer is open, `read` blocks instead of
  // returning 0 and the loop below would not end.
  close(tubo[1]);
  std::string testo;
  char buffer[512];
  ssize_t n;
  while ((n = read(tubo[0], buffer, sizeof buffer)) > 0) testo.append(buffer, n);
  close(tubo[0]);
  int stato = 0;
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit.
  waitpid(figlio, &stato, 0);
  // The message carries the raw wait status, not the exit code: on Linux exit code 3 shows up as
  // 768.
  if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) {
    *errore = "il processo nello spazio di rete è terminato con " + std::to_string(stato);
    return {};
  }
  std::vector<std::string> reti;
  std::size_t inizio = 0;
  // Each network ends with a newline, so "a\nb\n" gives two entries and empty output gives none.
  for (std::size_t fine; (fine = testo.find('\n', inizio)) != std::string::npos; inizio = fine + 1)
    reti.push_back(testo.substr(inizio, fine - inizio));
  return reti;
}

TEST(RetiReale, InterfacceDiUnoSpazioDiRete) {
  if (!std::filesystem::is_directory(LETTORE_SORGENTI "/../shared"))
    GTEST_SKIP() << "cartella shared assente";
  if (geteuid() != 0 || !esegui("command -v ip")) GTEST_SKIP() << "servono root e iproute2";
  // The process id in the name keeps simultaneous runs apart.
  SpazioDiRete spazio("lettore-reti-" + std::to_string(getpid()));
  if (!spazio.creato()) GTEST_SKIP() << "impossibile creare uno spazio di rete";

  // Bridges stand in for network cards: they need no kernel module beyond the usual ones and can
  // be up without a cable.
  struct Interfaccia {
    const char* nome;
    bool su;
    std::vector<const char*> indirizzi;
  };
  const Interfaccia interfacce[] = {
      {"lan0", true, {"8.8.8.8/24", "169.254.3.4/16", "172.16.5.9/16"}},
      {"Tailscale", true, {"10.1.2.3/24"}},
      {"utun2", true, {"10.2.3.4/24"}},
      {"OpenVPN-TAP", true, {"10.3.4.5/24"}},
      {"eth-utun", true, {"192.168.1.130/25"}},
      {"giu0", false, {"10.4.5.6/24"}},
      {"lan1", true, {"172.16.5.20/24", "10.5.6.7/8"}},
  };
  for (const auto& i : interfacce) {
    ASSERT_TRUE(spazio.ip(std::string("link add name ") + i.nome + " type bridge"))
        << "interfaccia " << i.nome;
    for (const char* a : i.indirizzi)
      ASSERT_TRUE(spazio.ip(std::string("addr add ") + a + " dev " + i.nome));
    if (i.su) {
      ASSERT_TRUE(spazio.ip(std::string("link set ") + i.nome + " up"));
    }
  }
  ASSERT_TRUE(spazio.ip("addr add 10.9.9.9/24 dev lo"));
  ASSERT_TRUE(spazio.ip("link set lo up"));

  std::string errore;
  auto reti = retiNelloSpazio(spazio.nome(), &errore);
  ASSERT_TRUE(errore.empty()) << errore;
  EXPECT_EQ(reti, (std::vector<std::string>{"172.16.5.0/24", "192.168.1.128/25", "10.5.6.0/24"}));
}

}  // namespace
}  // namespace lettore
