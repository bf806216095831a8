// The scheduled run as real processes against a simulated printer (snmpsimd on loopback): killed
// at many points it loses nothing and leaves no partial file where a reader looks; every file it
// keeps reaches the disk before its final name; two send runs over one queue lose no reading.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/invio/coda.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"
#include "lettore/prova/snmpsim_posix.h"

extern char** environ;

namespace lettore {
namespace pianificata_reale_posix_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kChiave = "qr_" + std::string(40, 'K');

std::string leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::optional<std::string> decomprimi(const std::string& compresso) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  std::string uscita;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compresso.data()));
  z.avail_in = static_cast<uInt>(compresso.size());
  int rc = Z_OK;
  char blocco[16384];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(blocco);
    z.avail_out = sizeof blocco;
    rc = inflate(&z, Z_NO_FLUSH);
    uscita.append(blocco, sizeof blocco - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool intero = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!intero) return std::nullopt;
  return uscita;
}

// Starts `argomenti` with the standard streams on /dev/null; the process id, or -1.
pid_t avvia(const std::vector<std::string>& argomenti) {
  std::vector<char*> argv;
  for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&azioni, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&azioni);
  return pid;
}

int attendi(pid_t pid) {
  int stato = 0;
  while (waitpid(pid, &stato, 0) < 0 && errno == EINTR) {
  }
  return stato;
}

struct Installazione {
  prova::CartellaTemporanea cartella;
  std::string config = cartella / "lettore.json";
  std::string id = "0123456789abcdef01234567";
  std::string invio;
  std::uint16_t porta = 0;

  // The configuration as the installation leaves it; with `senzaId` the next run must add an id
  // and so rewrite the file.
  void scrivi(bool senzaId) const {
    std::ofstream(config) << "{" << (senzaId ? "" : R"("id":")" + id + R"(",)")
                          << R"("indirizzi":["127.0.0.1"],"community":["mfp-colore"],)"
                          << R"("porta":)" << porta << R"(,"attesa_ms":400,"invio":)" << invio
                          << "}";
  }
  std::vector<std::string> esegui() const {
    return {LETTORE_ESEGUIBILE, "esegui", "--config", config};
  }
};

// What a reader finds must always be whole: every listed queue file a complete gzip stream of a
// JSON reading, every saved reading valid JSON, the configuration valid with its id.
void controllaIntegrita(const Installazione& i, int giro) {
  SCOPED_TRACE("giro " + std::to_string(giro));
  const fs::path dati = i.cartella.percorso();
  for (const voceCoda& v : elencoCoda(testoDa(dati / "coda"))) {
    auto testo = decomprimi(leggi(dati / "coda" / v.nome));
    ASSERT_TRUE(testo) << v.nome << " is not a whole gzip stream";
    EXPECT_EQ(testo->back(), '\n');
    auto j = nlohmann::json::parse(*testo, nullptr, false);
    ASSERT_TRUE(j.is_object()) << v.nome;
    EXPECT_EQ(j["stampanti"].size(), 1u) << v.nome;
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dati / "letture", ec)) {
    const std::string nome = e.path().filename().string();
    if (nome.size() < 5 || nome.substr(nome.size() - 5) != ".json") continue;
    auto j = nlohmann::json::parse(leggi(e.path()), nullptr, false);
    ASSERT_TRUE(j.is_object()) << nome;
  }
  // The configuration as written before the run, or as the run completed it with a new id.
  auto c = nlohmann::json::parse(leggi(i.config), nullptr, false);
  ASSERT_TRUE(c.is_object()) << leggi(i.config);
  if (c.contains("id")) {
    ASSERT_TRUE(c["id"].is_string());
    EXPECT_EQ(c["id"].get<std::string>().size(), 24u);
  }
  EXPECT_EQ(c["community"], nlohmann::json::array({"mfp-colore"}));
}

std::unique_ptr<prova::AgenteSnmpsim> stampante(std::string* motivo) {
  return prova::AgenteSnmpsim::avvia(LETTORE_SORGENTI "/lettore/prova/dati/stampanti",
                                     {"127.0.0.1"}, motivo);
}

// A loopback address where nothing listens: the send run fails at once and the queue grows.
std::string ricevitoreSpento() {
  auto r = prova::Ricevitore::avvia();
  return r ? r->indirizzo() : "http://127.0.0.1:9";
}

TEST(PianificataReale, UccisaInOgniMomentoNonLasciaFileParziali) {
  std::string motivo;
  auto agente = stampante(&motivo);
  if (!agente) GTEST_SKIP() << motivo;
  Installazione i;
  i.porta = agente->porta();
  i.invio = R"({"indirizzo":")" + ricevitoreSpento() + R"(","chiave":")" + kChiave + R"("})";
  i.scrivi(false);

  // One whole run first, to know how long a run lasts.
  const auto inizio = std::chrono::steady_clock::now();
  pid_t pid = avvia(i.esegui());
  ASSERT_GT(pid, 0);
  int stato = attendi(pid);
  const auto durata = std::chrono::steady_clock::now() - inizio;
  ASSERT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << leggi(i.cartella / "lettore.log");
  ASSERT_EQ(elencoCoda(i.cartella / "coda").size(), 1u);

  // Then runs killed at points spread over that length (and a little past it).
  constexpr int giri = 40;
  int completate = 1;
  for (int giro = 0; giro < giri; ++giro) {
    i.scrivi(giro % 2 == 0);
    pid = avvia(i.esegui());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(durata * giro / (giri - 8));
    kill(pid, SIGKILL);
    stato = attendi(pid);
    if (WIFEXITED(stato)) {
      EXPECT_EQ(WEXITSTATUS(stato), 0);
      ++completate;
    }
    controllaIntegrita(i, giro);
    if (testing::Test::HasFatalFailure()) return;
  }
  // Readings of runs that ended are all there: the receiver never took any.
  EXPECT_GE(elencoCoda(i.cartella / "coda").size(), static_cast<std::size_t>(completate));
  std::cout << "[ info ] one run lasts "
            << std::chrono::duration_cast<std::chrono::milliseconds>(durata).count() << " ms; "
            << completate << " of " << giri + 1 << " runs ended before the kill\n";
}

// Every file kept is flushed before it takes its name, and its folder after the rename: traced
// at the system-call level on one real run.
TEST(PianificataReale, FileSulDiscoPrimaDelNome) {
  if (!prova::programmaPresente("strace")) GTEST_SKIP() << "strace non installato";
  std::string motivo;
  auto agente = stampante(&motivo);
  if (!agente) GTEST_SKIP() << motivo;
  Installazione i;
  i.porta = agente->porta();
  i.invio = R"({"indirizzo":")" + ricevitoreSpento() + R"(","chiave":")" + kChiave + R"("})";
  i.scrivi(true);  // the run adds an id, so it rewrites the configuration too
  const std::string traccia = i.cartella / "traccia";
  std::vector<std::string> argomenti{
      "/usr/bin/env", "strace", "-f", "-qq", "-o", traccia, "-e",
      "trace=openat,fsync,fdatasync,rename,renameat,renameat2"};
  for (const std::string& a : i.esegui()) argomenti.push_back(a);
  int stato = attendi(avvia(argomenti));
  if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0 || !fs::exists(traccia))
    GTEST_SKIP() << "strace non può tracciare qui";

  // fd -> path of the files and folders open, and what happened to each.
  std::map<std::string, std::string> aperti;  // "pid fd" -> path
  std::set<std::string> sincronizzati;        // paths flushed since their last open
  std::map<std::string, int> rinominati;      // final path -> folder flushes seen after rename
  const std::regex apre(R"re(^(\d+) +openat\(AT_FDCWD, "([^"]+)", ([^)]*)\) *= (\d+))re");
  const std::regex fsync(R"re(^(\d+) +f(?:data)?sync\((\d+)\) *= 0)re");
  const std::regex rinomina(
      R"re(^(\d+) +rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]+)", (?:AT_FDCWD, )?"([^"]+)"\) *= 0)re");
  std::istringstream righe(leggi(traccia));
  std::vector<std::string> problemi;
  for (std::string r; std::getline(righe, r);) {
    std::smatch m;
    if (std::regex_search(r, m, apre)) {
      aperti[m[1].str() + " " + m[4].str()] = m[2];
      sincronizzati.erase(m[2]);
    } else if (std::regex_search(r, m, fsync)) {
      const std::string percorso = aperti[m[1].str() + " " + m[2].str()];
      sincronizzati.insert(percorso);
      for (auto& [finale, cartelle] : rinominati)
        if (fs::path(finale).parent_path() == fs::path(percorso)) ++cartelle;
    } else if (std::regex_search(r, m, rinomina)) {
      if (!sincronizzati.count(m[2])) problemi.push_back("renamed before flush: " + m[2].str());
      rinominati[m[3]] = 0;
    }
  }
  for (const auto& [finale, cartelle] : rinominati)
    if (cartelle == 0) problemi.push_back("folder not flushed after rename: " + finale);
  EXPECT_TRUE(problemi.empty()) << testing::PrintToString(problemi);
  // The configuration, the saved reading and the queue file.
  EXPECT_EQ(rinominati.size(), 3u) << testing::PrintToString(rinominati);
}

// Two `lettore invia` at once over one queue: each reading reaches the receiver at least once,
// none is lost, and neither fails on a file the other already removed.
TEST(PianificataReale, DueInvioSullaStessaCoda) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  std::mutex mutex;
  std::set<std::string> ricevute;
  r->gestore([&](const prova::RichiestaRicevuta& q) {
    std::lock_guard blocco(mutex);
    const bool nuova = ricevute.insert(q.corpo).second;
    return prova::RispostaFinta{.stato = nuova ? 201 : 409};
  });
  Installazione i;
  i.invio = R"({"indirizzo":")" + r->indirizzo() + R"(","chiave":")" + kChiave + R"("})";
  i.scrivi(false);
  std::set<std::string> accodate;
  for (int n = 0; n < 400; ++n) {
    Lettura l;
    l.Formato = 1;
    l.IDLettura = "id" + std::to_string(1000 + n);
    l.Inizio = Tempo(std::chrono::seconds(1741072530 + n));
    l.Fine = l.Inizio;
    ASSERT_TRUE(accoda(testoDa(i.cartella.percorso()), l));
  }
  for (const voceCoda& v : elencoCoda(i.cartella / "coda"))
    accodate.insert(leggi(i.cartella.percorso() / "coda" / v.nome));
  ASSERT_EQ(accodate.size(), 400u);

  const std::vector<std::string> invia{LETTORE_ESEGUIBILE, "invia", "--config", i.config};
  pid_t a = avvia(invia), b = avvia(invia);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t p : {a, b}) {
    const int stato = attendi(p);
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << leggi(i.cartella / "lettore.log");
  }
  EXPECT_TRUE(elencoCoda(i.cartella / "coda").empty());
  {
    std::lock_guard blocco(mutex);
    EXPECT_EQ(ricevute, accodate);
  }
  // Both logged their outcome (their counts, or that the other one was sending), and together
  // they settled every reading exactly once: the send lock lets only one of them send.
  std::istringstream registro(leggi(i.cartella / "lettore.log"));
  const std::regex conti(R"re(invio: (\d+) inviate, (\d+) già ricevute, (\d+) scartate$)re");
  int righe = 0, inviate = 0, giaRicevute = 0;
  for (std::string riga; std::getline(registro, riga);) {
    std::smatch m;
    if (riga.ends_with(" invio già in corso in un altro processo")) {
      ++righe;
      continue;
    }
    if (!std::regex_search(riga, m, conti)) continue;
    ++righe;
    inviate += std::stoi(m[1]);
    giaRicevute += std::stoi(m[2]);
    EXPECT_EQ(m[3], "0");
  }
  EXPECT_EQ(righe, 2);
  EXPECT_EQ(inviate, 400);
  EXPECT_EQ(giaRicevute, 0) << "readings sent twice";
}

// Runs `argomenti` to its end with the standard output in a file; exit status and output.
std::pair<int, std::string> eseguiCatturando(const std::vector<std::string>& argomenti,
                                             const prova::CartellaTemporanea& cartella) {
  static int numero = 0;
  const std::string file = cartella / ("uscita-" + std::to_string(++numero));
  std::vector<char*> argv;
  for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&azioni, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&azioni);
  if (pid < 0) return {-1, ""};
  const int stato = attendi(pid);
  return {WIFEXITED(stato) ? WEXITSTATUS(stato) : -1, leggi(file)};
}

// 300 queued readings, named by their index so that what arrives can be counted per reading.
void accodaLetture(const Installazione& i, int quante) {
  for (int n = 0; n < quante; ++n) {
    Lettura l;
    l.Formato = 1;
    l.IDLettura = "id" + std::to_string(1000 + n);
    l.Inizio = Tempo(std::chrono::seconds(1741072530 + n));
    l.Fine = l.Inizio;
    ASSERT_TRUE(accoda(testoDa(i.cartella.percorso()), l));
  }
}

// A `lettore invia` and a `lettore esegui` at once over one queue of 300 readings: the hourly run
// queues its own reading and, finding the other sending, leaves it to it (or sends everything
// itself when it comes first). Every reading arrives exactly once.
TEST(PianificataReale, DueMittentiNessunaLetturaDueVolte) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  std::mutex mutex;
  std::map<std::string, int> volte;
  r->gestore([&](const prova::RichiestaRicevuta& q) {
    // Only uploads count; esegui's settings call after its send run offers none.
    if (q.percorso != "/v1/letture") return prova::RispostaFinta{.stato = 404};
    std::lock_guard blocco(mutex);
    ++volte[q.corpo];
    // A little time per reading, so that the two runs overlap.
    return prova::RispostaFinta{.stato = 201, .ritardo = 5ms};
  });
  Installazione i;
  i.porta = 9;  // no agent: the scan finds nothing, the reading is queued all the same
  i.invio = R"({"indirizzo":")" + r->indirizzo() + R"(","chiave":")" + kChiave + R"("})";
  i.scrivi(false);
  accodaLetture(i, 300);

  pid_t a = avvia({LETTORE_ESEGUIBILE, "invia", "--config", i.config});
  pid_t b = avvia(i.esegui());
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t p : {a, b}) {
    const int stato = attendi(p);
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << leggi(i.cartella / "lettore.log");
  }
  EXPECT_TRUE(elencoCoda(i.cartella / "coda").empty()) << leggi(i.cartella / "lettore.log");
  std::lock_guard blocco(mutex);
  int doppie = 0;
  for (const auto& [corpo, n] : volte) doppie += n - 1;
  EXPECT_EQ(volte.size(), 301u);
  EXPECT_EQ(doppie, 0) << "readings sent twice";
  const bool rinviata =
      leggi(i.cartella / "lettore.log").find("invio già in corso in un altro processo") !=
      std::string::npos;
  std::printf("[ figura ] due mittenti su 300 letture (+1 di esegui): %zu ricevute, %d inviate "
              "due volte; esegui %s\n",
              volte.size(), doppie,
              rinviata ? "ha trovato il blocco preso e ha lasciato la sua lettura all'altro"
                       : "è arrivato a invio finito");
}

// A sender killed with SIGKILL while it holds the lock leaves nothing that stops the next one;
// while it held the lock, another `invia` said so on its standard output alone and ended with 0.
TEST(PianificataReale, MittenteUccisoNonFermaIlProssimo) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  // The first upload hangs (the killed sender's); every later one is accepted at once.
  r->sequenza("/v1/letture", {{.stato = 201, .ritardo = 60s}, {.stato = 201}});
  Installazione i;
  i.invio = R"({"indirizzo":")" + r->indirizzo() + R"(","chiave":")" + kChiave + R"("})";
  i.scrivi(false);
  accodaLetture(i, 20);
  const std::vector<std::string> invia{LETTORE_ESEGUIBILE, "invia", "--config", i.config};

  pid_t primo = avvia(invia);
  ASSERT_GT(primo, 0);
  // It holds the lock once its first upload has arrived.
  for (int n = 0; n < 600 && r->richieste().empty(); ++n) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(r->richieste().empty()) << leggi(i.cartella / "lettore.log");

  auto [codice, uscita] = eseguiCatturando(invia, i.cartella);
  EXPECT_EQ(codice, 0);
  EXPECT_EQ(uscita, "invio già in corso in un altro processo\n");

  kill(primo, SIGKILL);
  attendi(primo);
  auto [codice2, uscita2] = eseguiCatturando(invia, i.cartella);
  EXPECT_EQ(codice2, 0) << leggi(i.cartella / "lettore.log");
  EXPECT_EQ(uscita2, "Inviate 20 letture (0 già ricevute, 0 scartate)\n");
  EXPECT_TRUE(elencoCoda(i.cartella / "coda").empty());
  r->ferma();
}

}  // namespace
}  // namespace lettore
