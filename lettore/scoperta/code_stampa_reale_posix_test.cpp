// The print queues of a real CUPS scheduler (Debian's cupsd), started by the test with its own
// configuration, socket and folders: what libcups lists, and the program's scans reading the
// printers those queues name. Every queue names a loopback printer or no network printer at all;
// the scheduler's backends are empty stand-ins, never run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/code_stampa.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/snmpsim_posix.h"
#include "lettore/scoperta/code_di_stampa.h"

extern char** environ;

namespace lettore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// True when something accepts connections on the local socket at `percorso`.
bool accettaConnessioni(const std::string& percorso) {
  sockaddr_un indirizzo{};
  indirizzo.sun_family = AF_UNIX;
  if (percorso.size() >= sizeof indirizzo.sun_path) return false;
  std::memcpy(indirizzo.sun_path, percorso.c_str(), percorso.size() + 1);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return false;
  const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&indirizzo), sizeof indirizzo) == 0;
  ::close(s);
  return ok;
}

// A private cupsd listening only on a socket in its own folder.
class Cupsd {
 public:
  static std::unique_ptr<Cupsd> avvia(std::string* motivo) {
    if (geteuid() != 0) {
      *motivo = "cupsd di prova: serve l'utente root";
      return nullptr;
    }
    for (const char* p : {"cupsd", "lpadmin", "lpstat"}) {
      if (!prova::programmaPresente(p) && !fs::exists(fs::path("/usr/sbin") / p)) {
        *motivo = std::string(p) + " assente (pacchetti cups-daemon e cups-client)";
        return nullptr;
      }
    }
    std::unique_ptr<Cupsd> c(new Cupsd);
    const fs::path d = c->cartella_.percorso();
    for (const char* sotto : {"conf", "spool", "cache", "state", "log", "tmp", "bin/backend"})
      fs::create_directories(d / sotto);
    // cupsd only checks that a backend for the scheme exists and is executable.
    for (const char* s : {"socket", "ipp", "ipps", "http", "https", "lpd", "dnssd", "usb", "smb"}) {
      std::ofstream(d / "bin/backend" / s).flush();
      chmod((d / "bin/backend" / s).c_str(), 0755);
    }
    for (const auto& e : fs::recursive_directory_iterator(d))
      if (e.is_directory()) chmod(e.path().c_str(), 0755);
    chmod(d.c_str(), 0755);
    chmod((d / "spool").c_str(), 0711);
    std::ofstream(d / "conf/cups-files.conf")
        << "ServerRoot " << (d / "conf").string() << "\nServerBin " << (d / "bin").string()
        << "\nRequestRoot " << (d / "spool").string() << "\nCacheDir " << (d / "cache").string()
        << "\nStateDir " << (d / "state").string() << "\nTempDir " << (d / "tmp").string()
        << "\nErrorLog " << (d / "log/error_log").string()
        << "\nAccessLog " << (d / "log/access_log").string()
        << "\nPageLog " << (d / "log/page_log").string()
        << "\nUser lp\nGroup lp\nSystemGroup root\nFileDevice No\nPrintcap "
        << (d / "state/printcap").string() << "\n";
    std::ofstream(d / "conf/cupsd.conf")
        << "Listen " << c->socket() << "\nBrowsing No\nBrowseLocalProtocols none\n"
        << "DefaultAuthType None\nLogLevel info\nWebInterface No\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
        << "</Policy>\n";

    const std::string programma =
        prova::programmaPresente("cupsd") ? std::string("cupsd") : std::string("/usr/sbin/cupsd");
    const std::string conf = (d / "conf/cupsd.conf").string();
    const std::string file = (d / "conf/cups-files.conf").string();
    const std::string registro = (d / "log/stdout").string();
    std::vector<const char*> argv = {programma.c_str(), "-f", "-c", conf.c_str(), "-s",
                                     file.c_str(), nullptr};
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 1, registro.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&azioni, 1, 2);
    const int rc = posix_spawnp(&c->pid_, programma.c_str(), &azioni, nullptr,
                                const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&azioni);
    if (rc != 0) {
      c->pid_ = -1;
      *motivo = "cupsd non si avvia";
      return nullptr;
    }
    for (auto fine = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < fine; std::this_thread::sleep_for(50ms)) {
      // `lpstat -r` exits 0 whether the scheduler runs or not: ask its socket itself.
      if (accettaConnessioni(c->socket())) return c;
      int stato = 0;
      if (waitpid(c->pid_, &stato, WNOHANG) == c->pid_) {
        c->pid_ = -1;
        break;
      }
    }
    auto log = leggiFile((d / "log/error_log").string());
    *motivo = "cupsd non risponde: " + (log ? *log : std::string());
    return nullptr;
  }

  ~Cupsd() {
    if (pid_ > 0) {
      // A throw-away folder: nothing of the scheduler's state is worth its orderly stop.
      kill(pid_, SIGKILL);
      int stato = 0;
      waitpid(pid_, &stato, 0);
    }
  }

  std::string socket() const { return cartella_ / "cups.sock"; }
  std::string cartella() const { return cartella_.percorso().string(); }

  // lpadmin's output when it refuses, empty when the queue was added.
  std::string coda(const std::string& nome, const std::string& uri) const {
    auto e = piattaforma::eseguiComando("lpadmin", {"-h", socket(), "-p", nome, "-v", uri, "-E"});
    return e.riuscito() ? std::string() : "lpadmin " + nome + ": " + e.uscita;
  }

 private:
  Cupsd() = default;
  prova::CartellaTemporanea cartella_;
  pid_t pid_ = -1;
};

// CUPS_SERVER for this process and the programs it starts, restored afterwards (to the isolation
// every test process starts with).
class ServerCups {
 public:
  explicit ServerCups(const std::string& valore) {
    if (const char* v = getenv("CUPS_SERVER")) prima_ = v;
    setenv("CUPS_SERVER", valore.c_str(), 1);
  }
  ~ServerCups() {
    if (prima_)
      setenv("CUPS_SERVER", prima_->c_str(), 1);
    else
      unsetenv("CUPS_SERVER");
  }

 private:
  std::optional<std::string> prima_;
};

// Loopback addresses of one test run, away from 127.0.0.x where other tests live.
std::vector<std::string> indirizziACaso(int quanti) {
  std::random_device caso;
  const unsigned rete = 64 + caso() % 128;
  const unsigned sotto = caso() % 250;
  std::vector<std::string> r;
  for (int i = 0; i < quanti; ++i)
    r.push_back("127." + std::to_string(rete) + "." + std::to_string(sotto) + "." +
                std::to_string(10 + i));
  return r;
}

TEST(CodeStampaReale, ElencoDalloScheduler) {
  std::string motivo;
  auto cupsd = Cupsd::avvia(&motivo);
  if (!cupsd) GTEST_SKIP() << motivo;
  const auto ip = indirizziACaso(3);
  const std::pair<const char*, std::string> code[] = {
      {"a-socket", "socket://" + ip[0] + ":9100"},
      {"b-ipp", "ipp://" + ip[1] + ":631/ipp/print"},
      {"c-lpd-stessa", "lpd://" + ip[0] + "/queue1"},
      {"d-http", "http://" + ip[2] + ":8080/printer"},
      {"e-nome", "socket://stampante-ufficio.invalid:9100"},
      {"f-credenziali", "ipps://utente:parola@" + ip[1] + "/ipp/print"},
      {"g-usb", "usb://HP/LaserJet%20500?serial=ABC123"},
      {"h-dnssd", "dnssd://HP%20LaserJet%20500._ipp._tcp.local./?uuid=1234-5678"},
      {"i-smb", "smb://mario:segreto@server/stampante"},
      {"j-ipv6", "socket://[::1]:9100"},
  };
  for (const auto& [nome, uri] : code) ASSERT_EQ(cupsd->coda(nome, uri), "");

  ServerCups server(cupsd->socket());
  // The hosts, each once; names are not resolved here.
  EXPECT_THAT(piattaforma::hostDelleCode(),
              UnorderedElementsAre(ip[0], ip[1], ip[2], "stampante-ufficio.invalid"));
}

TEST(CodeStampaReale, NessunoSchedulerNonEUnErrore) {
  prova::CartellaTemporanea cartella;
  {
    SCOPED_TRACE("socket assente");
    ServerCups server(cartella / "nessuno.sock");
    EXPECT_TRUE(piattaforma::hostDelleCode().empty());
  }
  {
    // A scheduler that takes the connection and never answers: the wait is bounded.
    SCOPED_TRACE("socket che non risponde");
    const std::string percorso = cartella / "muto.sock";
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(percorso.size(), sizeof a.sun_path);
    std::memcpy(a.sun_path, percorso.c_str(), percorso.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 4), 0);
    ServerCups server(percorso);
    auto fatto = std::async(std::launch::async, [] { return piattaforma::hostDelleCode(); });
    const bool finito = fatto.wait_for(120s) == std::future_status::ready;
    close(s);
    ASSERT_TRUE(finito) << "l'elenco delle code non finisce con uno scheduler muto";
    EXPECT_TRUE(fatto.get().empty());
  }
}

// The program itself: snmpsimd serves one recording on two loopback addresses that only the
// queues name; the scan is given a network of one address where nothing answers.
class ScansioneConCodeReale : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string motivo;
    cupsd_ = Cupsd::avvia(&motivo);
    if (!cupsd_) GTEST_SKIP() << motivo;
    ip_ = indirizziACaso(3);
    fs::copy_file(fs::path(LETTORE_SORGENTI) / "lettore/prova/dati/stampanti/laser-mono.snmprec",
                  registrazioni_.percorso() / "laser-mono.snmprec");
    agente_ = prova::AgenteSnmpsim::avvia(registrazioni_.percorso().string(), {ip_[0], ip_[1]},
                                          &motivo);
    if (!agente_) GTEST_SKIP() << motivo;
    const std::pair<const char*, std::string> code[] = {
        {"a-socket", "socket://" + ip_[0] + ":9100"},
        {"b-ipp", "ipp://" + ip_[1] + "/ipp/print"},
        {"c-lpd-stessa", "lpd://" + ip_[0] + "/coda"},
        {"d-usb", "usb://HP/LaserJet%20500?serial=ABC123"},
        {"e-dnssd", "dnssd://HP%20LaserJet._ipp._tcp.local./?uuid=1234"},
    };
    for (const auto& [nome, uri] : code) ASSERT_EQ(cupsd_->coda(nome, uri), "");
    server_.emplace(cupsd_->socket());
  }

  void TearDown() override { server_.reset(); }

  std::string rete() const { return ip_[2] + "/32"; }

  // The printers' addresses in a reading; empty for none.
  static std::vector<std::string> stampanti(const std::string& json) {
    auto testo = leggiFile(json);
    if (!testo) return {"<nessun file " + json + ">"};
    auto j = nlohmann::json::parse(*testo, nullptr, false);
    std::vector<std::string> ip;
    if (j.is_object() && j["stampanti"].is_array())
      for (const auto& s : j["stampanti"]) ip.push_back(s["ip"].get<std::string>());
    return ip;
  }

  piattaforma::EsitoComando lettore(std::vector<std::string> argomenti) const {
    return piattaforma::eseguiComando(LETTORE_ESEGUIBILE, argomenti);
  }

  // A configuration for esegui with the given extra keys, in its own data folder.
  std::string configurazione(const std::string& cartella, const std::string& altro) const {
    fs::create_directories(cartella);
    const std::string percorso = cartella + "/lettore.json";
    std::ofstream(percorso) << R"({"id":"0123456789abcdef01234567","reti":[")" << rete()
                            << R"("],"community":["laser-mono"],"porta":)" << agente_->porta()
                            << R"(,"attesa_ms":1000)" << altro << "}";
    return percorso;
  }

  static std::string letturaSalvata(const std::string& cartella) {
    for (const auto& e : fs::directory_iterator(cartella + "/letture"))
      if (e.path().extension() == ".json") return e.path().string();
    return "<nessuna lettura salvata>";
  }

  std::unique_ptr<Cupsd> cupsd_;
  std::unique_ptr<prova::AgenteSnmpsim> agente_;
  std::vector<std::string> ip_;
  prova::CartellaTemporanea registrazioni_;
  prova::CartellaTemporanea lavoro_;
  std::optional<ServerCups> server_;
};

TEST_F(ScansioneConCodeReale, ScansionaLeggeLeStampantiDelleCode) {
  const std::string porta = std::to_string(agente_->porta());
  const std::string json = lavoro_ / "con.json";
  auto con = lettore({"scansiona", "--rete", rete(), "--community", "laser-mono", "--porta", porta,
                      "--attesa", "1000", "--json", json});
  ASSERT_TRUE(con.riuscito()) << con.uscita;
  EXPECT_THAT(con.uscita, HasSubstr("Dalle code di stampa: 2 indirizzi\n"));
  EXPECT_THAT(con.uscita, HasSubstr("Ricerca stampanti su " + rete() + " (3 indirizzi)\n"));
  EXPECT_THAT(stampanti(json), UnorderedElementsAre(ip_[0], ip_[1]));
  auto j = nlohmann::json::parse(*leggiFile(json));
  EXPECT_EQ(j["reti"], nlohmann::json::array({rete()}));

  const std::string senza = lavoro_ / "senza.json";
  auto spente = lettore({"scansiona", "--senza-code", "--rete", rete(), "--community",
                         "laser-mono", "--porta", porta, "--attesa", "1000", "--json", senza});
  ASSERT_TRUE(spente.riuscito()) << spente.uscita;
  EXPECT_THAT(spente.uscita, Not(HasSubstr("code di stampa")));
  EXPECT_THAT(spente.uscita, HasSubstr("Ricerca stampanti su " + rete() + " (1 indirizzi)\n"));
  EXPECT_TRUE(stampanti(senza).empty());
}

TEST_F(ScansioneConCodeReale, EseguiLeggeLeStampantiDelleCode) {
  const std::string con = lavoro_ / "con";
  auto r = lettore({"esegui", "--config", configurazione(con, "")});
  ASSERT_TRUE(r.riuscito()) << r.uscita;
  EXPECT_EQ(r.uscita, "");
  EXPECT_THAT(stampanti(letturaSalvata(con)), UnorderedElementsAre(ip_[0], ip_[1]));
  EXPECT_THAT(*leggiFile(con + "/lettore.log"), HasSubstr(" code di stampa: 2 indirizzi\n"));

  const std::string senza = lavoro_ / "senza";
  r = lettore({"esegui", "--config", configurazione(senza, R"(,"code_di_stampa":false)")});
  ASSERT_TRUE(r.riuscito()) << r.uscita;
  EXPECT_TRUE(stampanti(letturaSalvata(senza)).empty());
  EXPECT_THAT(*leggiFile(senza + "/lettore.log"), Not(HasSubstr("code di stampa")));
}

// A queue naming a host that does not resolve. The run is kept in a network namespace of its own
// with only a loopback that is down, so that the resolver's question never leaves the machine;
// the scheduler's socket is a file, reached from there as from anywhere.
TEST_F(ScansioneConCodeReale, NomeNonRisoltoNelRegistro) {
  if (!piattaforma::eseguiComando("unshare", {"-n", "true"}).riuscito())
    GTEST_SKIP() << "unshare -n non disponibile";
  ASSERT_EQ(cupsd_->coda("f-nome", "socket://stampante-inesistente.invalid:9100"), "");
  const std::string cartella = lavoro_ / "nome";
  auto r = piattaforma::eseguiComando(
      "unshare", {"-n", LETTORE_ESEGUIBILE, "esegui", "--config", configurazione(cartella, "")});
  ASSERT_TRUE(r.riuscito()) << r.uscita;
  const std::string registro = *leggiFile(cartella + "/lettore.log");
  EXPECT_THAT(registro, HasSubstr(" code di stampa: stampante-inesistente.invalid non risolto\n"));
  EXPECT_THAT(registro, HasSubstr(" code di stampa: 2 indirizzi\n"));
}

}  // namespace
}  // namespace lettore
