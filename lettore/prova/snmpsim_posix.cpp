#include "lettore/prova/snmpsim_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lettore/piattaforma/piattaforma.h"

extern char** environ;

namespace lettore::prova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void imposta(std::string* motivo, std::string testo) {
  if (motivo != nullptr) *motivo = std::move(testo);
}

// A port that is free for UDP on every address at the moment of the test. Another process may take
// it before snmpsimd binds it; the caller then sees the agent fail to come up and tries again.
std::uint16_t portaLibera(const std::vector<std::string>& indirizzi) {
  for (int prova = 0; prova < 50; ++prova) {
    std::vector<int> aperti;
    std::uint16_t porta = 0;
    bool ok = true;
    for (const auto& ind : indirizzi) {
      int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (s < 0) return 0;
      aperti.push_back(s);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(porta);
      if (::inet_pton(AF_INET, ind.c_str(), &a.sin_addr) != 1 ||
          ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ok = false;
        break;
      }
      if (porta == 0) {
        socklen_t l = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
        porta = ntohs(a.sin_port);
      }
    }
    for (int s : aperti) ::close(s);
    if (ok && porta != 0) return porta;
  }
  return 0;
}

void codificaLunghezza(std::vector<std::uint8_t>& v, std::size_t n) {
  if (n < 0x80) {
    v.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    v.push_back(0x81);
    v.push_back(static_cast<std::uint8_t>(n));
  } else {
    v.push_back(0x82);
    v.push_back(static_cast<std::uint8_t>(n >> 8));
    v.push_back(static_cast<std::uint8_t>(n));
  }
}

std::vector<std::uint8_t> tlv(std::uint8_t tag, const std::vector<std::uint8_t>& dentro) {
  std::vector<std::uint8_t> v{tag};
  codificaLunghezza(v, dentro.size());
  v.insert(v.end(), dentro.begin(), dentro.end());
  return v;
}

std::vector<std::uint8_t> unisci(std::initializer_list<std::vector<std::uint8_t>> parti) {
  std::vector<std::uint8_t> v;
  for (const auto& p : parti) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// A v2c Get of sysDescr.0, built by hand so that the harness does not depend on the client it is
// used to test. Any answer at all means the agent is up.
std::vector<std::uint8_t> richiestaProva(const std::string& community) {
  std::vector<std::uint8_t> comm(community.begin(), community.end());
  auto binding = tlv(0x30, unisci({tlv(0x06, {0x2B, 6, 1, 2, 1, 1, 1, 0}), tlv(0x05, {})}));
  auto pdu = tlv(
      0xA0, unisci({tlv(0x02, {0x12, 0x34}), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, binding)}));
  return tlv(0x30, unisci({tlv(0x02, {1}), tlv(0x04, comm), pdu}));
}

bool risponde(const std::string& indirizzo, std::uint16_t porta, const std::string& community) {
  auto s = piattaforma::SocketUdp::connetti(indirizzo, porta);
  if (!s) return false;
  auto richiesta = richiestaProva(community);
  if (!s->invia(richiesta)) return false;
  std::array<std::uint8_t, 4096> buffer{};
  auto r = s->ricevi(buffer, std::chrono::steady_clock::now() + 300ms);
  return r && r->has_value() && **r > 0;
}

std::string coda(const std::string& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string t = ss.str();
  if (t.size() > 1500) t = "..." + t.substr(t.size() - 1500);
  return t;
}

// Starts `argomenti` (the program first, searched in PATH unless it is a path) in a process group
// of its own, so that stopping it takes its children too: input from /dev/null, output and errors
// appended to `registro`, this process's environment unless `ambiente` is given. -1 when it cannot
// start.
pid_t avviaInGruppo(std::vector<std::string> argomenti, const std::string& registro,
                    const std::vector<std::string>* ambiente = nullptr) {
  std::vector<char*> argv;
  for (auto& a : argomenti) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> copiaAmbiente;
  std::vector<char*> envp;
  if (ambiente != nullptr) {
    copiaAmbiente = *ambiente;
    for (auto& x : copiaAmbiente) envp.push_back(x.data());
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&azioni, 1, registro.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&azioni, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &azioni, &attr, argv.data(),
                          ambiente != nullptr ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&azioni);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

bool programmaPresente(const std::string& programma) {
  const char* percorso = std::getenv("PATH");
  std::string elenco = percorso != nullptr ? percorso : "/usr/bin:/bin";
  std::stringstream ss(elenco);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string p = dir + "/" + programma;
    if (::access(p.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string cartellaStampanti() {
  std::error_code ec;
  fs::path p = fs::path(LETTORE_SORGENTI) / ".." / "shared" / "printers";
  if (!fs::is_directory(p, ec)) return "";
  return fs::weakly_canonical(p, ec).string();
}

std::unique_ptr<AgenteSnmpsim> AgenteSnmpsim::avvia(const std::string& cartellaDati,
                                                    const std::vector<std::string>& indirizzi,
                                                    std::string* motivo,
                                                    const std::vector<std::string>& opzioni) {
  if (!programmaPresente("snmpsimd")) {
    imposta(motivo, "snmpsimd non è installato");
    return nullptr;
  }
  for (const auto& ind : indirizzi) {
    if (ind.rfind("127.", 0) != 0) {
      imposta(motivo, "snmpsimd solo su loopback, non su " + ind);
      return nullptr;
    }
  }
  if (indirizzi.empty()) {
    imposta(motivo, "nessun indirizzo");
    return nullptr;
  }
  std::error_code ec;
  if (!fs::is_directory(cartellaDati, ec)) {
    imposta(motivo, "cartella " + cartellaDati + " assente");
    return nullptr;
  }

  std::unique_ptr<AgenteSnmpsim> a(new AgenteSnmpsim());
  a->indirizzi_ = indirizzi;
  std::string modello = (fs::temp_directory_path(ec) / "lettore-snmpsim.XXXXXX").string();
  if (::mkdtemp(modello.data()) == nullptr) {
    imposta(motivo, "cartella temporanea non creata");
    return nullptr;
  }
  a->lavoro_ = modello;
  fs::path dati = fs::path(a->lavoro_) / "dati";
  fs::path cache = fs::path(a->lavoro_) / "cache";
  fs::create_directories(dati, ec);
  fs::create_directories(cache, ec);

  for (auto it = fs::recursive_directory_iterator(cartellaDati, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".snmprec") continue;
    fs::path relativo = fs::relative(it->path(), cartellaDati, ec);
    fs::path dest = dati / relativo;
    fs::create_directories(dest.parent_path(), ec);
    fs::copy_file(it->path(), dest, fs::copy_options::overwrite_existing, ec);
    ::chmod(dest.c_str(), 0644);
    std::string c = relativo.string();
    a->community_.push_back(c.substr(0, c.size() - std::string(".snmprec").size()));
  }
  std::sort(a->community_.begin(), a->community_.end());
  if (a->community_.empty()) {
    imposta(motivo, "nessuna registrazione .snmprec in " + cartellaDati);
    return nullptr;
  }
  for (auto it = fs::recursive_directory_iterator(a->lavoro_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(a->lavoro_.c_str(), 0755);

  std::vector<std::string> argomenti = {"snmpsimd", "--data-dir=" + dati.string(),
                                        "--cache-dir=" + cache.string()};
  if (::geteuid() == 0) {
    // snmpsimd refuses to run as root and drops to this user, which must own its cache.
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = ::getgrnam("nogroup");
    if (pw != nullptr && gr != nullptr) {
      if (::chown(cache.c_str(), pw->pw_uid, gr->gr_gid) != 0) {
        imposta(motivo, "cache di snmpsimd non assegnata a nobody");
        return nullptr;
      }
      argomenti.push_back("--process-user=nobody");
      argomenti.push_back("--process-group=nogroup");
    }
  }

  argomenti.insert(argomenti.end(), opzioni.begin(), opzioni.end());
  std::string log = a->registro();
  for (int prova = 0; prova < 3; ++prova) {
    a->porta_ = portaLibera(indirizzi);
    if (a->porta_ == 0) {
      imposta(motivo, "nessuna porta UDP libera");
      return nullptr;
    }
    std::vector<std::string> arg = argomenti;
    for (const auto& ind : indirizzi)
      arg.push_back("--agent-udpv4-endpoint=" + ind + ":" + std::to_string(a->porta_));
    const pid_t pid = avviaInGruppo(std::move(arg), log);
    if (pid < 0) {
      imposta(motivo, "snmpsimd non avviato");
      return nullptr;
    }
    a->pid_ = pid;

    // Indexing large recordings on the first start takes a few seconds.
    auto limite = std::chrono::steady_clock::now() + 30s;
    bool vivo = true;
    while (std::chrono::steady_clock::now() < limite) {
      int stato = 0;
      if (::waitpid(pid, &stato, WNOHANG) == pid) {
        vivo = false;
        a->pid_ = -1;
        break;
      }
      bool tutti = true;
      for (const auto& ind : indirizzi) {
        if (!risponde(ind, a->porta_, a->community_.front())) {
          tutti = false;
          break;
        }
      }
      if (tutti) return a;
      std::this_thread::sleep_for(100ms);
    }
    if (vivo) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      a->pid_ = -1;
      break;  // alive but silent: another try would not help
    }
    // Exited: most likely the port was taken meanwhile; try another one.
  }
  imposta(motivo, "snmpsimd non risponde; registro: " + coda(log));
  return nullptr;
}

namespace {

void ferma(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  auto limite = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < limite) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

std::unique_ptr<AgenteSnmpd> AgenteSnmpd::avvia(const std::vector<std::string>& righe,
                                                std::string* motivo) {
  const std::string programma = "/usr/sbin/snmpd";
  if (::access(programma.c_str(), X_OK) != 0) {
    imposta(motivo, "snmpd non è installato");
    return nullptr;
  }
  std::unique_ptr<AgenteSnmpd> a(new AgenteSnmpd());
  std::error_code ec;
  std::string modello = (fs::temp_directory_path(ec) / "lettore-snmpd.XXXXXX").string();
  if (::mkdtemp(modello.data()) == nullptr) {
    imposta(motivo, "cartella temporanea non creata");
    return nullptr;
  }
  a->lavoro_ = modello;
  const std::string conf = a->lavoro_ + "/snmpd.conf";
  {
    std::ofstream f(conf);
    f << "rocommunity prova 127.0.0.1\n";
    for (const auto& r : righe) f << r << "\n";
  }
  const std::string log = a->registro();
  for (int prova = 0; prova < 3; ++prova) {
    a->porta_ = portaLibera({"127.0.0.1"});
    if (a->porta_ == 0) {
      imposta(motivo, "nessuna porta UDP libera");
      return nullptr;
    }
    // Fresh persistent folder each time: createUser lines are turned into stored keys there.
    fs::remove_all(a->lavoro_ + "/stato", ec);
    fs::create_directories(a->lavoro_ + "/stato", ec);
    std::vector<std::string> arg = {programma,
                                    "-f",
                                    "-Lf",
                                    log,
                                    "-C",
                                    "-c",
                                    conf,
                                    "-M",
                                    "/nonexistent",
                                    "-m",
                                    "",
                                    "-I",
                                    "-smux",
                                    "udp:127.0.0.1:" + std::to_string(a->porta_)};
    const std::vector<std::string> ambiente = {"SNMP_PERSISTENT_DIR=" + a->lavoro_ + "/stato",
                                               "MIBS=", "PATH=/usr/sbin:/usr/bin:/bin"};
    const pid_t pid = avviaInGruppo(std::move(arg), "/dev/null", &ambiente);
    if (pid < 0) {
      imposta(motivo, "snmpd non avviato");
      return nullptr;
    }
    a->pid_ = pid;
    auto limite = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < limite) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        a->pid_ = -1;
        break;
      }
      if (risponde("127.0.0.1", a->porta_, "prova")) return a;
      std::this_thread::sleep_for(100ms);
    }
    if (a->pid_ > 0) {
      ferma(a->pid_);
      a->pid_ = -1;
      break;
    }
  }
  imposta(motivo, "snmpd non risponde; registro: " + coda(log));
  return nullptr;
}

AgenteSnmpd::~AgenteSnmpd() {
  ferma(pid_);
  if (!lavoro_.empty()) {
    std::error_code ec;
    fs::remove_all(lavoro_, ec);
  }
}

pid_t avviaProcesso(std::vector<std::string> argomenti, const std::string& registro,
                    const std::vector<std::string>* ambiente) {
  return avviaInGruppo(std::move(argomenti), registro, ambiente);
}

void fermaProcesso(pid_t pid) { ferma(pid); }

AgenteSnmpsim::~AgenteSnmpsim() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    auto limite = std::chrono::steady_clock::now() + 3s;
    bool finito = false;
    while (std::chrono::steady_clock::now() < limite) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        finito = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!finito) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (!lavoro_.empty()) {
    std::error_code ec;
    fs::remove_all(lavoro_, ec);
  }
}

}  // namespace lettore::prova
