// The update as the scheduled run does it, with the real program (a copy of it in a folder of
// the test's own, which the update replaces) against the real test receiver, keys and signatures
// made by openssl: a good update, then the next run is the new program; no request without keys;
// killed with SIGKILL during the download and during the self-check, the program file is the old
// one, whole and runnable, and the next run tidies up and updates again.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "lettore/base/impostazioni.h"
#include "lettore/base/base64.h"
#include "lettore/invio/aggiornamento.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/firme.h"
#include "lettore/prova/ricevitore.h"

extern char** environ;

namespace lettore {
namespace aggiornamento_reale_posix_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::string kChiaveCliente = "qr_" + std::string(40, 'K');

// In one read: the program compared here is tens of megabytes under the sanitizers, where a
// character-by-character copy takes seconds.
std::string leggiTutto(const std::string& percorso) {
  std::ifstream f(percorso, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::string testo(static_cast<std::size_t>(f.tellg()), '\0');
  f.seekg(0);
  f.read(testo.data(), static_cast<std::streamsize>(testo.size()));
  return testo;
}

std::string esadecimale(const std::string& percorso) {
  return piattaforma::eseguiComando("sh", {"-c", "sha256sum '" + percorso + "' | cut -c1-64"})
      .uscita.substr(0, 64);
}

class AggiornamentoReale : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!prova::opensslPresente()) GTEST_SKIP() << "serve openssl";
    ricevitore_ = prova::Ricevitore::avvia();
    ASSERT_NE(ricevitore_, nullptr);
    ricevitore_->risposta("/v1/letture", {.stato = 201, .corpo = R"({"esito":"ricevuta"})"});
    ricevitore_->risposta(chiamata(), {.stato = 204});
    ASSERT_TRUE(prova::nuovaChiave(cartella_ / "", "fornitore"));
    pubblica_ = prova::chiavePubblica(cartella_ / "", "fornitore").value_or("");
    fs::create_directories(cartella_ / "bin");
    fs::create_directories(cartella_ / "dati");
    programma_ = cartella_ / "bin/lettore";
    fs::copy_file(LETTORE_ESEGUIBILE, programma_);
    ::chmod(programma_.c_str(), 0755);
    originale_ = leggiTutto(programma_);
    config_ = cartella_ / "dati/lettore.json";
  }

  void TearDown() override {
    // A stand-in left running by a killed run (it leads a group of its own).
    for (pid_t g : gruppi_) ::kill(-g, SIGKILL);
  }

  static std::string chiamata() {
    return "/v1/aggiornamento?versione=" + std::string(impostazioni::versione) + "&sistema=" +
           std::string(piattaforma::sistemaDelProgramma());
  }

  void scriviConfigurazione(bool conChiavi) {
    nlohmann::ordered_json c = {
        {"id", "0123456789abcdef01234567"},
        {"reti", {"127.0.0.1/32"}},
        {"indirizzi", nlohmann::json::array()},
        {"code_di_stampa", false},
        {"porta", 1},
        {"attesa_ms", 100},
        {"ipp", false},
        {"invio", {{"indirizzo", ricevitore_->indirizzo()}, {"chiave", kChiaveCliente}}}};
    if (conChiavi) c["aggiornamenti"] = {{"chiavi", {pubblica_}}};
    std::ofstream(config_) << c.dump(2);
  }

  // Offers `file` (one of the stand-ins) as version 0.6.0, its download answered after `ritardo`.
  void offri(const std::string& variante, std::chrono::milliseconds ritardo = 0ms) {
    const std::string file = std::string(LETTORE_SOSTITUTI) + "/sostituto_" + variante;
    const std::string contenuto = leggiTutto(file);
    const auto scadenza =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
        std::chrono::days(30);
    const std::string manifesto = fmt::format(
        R"({{"versione": "0.6.0", "sistema": "{}", "percorso": "/v1/aggiornamento/lettore-0.6.0", "sha256": "{}", "dimensione": {}, "scadenza": "{}"}})",
        piattaforma::sistemaDelProgramma(), esadecimale(file), contenuto.size(),
        aggiornamento::testoIstante(scadenza));
    const std::string f = prova::firma(cartella_ / "", "fornitore", manifesto).value_or("");
    ricevitore_->risposta(chiamata(),
                          {.stato = 200,
                           .corpo = fmt::format(R"({{"manifesto": "{}", "firma": "{}"}})",
                                                codificaBase64(manifesto), codificaBase64(f))});
    ricevitore_->risposta("/v1/aggiornamento/lettore-0.6.0",
                          {.stato = 200, .corpo = contenuto, .ritardo = ritardo});
  }

  piattaforma::EsitoComando esegui(const std::string& modo) {
    return piattaforma::eseguiComando(programma_, {modo, "--config", config_});
  }

  pid_t avvia() {
    std::vector<std::string> a = {programma_, "esegui", "--config", config_};
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }

  std::size_t richiesteA(const std::string& percorso) const {
    std::size_t n = 0;
    for (const auto& r : ricevitore_->richieste()) n += r.percorso == percorso;
    return n;
  }

  // The run's last check is moved a day back, as if the next run came the day after.
  void ilGiornoDopo() {
    const std::string file = cartella_ / "dati/aggiornamento.json";
    auto j = nlohmann::json::parse(leggiTutto(file), nullptr, false);
    ASSERT_TRUE(j.is_object());
    auto t = aggiornamento::leggiIstante(j.value("ultimo_controllo", ""));
    ASSERT_TRUE(t.has_value());
    j["ultimo_controllo"] = aggiornamento::testoIstante(*t - 25h);
    std::ofstream(file) << j.dump();
  }

  void controllaVecchioIntero() {
    EXPECT_TRUE(leggiTutto(programma_) == originale_);
    auto v = piattaforma::eseguiComando(programma_, {"versione"});
    EXPECT_EQ(v.uscita, "Lettore Quorin " + std::string(impostazioni::versione) + "\n");
  }

  void controllaNuovo() {
    EXPECT_TRUE(leggiTutto(programma_) ==
                leggiTutto(std::string(LETTORE_SOSTITUTI) + "/sostituto_060"));
    struct stat s {};
    ASSERT_EQ(::stat(programma_.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0755u);
    EXPECT_FALSE(fs::exists(programma_ + ".nuovo"));
    EXPECT_EQ(esegui("esegui").uscita, "sostituto: esegui\n");
  }

  prova::CartellaTemporanea cartella_;
  std::unique_ptr<prova::Ricevitore> ricevitore_;
  std::string pubblica_, programma_, originale_, config_;
  std::vector<pid_t> gruppi_;
};

TEST_F(AggiornamentoReale, LaCorsaPianificataSiAggiornaELaProssimaEIlNuovoProgramma) {
  scriviConfigurazione(true);
  offri("060");
  auto r = esegui("esegui");
  ASSERT_TRUE(r.riuscito()) << r.uscita;
  EXPECT_THAT(leggiTutto(cartella_ / "dati/lettore.log"),
              HasSubstr(" aggiornamento installato: " + std::string(impostazioni::versione) + " \u2192 0.6.0\n"));
  // The call came after the send run and after the settings call.
  const auto richieste = ricevitore_->richieste();
  ASSERT_GE(richieste.size(), 4u);
  EXPECT_EQ(richieste[richieste.size() - 4].percorso, "/v1/letture");
  EXPECT_EQ(richieste[richieste.size() - 3].percorso, "/v1/configurazione");
  EXPECT_EQ(richieste[richieste.size() - 2].percorso, chiamata());
  auto s = piattaforma::eseguiComando(LETTORE_ESEGUIBILE, {"stato", "--config", config_});
  EXPECT_THAT(s.uscita, ::testing::ContainsRegex("\nAggiornamenti:  0\\.6\\.0 installato il "
                                                 "[0-9-]+ [0-9:]+\n"));
  controllaNuovo();
}

TEST_F(AggiornamentoReale, SenzaChiaviNessunaRichiestaENessunFile) {
  scriviConfigurazione(false);
  offri("060");
  // Left by an update cut short while the keys were still there: tidied up all the same.
  std::ofstream(programma_ + ".nuovo") << "scaricamento interrotto";
  std::ofstream(programma_ + ".vecchio") << "programma precedente";
  for (int corsa = 0; corsa < 2; ++corsa) ASSERT_TRUE(esegui("esegui").riuscito());
  EXPECT_EQ(richiesteA("/v1/letture"), 2u);
  EXPECT_EQ(richiesteA(chiamata()), 0u);
  EXPECT_FALSE(fs::exists(programma_ + ".nuovo"));
  EXPECT_FALSE(fs::exists(programma_ + ".vecchio"));
  // Nothing of the updates in the data folder: no state, no lock.
  std::vector<std::string> nomi;
  for (const auto& voce : fs::directory_iterator(cartella_ / "dati"))
    nomi.push_back(voce.path().filename().string());
  EXPECT_THAT(nomi, ::testing::Not(::testing::Contains(::testing::StartsWith("aggiornamento"))));
  EXPECT_THAT(nomi, ::testing::Contains("lettore.log"));
  controllaVecchioIntero();
  auto s = piattaforma::eseguiComando(LETTORE_ESEGUIBILE, {"stato", "--config", config_});
  EXPECT_THAT(s.uscita, HasSubstr("\nAggiornamenti:  spenti (nessuna chiave)\n"));
}

TEST_F(AggiornamentoReale, UccisoAOgniPassoRestaIlVecchioEPoiSiAggiorna) {
  scriviConfigurazione(true);
  struct Passo {
    const char* nome;
    const char* variante;
    std::chrono::milliseconds ritardo;
    // True once the run is at the step.
    std::function<bool()> arrivato;
  };
  const std::string nuovo = programma_ + ".nuovo";
  const std::size_t dimensione =
      leggiTutto(std::string(LETTORE_SOSTITUTI) + "/sostituto_sospeso").size();
  const std::vector<Passo> passi = {
      {"durante lo scaricamento", "060", 4000ms,
       [&] { return richiesteA("/v1/aggiornamento/lettore-0.6.0") > 0; }},
      {"dopo lo scaricamento, durante la verifica", "sospeso", 0ms,
       [&] {
         std::error_code ec;
         return fs::exists(nuovo) && fs::file_size(nuovo, ec) == dimensione &&
                piattaforma::eseguiComando("pgrep", {"-f", nuovo}).riuscito();
       }},
  };
  for (const Passo& p : passi) {
    SCOPED_TRACE(p.nome);
    fs::remove(cartella_ / "dati/aggiornamento.json");
    offri(p.variante, p.ritardo);
    const std::size_t prima = richiesteA("/v1/aggiornamento/lettore-0.6.0");
    const pid_t pid = avvia();
    const auto limite = std::chrono::steady_clock::now() + 20s;
    bool arrivato = false;
    while (std::chrono::steady_clock::now() < limite) {
      if (richiesteA("/v1/aggiornamento/lettore-0.6.0") > prima && p.arrivato()) {
        arrivato = true;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    auto pgrep = piattaforma::eseguiComando("pgrep", {"-f", nuovo});
    ::kill(pid, SIGKILL);
    int stato = 0;
    ::waitpid(pid, &stato, 0);
    for (std::size_t i = 0; i < pgrep.uscita.size();) {
      gruppi_.push_back(static_cast<pid_t>(std::stol(pgrep.uscita.substr(i))));
      i = pgrep.uscita.find('\n', i);
      if (i == std::string::npos) break;
      ++i;
    }
    for (pid_t g : gruppi_) ::kill(-g, SIGKILL);
    ASSERT_TRUE(arrivato);
    controllaVecchioIntero();

    // The next day's run: the leftover goes, the update comes.
    ilGiornoDopo();
    offri("060");
    auto r = esegui("esegui");
    ASSERT_TRUE(r.riuscito()) << r.uscita;
    controllaNuovo();
    fs::copy_file(LETTORE_ESEGUIBILE, programma_, fs::copy_options::overwrite_existing);
    ::chmod(programma_.c_str(), 0755);
  }
}

}  // namespace aggiornamento_reale_posix_test
}  // namespace lettore
