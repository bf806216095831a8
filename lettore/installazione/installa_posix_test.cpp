// The installation with the real command runner and the stand-ins of lettore/prova/sostituti in
// place of schtasks, icacls, takeown and net: in-process through the runner's folder, and as the
// built program run with the stand-ins first on PATH.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/installazione/installa.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

const std::string sostituti = std::string(LETTORE_SORGENTI) + "/lettore/prova/sostituti";

// A final newline adds no empty element and an empty text gives no lines, so a call log that does
// not exist yet reads as no calls.
std::vector<std::string> righe(const std::string& testo) {
  std::vector<std::string> r;
  std::istringstream s(testo);
  for (std::string riga; std::getline(s, riga);) r.push_back(riga);
  return r;
}

// Standard output and standard error are set apart so that a test can see how the runner joins
// them.
struct Risposta {
  int stato = 0;
  std::string uscita{};
  std::string errori{};
};

// A folder for the stand-ins: their call log and the answers a test sets.
struct Sostituti {
  prova::CartellaTemporanea t;
  Sostituti() { fs::create_directories(t.percorso() / "risposte"); }
  // The key is the command's name and its first option without the slash: "schtasks-Query" answers
  // `schtasks /Query`. An answer stays in force until the same key is written again.
  void risposta(const std::string& chiave, const Risposta& r) {
    std::ofstream(t.percorso() / "risposte" / (chiave + ".stato")) << r.stato;
    std::ofstream(t.percorso() / "risposte" / (chiave + ".uscita")) << r.uscita;
    std::ofstream(t.percorso() / "risposte" / (chiave + ".errori")) << r.errori;
  }
  // The log grows over the life of the object and is not emptied between runs, so tests count on
  // from earlier calls. Each line is one call, its arguments separated by tabs.
  std::vector<std::string> chiamate() const {
    return righe(leggiFile(t / "chiamate").value_or(""));
  }
  std::string cartella() const { return t.percorso().string(); }
};

// Covers the runner alone: arguments passed whole, both output streams joined, the exit code kept,
// and a command that ran and failed told apart from one that never started.
TEST(EseguiComando, UscitaUnitaEStato) {
  Sostituti s;
  ::setenv("SOSTITUTI_DIR", s.cartella().c_str(), 1);
  piattaforma::impostaCartellaComandi(sostituti);
  s.risposta("schtasks-Query", {.stato = 3, .uscita = "prima\n", .errori = "poi\n"});
  // A space, an empty argument and a quote are the cases a careless quoting would split, drop or
  // alter. In the log the empty one shows as two tabs in a row.
  piattaforma::EsitoComando e =
      piattaforma::eseguiComando("schtasks", {"/Query", "con spazio", "", "a\"b"});
  EXPECT_TRUE(e.avviato);
  EXPECT_EQ(e.stato, 3);
  EXPECT_FALSE(e.riuscito());
  EXPECT_EQ(e.uscita, "prima\npoi\n");
  EXPECT_EQ(s.chiamate(),
            std::vector<std::string>{"schtasks\t/Query\tcon spazio\t\ta\"b"});

  // With false as third argument the output is not collected, but the exit code still is.
  e = piattaforma::eseguiComando("schtasks", {"/Query"}, false);
  EXPECT_TRUE(e.avviato);
  EXPECT_EQ(e.stato, 3);
  EXPECT_EQ(e.uscita, "");

  // With a commands folder set, a name that is not in it does not start.
  e = piattaforma::eseguiComando("manca", {});
  EXPECT_FALSE(e.avviato);
  EXPECT_EQ(e.uscita, "");

  // The folder setting outlives a single call, so it is cleared here; from then on commands such
  // as `sh` are found in the system again.
  piattaforma::impostaCartellaComandi("");
  e = piattaforma::eseguiComando("comando-che-non-esiste-da-nessuna-parte", {});
  EXPECT_FALSE(e.avviato);
  e = piattaforma::eseguiComando("sh", {"-c", "echo fuori; echo dentro >&2; exit 4"});
  EXPECT_TRUE(e.avviato);
  EXPECT_EQ(e.stato, 4);
  EXPECT_EQ(e.uscita, "fuori\ndentro\n");
  ::unsetenv("SOSTITUTI_DIR");
}

TEST(Amministratore, PosixSenzaRilancio) {
  // Compared with the effective user, so the test holds both for root and for an ordinary account.
  EXPECT_EQ(piattaforma::eAmministratore(), ::geteuid() == 0);
  auto r = piattaforma::rilanciaComeAmministratore("guidata");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messaggio(), "permesso di amministratore non concesso");
}

// `codice` stays -1 when the shell could not be started or the process ended without an exit code,
// for instance by a signal.
struct Processo {
  int codice = -1;
  std::string uscita;
  std::string errori;
};

// Runs the built program with the stand-ins first on PATH, the program folder and the temporary
// folder inside `t`.
Processo lettore(const prova::CartellaTemporanea& t, const Sostituti& s,
                 const std::string& argomenti) {
  // `env` sets the variables for this one process, leaving the test's own environment alone. Paths
  // are in single quotes because they may hold spaces, while "$PATH" is left for the shell to
  // expand. Input comes from /dev/null, so a question could not block the test.
  const std::string comando =
      "env PATH='" + sostituti + "':\"$PATH\" SOSTITUTI_DIR='" + s.cartella() +
      "' ProgramFiles='" + (t / "programmi") + "' TMPDIR='" + (t / "tmp") + "' '" +
      LETTORE_ESEGUIBILE + "' " + argomenti + " </dev/null >'" + (t / "out") + "' 2>'" +
      (t / "err") + "'";
  const int stato = std::system(comando.c_str());
  Processo p;
  // `std::system` returns a wait status, not the exit code: an exit with 1 has to be unpacked by
  // WEXITSTATUS to read as 1.
  if (stato != -1 && WIFEXITED(stato)) p.codice = WEXITSTATUS(stato);
  p.uscita = leggiFile(t / "out").value_or("");
  p.errori = leggiFile(t / "err").value_or("");
  return p;
}

// One story told in order: first installation, a second one over it, a run of the installed state,
// removal. The later counts of calls depend on the earlier steps.
TEST(InstallaProcesso, ConChiaveEDisinstalla) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->risposta("/v1/verifica",
              {.stato = 200, .corpo = R"({"stato":"in_attesa","codice":"K7Q2M9X4P"})"});
  prova::CartellaTemporanea t;
  Sostituti s;
  fs::create_directories(t.percorso() / "tmp");
  // Someone planted a link at the definition's usual name in the shared temporary folder.
  fs::create_symlink(t / "bersaglio", t / "tmp/quorin-attivita.xml");
  // The space and the "&", which is special to both shell and XML, travel through the options, the
  // icacls arguments and the task definition.
  const std::string config = t / "dati & co/lettore.json";
  const std::string chiave = "qr_" + std::string(40, 'b');

  Processo p = lettore(t, s,
                       "installa --indirizzo " + r->indirizzo() + " --chiave " + chiave +
                           " --config '" + config + "'");
  ASSERT_EQ(p.codice, 0) << p.errori;
  EXPECT_EQ(p.errori, "");
  const std::string installato = t / "programmi/Quorin/Lettore/lettore.exe";
  // Read after the process has ended, because the id in the expected report is generated during
  // the run.
  Configurazione c = caricaConfigurazione(config).configurazione;
  EXPECT_EQ(p.uscita, "Collegamento verificato: in attesa di aggancio (codice K7Q2M9X4P)\n"
                      "Lettore installato in " + installato +
                          "\nAttività pianificata «Quorin»: lettura ogni ora e invio a " +
                          r->indirizzo() + "\nConfigurazione: " + config + " (id " + c.ID +
                          ")\nPrima lettura avviata ora. Controllo: lettore stato\n");
  EXPECT_EQ(c.Invio.Chiave, chiave);
  EXPECT_EQ(c.Invio.Codice, "K7Q2M9X4P");

  // The data folder was still empty when it was protected: the first icacls alone.
  const std::string cartella = t / "dati & co";
  const std::vector<std::string> chiamate = s.chiamate();
  // icacls, the deletion of the earlier task, /Create and /Run.
  ASSERT_EQ(chiamate.size(), 4u);
  EXPECT_EQ(chiamate[0], "icacls\t" + cartella +
                             "\t/inheritance:r\t/grant:r\t*S-1-5-18:(OI)(CI)F\t"
                             "*S-1-5-32-544:(OI)(CI)F\t/C\t/Q");
  EXPECT_EQ(chiamate[1], "schtasks\t/Delete\t/F\t/TN\t\\Quorin\\Lettore stampanti");
  // The private folder's name varies from run to run, so only its fixed beginning and the file
  // name at the end are compared.
  EXPECT_TRUE(chiamate[2].starts_with("schtasks\t/Create\t/F\t/TN\t\\Quorin\t/XML\t" +
                                      (t / "tmp/quorin-")))
      << chiamate[2];
  EXPECT_TRUE(chiamate[2].ends_with("/quorin-attivita.xml")) << chiamate[2];
  EXPECT_EQ(chiamate[3], "schtasks\t/Run\t/TN\t\\Quorin");

  // Installing again: now the folder holds the configuration, so what is inside is reset too.
  Processo ancora = lettore(t, s,
                            "installa --indirizzo " + r->indirizzo() + " --chiave " + chiave +
                                " --config '" + config + "'");
  ASSERT_EQ(ancora.codice, 0) << ancora.errori;
  const std::string tutto = t / "dati & co/*";
  const std::vector<std::string> seconda = s.chiamate();
  // The log goes on from the first run: 4 calls before and 6 now, as takeown and the icacls reset
  // join the usual four. The second run starts at index 4, which puts these two at 5 and 6.
  ASSERT_EQ(seconda.size(), 10u);
  EXPECT_EQ(seconda[5], "takeown\t/F\t" + tutto + "\t/A\t/R");
  EXPECT_EQ(seconda[6], "icacls\t" + tutto + "\t/reset\t/T\t/C\t/Q");

  // The definition went to a private folder: the planted link was neither followed nor in the
  // way, and nothing is left in the temporary folder but the link itself.
  const std::string definizione = leggiFile(s.t / "definizione.xml").value_or("");
  EXPECT_TRUE(definizione.starts_with("\xFF\xFE")) << definizione.size();
  // A write through the link would have created its target.
  EXPECT_FALSE(fs::exists(t.percorso() / "bersaglio"));
  std::vector<std::string> resti;
  for (const auto& voce : fs::directory_iterator(t.percorso() / "tmp")) {
    resti.push_back(voce.path().filename().string());
  }
  EXPECT_EQ(resti, std::vector<std::string>{"quorin-attivita.xml"});

  // The installed copy can run: it kept the executable bits.
  struct stat st {};
  ASSERT_EQ(::stat(installato.c_str(), &st), 0);
  // The permission bits alone are compared; 0755 is the base mode 0644 joined with the source's
  // executable bits 0111.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  Processo v = lettore(t, s, "versione");
  EXPECT_EQ(v.codice, 0);

  // Removal.
  Processo d = lettore(t, s, "disinstalla");
  EXPECT_EQ(d.codice, 0) << d.errori;
  EXPECT_TRUE(d.uscita.starts_with(
      "Attività «Quorin» rimossa. Configurazione, letture e coda restano in "))
      << d.uscita;
  const std::vector<std::string> dopo = s.chiamate();
  // Two deletions on top of the 10 earlier calls; `versione` has run no command in between.
  ASSERT_EQ(dopo.size(), 12u);
  EXPECT_EQ(dopo[10], "schtasks\t/Delete\t/F\t/TN\t\\Quorin\\Lettore stampanti");
  EXPECT_EQ(dopo[11], "schtasks\t/Delete\t/F\t/TN\t\\Quorin");
}

// The blocks share one log and one set of answers. The failing answer to schtasks /Delete set in
// the first is still in force in the last, where the installation passes over it.
TEST(InstallaProcesso, Fallimenti) {
  prova::CartellaTemporanea t;
  Sostituti s;
  fs::create_directories(t.percorso() / "tmp");
  {
    SCOPED_TRACE("disinstalla senza attività");
    // The joined output begins with a blank line and ends with a line break; both are trimmed in
    // the expected message.
    s.risposta("schtasks-Delete", {.stato = 1, .uscita = "\r\n", .errori = "ERRORE: attività inesistente.\r\n"});
    Processo d = lettore(t, s, "disinstalla");
    EXPECT_EQ(d.codice, 1);
    EXPECT_EQ(d.uscita, "");
    EXPECT_EQ(d.errori, "Errore: rimozione non riuscita: ERRORE: attività inesistente.\n");
  }
  {
    SCOPED_TRACE("chiave senza indirizzo");
    const std::string config = t / "dati/lettore.json";
    Processo p = lettore(t, s, "installa --chiave qr_x --config '" + config + "'");
    EXPECT_EQ(p.codice, 1);
    EXPECT_EQ(p.errori, "Errore: indicare sia --indirizzo sia --chiave\n");
    EXPECT_TRUE(fs::is_directory(t.percorso() / "dati"));
    // The last call being icacls shows that the folder was protected before the missing address
    // was noticed.
    EXPECT_TRUE(s.chiamate().back().starts_with("icacls\t" + (t / "dati")));
  }
  {
    SCOPED_TRACE("registrazione rifiutata: nessun file di definizione resta");
    auto r = prova::Ricevitore::avvia();
    ASSERT_TRUE(r);
    r->risposta("/v1/verifica", {.stato = 200, .corpo = R"({"stato":"attivo","cliente":"Rossi"})"});
    s.risposta("schtasks-Create", {.stato = 1, .uscita = "ERRORE: XML non valido.\r\n"});
    const std::string config = t / "dati2/lettore.json";
    Processo p = lettore(t, s,
                         "installa --indirizzo " + r->indirizzo() + " --chiave qr_" +
                             std::string(40, 'c') + " --config '" + config + "'");
    EXPECT_EQ(p.codice, 1);
    // The verification succeeded and was reported before schtasks refused the task; the
    // installation's closing report does not follow.
    EXPECT_EQ(p.uscita, "Collegamento verificato: Rossi\n");
    EXPECT_EQ(p.errori, "Errore: pianificazione non riuscita: ERRORE: XML non valido.\n");
    // Both the definition and the private folder around it have to go, even on this failing path.
    EXPECT_TRUE(fs::is_empty(t.percorso() / "tmp"));
  }
}

}  // namespace
}  // namespace lettore
