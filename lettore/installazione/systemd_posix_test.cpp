// The Linux box's installation: against the stand-in systemctl of lettore/prova/sostituti, run by
// full path through the real command runner, which records every call; once against the real
// systemctl in its offline mode (--root), which must create and remove the timer's link. The
// default data folder rule with a service folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lettore/base/impostazioni.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/installazione/installa.h"
#include "lettore/installazione/systemd.h"
#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace systemd_posix_test {

namespace fs = std::filesystem;

const std::string sostitutoSystemctl =
    std::string(LETTORE_SORGENTI) + "/lettore/prova/sostituti/systemctl";

std::vector<std::string> righeDi(const std::string& testo) {
  std::vector<std::string> r;
  std::istringstream s(testo);
  for (std::string riga; std::getline(s, riga);) r.push_back(riga);
  return r;
}

// A box in a folder: the package's units, a running systemd, the service's folder, the stand-in's
// call log; `ceduti` records what was handed to the service's account.
struct Scatola {
  prova::CartellaTemporanea t;
  std::ostringstream uscita;
  SistemaSystemd sistema;
  std::vector<std::string> ceduti;
  bool amministratore = true;

  Scatola() {
    fs::create_directories(t.percorso() / "unita");
    fs::create_directories(t.percorso() / "run-systemd");
    fs::create_directories(t.percorso() / "sostituti/risposte");
    for (const char* u : {"lettore.service", "lettore.timer"}) {
      fs::copy_file(fs::path(LETTORE_SORGENTI) / "pacchetto" / u, t.percorso() / "unita" / u);
    }
    ::setenv("SOSTITUTI_DIR", (t / "sostituti").c_str(), 1);
    sistema = SistemaSystemd::reale();
    sistema.systemctl = sostitutoSystemctl;
    sistema.eAmministratore = [this] { return amministratore; };
    sistema.cedi = [this](const std::string& p) {
      ceduti.push_back(p);
      return Esito{};
    };
    sistema.cartellaDati = t / "var-lib-lettore";
    sistema.cartellaUnita = t / "unita";
    sistema.systemdAttivo = t / "run-systemd";
    sistema.uscita = &uscita;
  }
  ~Scatola() { ::unsetenv("SOSTITUTI_DIR"); }

  std::vector<std::string> chiamate() const {
    return righeDi(leggiFile(t / "sostituti/chiamate").value_or(""));
  }
  void risposta(int stato, const std::string& uscitaComando) {
    std::ofstream(t.percorso() / "sostituti/risposte/systemctl.stato") << stato;
    std::ofstream(t.percorso() / "sostituti/risposte/systemctl.uscita") << uscitaComando;
  }
};

TEST(InstallaSystemd, ConfigurazioneTimerEPrimaLettura) {
  Scatola s;
  ASSERT_TRUE(preparaCartellaSystemd(s.sistema, "installa", s.sistema.cartellaDati));
  struct stat st {};
  ASSERT_EQ(::stat(s.sistema.cartellaDati.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(s.ceduti, std::vector<std::string>{s.sistema.cartellaDati});
  EXPECT_TRUE(s.chiamate().empty());

  const std::string config = s.sistema.configurazione();
  ASSERT_TRUE(installaSystemd(config, false, s.sistema)) << s.uscita.str();
  EXPECT_EQ(s.chiamate(),
            (std::vector<std::string>{"systemctl\tenable\t--now\tlettore.timer",
                                      "systemctl\t--no-block\tstart\tlettore.service"}));
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(s.ceduti,
            (std::vector<std::string>{s.sistema.cartellaDati, s.sistema.cartellaDati, config}));
  const Configurazione c = caricaConfigurazione(config).configurazione;
  EXPECT_EQ(s.uscita.str(),
            "Lettore installato in /usr/bin/lettore\n"
            "Timer systemd «lettore.timer»: lettura ogni ora e invio a \n"
            "Configurazione: " +
                config + " (id " + c.ID +
                ")\n"
                "Prima lettura avviata ora. Controllo: sudo lettore stato\n");

  // Removal: the timer goes, the configuration stays.
  s.uscita.str("");
  ASSERT_TRUE(disinstallaSystemd(s.sistema));
  EXPECT_EQ(s.chiamate().back(), "systemctl\tdisable\t--now\tlettore.timer");
  EXPECT_EQ(s.uscita.str(),
            "Timer «lettore.timer» disattivato. Configurazione, letture e coda "
            "restano in " +
                s.sistema.cartellaDati + "\n");
  EXPECT_TRUE(fs::exists(percorsoDa(config)));
}

TEST(InstallaSystemd, ControlliInOrdinePrimaDiCambiareQualcosa) {
  const std::string pacchetto = "lettore.service e lettore.timer non sono in ";
  struct Caso {
    const char* nome;
    bool amministratore, systemd, unita;
    std::string errore;  // begins with
  };
  const std::vector<Caso> casi = {
      {"non root (prima di tutto)", false, false, false,
       "servono i permessi di root: riprova con «sudo lettore installa»"},
      {"systemd non in esecuzione", true, false, false, "systemd non è in esecuzione (manca "},
      {"unità mancanti", true, true, false, pacchetto},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    Scatola s;
    s.amministratore = c.amministratore;
    if (!c.systemd) fs::remove_all(percorsoDa(s.sistema.systemdAttivo));
    if (!c.unita) fs::remove(percorsoDa(s.sistema.cartellaUnita + "/lettore.timer"));
    auto r = preparaCartellaSystemd(s.sistema, "installa", s.sistema.cartellaDati);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().messaggio().starts_with(c.errore)) << r.error().messaggio();
    auto d = disinstallaSystemd(s.sistema);
    ASSERT_FALSE(d);
    // Nothing changed: no folder, no command, nothing handed over.
    EXPECT_FALSE(fs::exists(percorsoDa(s.sistema.cartellaDati)));
    EXPECT_TRUE(s.chiamate().empty());
    EXPECT_TRUE(s.ceduti.empty());
  }
  Scatola s;
  fs::remove_all(percorsoDa(s.sistema.cartellaUnita));
  auto r = controllaSystemd(s.sistema, "installa");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messaggio(),
            pacchetto + s.sistema.cartellaUnita +
                ": installa prima il pacchetto (sudo apt install ./lettore_" +
                std::string(impostazioni::versione) + "_….deb)");
  s.amministratore = false;
  EXPECT_EQ(controllaSystemd(s.sistema, "").error().messaggio(),
            "servono i permessi di root: riprova con «sudo lettore»");

  // A configuration elsewhere would never be read by the service.
  s.amministratore = true;
  fs::create_directories(s.t.percorso() / "unita");
  for (const char* u : {"lettore.service", "lettore.timer"}) {
    fs::copy_file(fs::path(LETTORE_SORGENTI) / "pacchetto" / u, s.t.percorso() / "unita" / u);
  }
  auto altrove = preparaCartellaSystemd(s.sistema, "installa", s.t / "altrove");
  ASSERT_FALSE(altrove);
  EXPECT_EQ(altrove.error().messaggio(), "il servizio legge la configurazione " +
                                             s.sistema.configurazione() + ": togli --config");
  EXPECT_FALSE(fs::exists(percorsoDa(s.sistema.cartellaDati)));
}

TEST(InstallaSystemd, SystemctlRifiuta) {
  Scatola s;
  ASSERT_TRUE(preparaCartellaSystemd(s.sistema, "installa", s.sistema.cartellaDati));
  s.risposta(1, "\nFailed to enable unit: Access denied\n\n");
  auto r = installaSystemd(s.sistema.configurazione(), false, s.sistema);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messaggio(),
            "attivazione del timer non riuscita: Failed to enable unit: Access denied");
  EXPECT_EQ(s.chiamate().size(), 1u);  // no first run
  EXPECT_EQ(s.uscita.str(), "");
  auto d = disinstallaSystemd(s.sistema);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().messaggio(), "rimozione non riuscita: Failed to enable unit: Access denied");

  s.sistema.systemctl = s.t / "manca/systemctl";
  auto n = installaSystemd(s.sistema.configurazione(), true, s.sistema);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().messaggio(), "attivazione del timer non riuscita: systemctl non avviato");
}

// The whole `installa --chiave` course: the folder prepared by the Linux checks, the key checked
// with the test receiver and saved, then the timer.
TEST(InstallaSystemd, ConChiave) {
  auto ricevitore = prova::Ricevitore::avvia();
  ASSERT_TRUE(ricevitore);
  ricevitore->risposta("/v1/verifica",
                       {.stato = 200, .corpo = R"({"stato":"attivo","cliente":"Rossi"})"});
  Scatola s;
  SistemaInstallazione installazione = SistemaInstallazione::reale();
  std::ostringstream uscita;
  installazione.uscita = &uscita;
  installazione.esegui = [](const std::string& comando, const std::vector<std::string>&) {
    ADD_FAILURE() << "comando di Windows: " << comando;
    return piattaforma::EsitoComando{};
  };
  installazione.preparaCartella = [&s](const std::string& cartella) {
    return preparaCartellaSystemd(s.sistema, "installa", cartella);
  };
  const std::string config = s.sistema.configurazione();
  const std::string chiave = "qr_" + std::string(40, 'd');
  ASSERT_TRUE(preparaInstallazione(config, ricevitore->indirizzo(), chiave, installazione));
  ASSERT_TRUE(installaSystemd(config, true, s.sistema));
  EXPECT_EQ(uscita.str(), "Collegamento verificato: Rossi\n");
  const Configurazione c = caricaConfigurazione(config).configurazione;
  EXPECT_EQ(c.Invio.Chiave, chiave);
  EXPECT_EQ(c.Cliente, "Rossi");
  EXPECT_EQ(s.chiamate().size(), 2u);
}

// The real systemctl, offline on a tree of its own: enabling creates the timer's link under the
// tree (the --now half then fails, as no systemd runs here), disabling removes it.
TEST(InstallaSystemdReale, SystemctlRootCreaIlCollegamento) {
  if (!fs::exists("/usr/bin/systemctl")) GTEST_SKIP() << "systemctl non è installato";
  Scatola s;
  const fs::path radice = s.t.percorso() / "radice";
  fs::create_directories(radice / "lib/systemd/system");
  for (const char* u : {"lettore.service", "lettore.timer"}) {
    fs::copy_file(fs::path(LETTORE_SORGENTI) / "pacchetto" / u, radice / "lib/systemd/system" / u);
  }
  s.sistema.systemctl = "/usr/bin/systemctl";
  s.sistema.opzioniSystemctl = {"--root=" + radice.string()};
  const fs::path collegamento = radice / "etc/systemd/system/timers.target.wants/lettore.timer";

  ASSERT_TRUE(preparaCartellaSystemd(s.sistema, "installa", s.sistema.cartellaDati));
  auto r = installaSystemd(s.sistema.configurazione(), true, s.sistema);
  EXPECT_TRUE(fs::is_symlink(collegamento));
  EXPECT_EQ(fs::read_symlink(collegamento), "/lib/systemd/system/lettore.timer");
  if (!fs::exists("/run/systemd/system")) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().messaggio().starts_with("attivazione del timer non riuscita: "))
        << r.error().messaggio();
  }

  (void)disinstallaSystemd(s.sistema);
  EXPECT_FALSE(fs::exists(fs::symlink_status(collegamento)));
}

// The default data folder: the service's when it exists, before the user's own folder; the
// Windows rule (ProgramData) first.
TEST(CartellaDati, CartellaDelServizioQuandoEsiste) {
  prova::CartellaTemporanea t;
  const std::string servizio = t / "var-lib-lettore";
  const std::string xdg = t / "xdg";
  const char* programData = std::getenv("ProgramData");
  const std::string vecchioProgramData = programData ? programData : "";
  const char* vecchioXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string xdgPrima = vecchioXdg ? vecchioXdg : "";
  ::unsetenv("ProgramData");
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);

  piattaforma::impostaCartellaServizio(servizio);
  EXPECT_EQ(cartellaDati(), xdg + "/quorin-lettore");  // not there yet
  fs::create_directories(percorsoDa(servizio));
  EXPECT_EQ(cartellaDati(), servizio);
  ::setenv("ProgramData", "/pd", 1);
  EXPECT_EQ(cartellaDati(), "/pd/Quorin/Lettore");
  ::unsetenv("ProgramData");
  fs::remove(percorsoDa(servizio));
  EXPECT_EQ(cartellaDati(), xdg + "/quorin-lettore");
  piattaforma::impostaCartellaServizio("");

  if (programData) ::setenv("ProgramData", vecchioProgramData.c_str(), 1);
  if (vecchioXdg) {
    ::setenv("XDG_CONFIG_HOME", xdgPrima.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace systemd_posix_test
}  // namespace lettore
