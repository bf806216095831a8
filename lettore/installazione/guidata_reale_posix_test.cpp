// The guided installation as a process: the built program, its standard input fed by the test,
// against the test receiver and simulated printers on loopback, with the stand-in schtasks,
// icacls, takeown and net first on PATH and ProgramFiles inside a temporary folder. The
// configuration always names loopback networks first: these runs never scan the machine's own.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/invio/coda.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"
#include "lettore/prova/snmpsim_posix.h"

namespace lettore {
namespace guidata_reale_posix_test {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

constexpr std::string_view kChiave = "qr_GuidataProvaGuidataProvaGuidataProva0001";
constexpr std::string_view kChiave2 = "qr_GuidataProvaGuidataProvaGuidataProva0002";

std::string leggiFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Processo {
  int codice = -1;
  std::string uscita;
  std::string errori;
};

std::string citato(const std::string& s) { return "'" + s + "'"; }

// What a console shows of `byte`: one text per screen line. "\r" goes back to the start of the
// line and what follows overwrites it character by character; "\n" goes down one line.
std::vector<std::string> schermo(const std::string& byte) {
  std::vector<std::vector<std::string>> righe(1);
  std::size_t riga = 0, colonna = 0;
  for (std::size_t i = 0; i < byte.size();) {
    const unsigned char c = static_cast<unsigned char>(byte[i]);
    std::size_t lunghezza = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c == '\r') {
      colonna = 0;
    } else if (c == '\n') {
      if (++riga == righe.size()) righe.emplace_back();
    } else {
      std::vector<std::string>& celle = righe[riga];
      if (celle.size() <= colonna) celle.resize(colonna + 1, " ");
      celle[colonna++] = byte.substr(i, lunghezza);
    }
    i += lunghezza;
  }
  std::vector<std::string> testi;
  for (const auto& celle : righe) {
    std::string t;
    for (const std::string& c : celle) t += c;
    testi.push_back(t);
  }
  return testi;
}

class GuidataReale : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "l'installazione richiede i permessi di root";
    sostituti_ = std::string(LETTORE_SORGENTI) + "/lettore/prova/sostituti";
    for (const char* nome : {"schtasks", "icacls", "takeown", "net"}) {
      if (access((sostituti_ + "/" + nome).c_str(), X_OK) != 0) {
        GTEST_SKIP() << "manca il sostituto di " << nome << " in " << sostituti_;
      }
    }
    ricevitore_ = prova::Ricevitore::avvia();
    ASSERT_NE(ricevitore_, nullptr);
    fs::create_directories(temp_.percorso() / "programmi");
    fs::create_directories(temp_.percorso() / "sostituti/risposte");
  }

  // The stand-ins' calls so far, one line each: command and arguments separated by tabs.
  std::string chiamate() const { return leggiFile(temp_.percorso() / "sostituti/chiamate"); }

  // The stand-in's answer to a call (see sostituto.sh for the names).
  void rispondi(const std::string& chiamata, int stato, const std::string& uscita) {
    const fs::path r = temp_.percorso() / "sostituti/risposte";
    std::ofstream(r / (chiamata + ".stato")) << stato;
    std::ofstream(r / (chiamata + ".uscita")) << uscita;
  }

  // Runs the program with `argomenti` (already quoted), `ingresso` as its standard input.
  Processo esegui(const std::string& argomenti, const std::string& ingresso,
                  const std::string& ambiente = "") {
    const fs::path in = temp_.percorso() / "in", out = temp_.percorso() / "out",
                   err = temp_.percorso() / "err";
    std::ofstream(in, std::ios::binary) << ingresso;
    const std::string comando =
        "env " + ambiente + " PATH=" + citato(sostituti_) + ":\"$PATH\" ProgramFiles=" +
        citato(temp_ / "programmi") + " SOSTITUTI_DIR=" + citato(temp_ / "sostituti") +
        " " + citato(LETTORE_ESEGUIBILE) + " " + argomenti + " <" +
        citato(in.string()) + " >" + citato(out.string()) + " 2>" + citato(err.string());
    const int stato = std::system(comando.c_str());
    Processo p;
    if (stato != -1 && WIFEXITED(stato)) p.codice = WEXITSTATUS(stato);
    p.uscita = leggiFile(out);
    p.errori = leggiFile(err);
    return p;
  }

  // Runs the program as a console would: standard input, output and error all on one
  // pseudo-terminal (echo off, so that the input does not show), `ingresso` typed ahead. Returns
  // every byte the terminal received, in the order it received them.
  Processo eseguiSuTerminale(const std::vector<std::string>& argomenti,
                             const std::string& ingresso) {
    std::vector<std::string> ambiente;
    for (char** v = environ; *v != nullptr; ++v) {
      const std::string_view voce(*v);
      if (!voce.starts_with("PATH=") && !voce.starts_with("ProgramFiles=") &&
          !voce.starts_with("SOSTITUTI_DIR="))
        ambiente.emplace_back(voce);
    }
    const char* percorsi = std::getenv("PATH");
    ambiente.push_back("PATH=" + sostituti_ + ":" + (percorsi ? percorsi : ""));
    ambiente.push_back("ProgramFiles=" + (temp_ / "programmi"));
    ambiente.push_back("SOSTITUTI_DIR=" + (temp_ / "sostituti"));
    std::vector<std::string> parole = {LETTORE_ESEGUIBILE};
    parole.insert(parole.end(), argomenti.begin(), argomenti.end());
    // Built before the fork: the child only calls execve.
    std::vector<char*> argv, envp;
    for (std::string& p : parole) argv.push_back(p.data());
    argv.push_back(nullptr);
    for (std::string& a : ambiente) envp.push_back(a.data());
    envp.push_back(nullptr);

    termios modo{};
    cfmakeraw(&modo);
    modo.c_iflag = ICRNL;
    modo.c_oflag = OPOST | ONLCR;  // what a console does with "\n"
    modo.c_lflag = ICANON;         // lines as typed, without echo
    modo.c_cflag = CS8 | CREAD;
    cfsetspeed(&modo, B38400);
    winsize dimensioni{.ws_row = 50, .ws_col = 200, .ws_xpixel = 0, .ws_ypixel = 0};
    int terminale = -1;
    const pid_t figlio = forkpty(&terminale, nullptr, &modo, &dimensioni);
    if (figlio == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    Processo p;
    if (figlio < 0) {
      ADD_FAILURE() << "forkpty: " << std::strerror(errno);
      return p;
    }
    if (write(terminale, ingresso.data(), ingresso.size()) !=
        static_cast<ssize_t>(ingresso.size()))
      ADD_FAILURE() << "scrittura sul terminale";
    const auto scadenza = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      pollfd attesa{terminale, POLLIN, 0};
      const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(
          scadenza - std::chrono::steady_clock::now());
      if (resto.count() <= 0) {
        ADD_FAILURE() << "il programma non è terminato entro 60 s";
        kill(figlio, SIGKILL);
        break;
      }
      if (poll(&attesa, 1, static_cast<int>(resto.count())) < 0 && errno != EINTR) break;
      char blocco[4096];
      const ssize_t n = read(terminale, blocco, sizeof blocco);
      if (n > 0) {
        p.uscita.append(blocco, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;  // EIO: the program and its children closed the terminal
      }
    }
    close(terminale);
    int stato = 0;
    if (waitpid(figlio, &stato, 0) == figlio && WIFEXITED(stato)) p.codice = WEXITSTATUS(stato);
    return p;
  }

  // A configuration that scans only `rete` on loopback, with the simulated printers' community.
  void configura(const std::string& rete, std::uint16_t porta) {
    Configurazione c = predefinita();
    c.ID = "0123456789abcdef01234567";
    c.Reti = std::vector<std::string>{rete};
    c.Community = std::vector<std::string>{"guidata"};
    c.Porta = porta;
    c.AttesaMs = 400;
    fs::create_directories(temp_.percorso() / "dati");
    ASSERT_TRUE(salvaConfigurazione(percorso_, c));
  }

  Configurazione salvata() const {
    ConfigurazioneCaricata c = caricaConfigurazione(percorso_);
    EXPECT_FALSE(c.errore);
    return c.configurazione;
  }

  std::string argomenti(const std::string& modo = "guidata") const {
    return modo + " --config " + citato(percorso_) + " --indirizzo " +
           citato(ricevitore_->indirizzo() + "/");
  }

  void registrazioneRiuscita(std::string_view chiave, const std::string& codice) {
    ricevitore_->risposta("/v1/registrazione",
                          {.stato = 201, .corpo = nlohmann::json{{"chiave", chiave},
                                                                 {"codice", codice}}
                                                      .dump()});
  }

  std::vector<prova::RichiestaRicevuta> richieste(const std::string& percorso) const {
    std::vector<prova::RichiestaRicevuta> r;
    for (auto& q : ricevitore_->richieste()) {
      if (q.percorso == percorso) r.push_back(q);
    }
    return r;
  }

  prova::CartellaTemporanea temp_;
  std::string sostituti_;
  std::string cartella_ = temp_ / "dati";
  std::string percorso_ = temp_ / "dati/lettore.json";
  std::unique_ptr<prova::Ricevitore> ricevitore_;
};

std::string riquadro(const std::string& codice) {
  const std::string testo = "Codice di installazione:   " + codice;
  std::string riga;
  for (std::size_t i = 0; i < testo.size() + 6; ++i) riga += "─";  // ASCII codes only here
  return "\n  ┌" + riga + "┐\n  │   " + testo + "   │\n  └" + riga + "┘\n";
}

// First installation with two simulated printers, then every later run: waiting for the link,
// linked, key disabled (a new enrolment), receiver down.
TEST_F(GuidataReale, PrimaInstallazioneEPoiOgniRitorno) {
  prova::CartellaTemporanea registrazioni;
  fs::create_directories(registrazioni.percorso());
  fs::copy_file(fs::path(LETTORE_SORGENTI) / "lettore/prova/dati/stampanti/laser-mono.snmprec",
                registrazioni.percorso() / "guidata.snmprec");
  std::string motivo;
  auto agente =
      prova::AgenteSnmpsim::avvia(testoDa(registrazioni.percorso()), {"127.0.0.1", "127.0.0.2"},
                                  &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  configura("127.0.0.0/30", agente->porta());
  registrazioneRiuscita(kChiave, "QX-1234-AB");

  {
    SCOPED_TRACE("prima installazione");
    Processo p = esegui(argomenti(), "\n");
    EXPECT_EQ(p.codice, 0) << p.uscita << p.errori;
    EXPECT_THAT(p.uscita, HasSubstr("\n     Trovate 2 stampanti:\n"
                                    "     · Kyocera ECOSYS P2099dn             matricola "
                                    "VCF9Z12345         127.0.0.1\n"
                                    "     · Kyocera ECOSYS P2099dn             matricola "
                                    "VCF9Z12345         127.0.0.2\n"));
    EXPECT_THAT(p.uscita, HasSubstr(riquadro("QX-1234-AB")));
    EXPECT_TRUE(p.uscita.ends_with("Per rivedere il codice basta riaprire questo programma.\n"
                                   "  Pagine stampate e consumabili di ogni stampante: «lettore "
                                   "rapporto --apri».\n"
                                   "\n  Premi Invio per chiudere questa finestra."));
    // Progress of the scan on the error stream only.
    EXPECT_THAT(p.errori, HasSubstr("indirizzi controllati, 2 stampanti"));
    EXPECT_THAT(p.uscita, Not(HasSubstr("indirizzi controllati")));

    const Configurazione c = salvata();
    EXPECT_EQ(c.Invio.Indirizzo, ricevitore_->indirizzo());  // without the trailing "/"
    EXPECT_EQ(c.Invio.Chiave, kChiave);
    EXPECT_EQ(c.Invio.Codice, "QX-1234-AB");

    auto iscrizioni = richieste("/v1/registrazione");
    ASSERT_EQ(iscrizioni.size(), 1u);
    auto corpo = nlohmann::json::parse(iscrizioni[0].corpo, nullptr, false);
    ASSERT_FALSE(corpo.is_discarded());
    EXPECT_EQ(corpo["id_lettore"], "0123456789abcdef01234567");
    EXPECT_EQ(corpo["stampanti"].size(), 2u);

    const auto coda = elencoCoda(cartella_ + "/coda");
    ASSERT_EQ(coda.size(), 1u);
    EXPECT_THAT(leggiFile(fs::path(cartella_) / "lettore.log"),
                HasSubstr(" installazione registrata, codice QX-1234-AB, 2 stampanti\n"));
    EXPECT_TRUE(fs::exists(temp_.percorso() / "programmi/Quorin/Lettore/lettore.exe"));
    // The data folder protected first, the task created from its definition and started.
    const std::string comandi = chiamate();
    EXPECT_EQ(comandi.rfind("icacls\t" + cartella_ + "\t/inheritance:r", 0), 0u) << comandi;
    EXPECT_THAT(comandi, HasSubstr("schtasks\t/Create\t/F\t/TN\t\\Quorin\t/XML\t"));
    EXPECT_THAT(comandi, HasSubstr("schtasks\t/Run\t/TN\t\\Quorin\n"));
    EXPECT_FALSE(leggiFile(temp_.percorso() / "sostituti/definizione.xml").empty());
  }

  const std::string installata = leggiFile(percorso_);
  const std::string giaInstallato =
      "\n  Il lettore è già installato su questo computer: aggiorno il programma.\n";
  {
    SCOPED_TRACE("di nuovo, in attesa di aggancio: lo stesso codice dal ricevitore");
    ricevitore_->risposta("/v1/verifica",
                          {.stato = 200, .corpo = R"({"stato":"in_attesa","codice":"QX-1234-AB"})"});
    Processo p = esegui(argomenti(), "\n");
    EXPECT_EQ(p.codice, 0) << p.uscita << p.errori;
    EXPECT_THAT(p.uscita, HasSubstr(giaInstallato + riquadro("QX-1234-AB") +
                                    "\n  Quorin Office non ha ancora collegato questa "
                                    "installazione: comunica il codice al "));
    EXPECT_EQ(leggiFile(percorso_), installata);
    EXPECT_EQ(richieste("/v1/registrazione").size(), 1u);
    auto verifiche = richieste("/v1/verifica");
    ASSERT_EQ(verifiche.size(), 1u);
    EXPECT_EQ(verifiche[0].intestazione("Authorization"), "Bearer " + std::string(kChiave));
  }
  {
    SCOPED_TRACE("collegato");
    ricevitore_->risposta("/v1/verifica",
                          {.stato = 200, .corpo = R"({"stato":"attiva","cliente":"Ufficio Rossi"})"});
    Processo p = esegui(argomenti(), "\n");
    EXPECT_EQ(p.codice, 0);
    EXPECT_THAT(p.uscita, HasSubstr(giaInstallato +
                                    "\n  Collegato a Quorin Office per: Ufficio Rossi\n  Le letture "
                                    "partono da sole ogni ora. Non serve fare altro.\n"));
    EXPECT_EQ(leggiFile(percorso_), installata);
  }
  for (int stato : {401, 403}) {
    SCOPED_TRACE(stato);
    ricevitore_->risposta("/v1/verifica",
                          {.stato = stato, .corpo = R"({"errore":"chiave disattivata"})"});
    registrazioneRiuscita(kChiave2, "NUOVO-" + std::to_string(stato));
    Processo p = esegui(argomenti(), "\n");
    EXPECT_EQ(p.codice, 0) << p.uscita << p.errori;
    EXPECT_THAT(p.uscita, HasSubstr("\n  L'installazione precedente non è più valida ("));
    EXPECT_THAT(p.uscita, HasSubstr("): la rinnovo.\n\n  1. Cerco le stampanti sulla rete…\n"));
    EXPECT_THAT(p.uscita, HasSubstr(riquadro("NUOVO-" + std::to_string(stato))));
    const Configurazione c = salvata();
    EXPECT_EQ(c.Invio.Chiave, kChiave2);
    EXPECT_EQ(c.Invio.Codice, "NUOVO-" + std::to_string(stato));
    // Back to the first key for the next row.
    Configurazione indietro = c;
    indietro.Invio.Chiave = std::string(kChiave);
    ASSERT_TRUE(salvaConfigurazione(percorso_, indietro));
  }
  {
    SCOPED_TRACE("ricevitore spento");
    const std::string prima = leggiFile(percorso_);
    ricevitore_->ferma();
    Processo p = esegui(argomenti(), "\n");
    EXPECT_EQ(p.codice, 0) << p.uscita << p.errori;
    EXPECT_THAT(p.uscita, HasSubstr(giaInstallato + "  Quorin Office ora non risponde (ricevitore "
                                                    "non raggiungibile: "));
    EXPECT_THAT(p.uscita, HasSubstr("): le letture restano in coda e partono appena torna "
                                    "raggiungibile.\n\n  Premi Invio"));
    EXPECT_EQ(leggiFile(percorso_), prima);
  }
}

// The task cannot be created: the enrolment, the configuration and the first reading stay, and
// the next run takes the course of an installed computer, which installs again.
TEST_F(GuidataReale, InstallazioneFallitaSiRiprendeAlGiroDopo) {
  configura("127.0.0.0/30", 9);
  registrazioneRiuscita(kChiave, "QX-9");
  rispondi("schtasks-Create", 1, "ERRORE: accesso negato.\n");
  Processo p = esegui(argomenti(), "si\n\n");
  EXPECT_EQ(p.codice, 1) << p.uscita << p.errori;
  EXPECT_THAT(p.uscita, HasSubstr("\n  3. Installo la lettura automatica…\n"
                                  "\n  Installazione non completata: pianificazione non riuscita: "
                                  "ERRORE: accesso negato.\n"));
  EXPECT_THAT(p.uscita, Not(HasSubstr("Codice di installazione")));
  EXPECT_EQ(salvata().Invio.Chiave, kChiave);
  EXPECT_EQ(elencoCoda(cartella_ + "/coda").size(), 1u);
  const std::string registro = leggiFile(fs::path(cartella_) / "lettore.log");
  EXPECT_THAT(registro, HasSubstr(" installazione registrata, codice QX-9, 0 stampanti\n"));
  EXPECT_THAT(registro, HasSubstr(" installazione guidata: pianificazione non riuscita: ERRORE: "
                                  "accesso negato.\n"));

  rispondi("schtasks-Create", 0, "");
  ricevitore_->risposta("/v1/verifica",
                        {.stato = 200, .corpo = R"({"stato":"in_attesa","codice":"QX-9"})"});
  p = esegui(argomenti(), "\n");
  EXPECT_EQ(p.codice, 0) << p.uscita << p.errori;
  EXPECT_THAT(p.uscita, HasSubstr("già installato"));
  EXPECT_THAT(p.uscita, HasSubstr(riquadro("QX-9")));
  EXPECT_EQ(richieste("/v1/registrazione").size(), 1u);
}

// No printer answers: the question, with the answers the customer may give; also through
// `installa` without a key, which asks the same but waits for no Enter and fails as any mode.
TEST_F(GuidataReale, NessunaStampanteLaDomanda) {
  registrazioneRiuscita(kChiave, "ZERO-1");
  const std::string domanda =
      "\n  Installare comunque? Scrivi S e premi Invio per continuare, oppure solo Invio per "
      "annullare: ";
  struct Caso {
    const char* modo;
    const char* risposte;
    int codice;
  } casi[] = {
      {"guidata", "si\n\n", 0}, {"guidata", "no\n\n", 1}, {"guidata", "\n\n", 1},
      {"guidata", "", 1},       {"installa", "S\n", 0},   {"installa", "", 1},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.modo) + " " + ::testing::PrintToString(std::string(c.risposte)));
    std::error_code ec;
    fs::remove_all(percorsoDa(cartella_), ec);
    // Nothing answers SNMP there: a free port on loopback addresses with no agent.
    configura("127.0.0.0/30", 9);
    Processo p = esegui(argomenti(c.modo), c.risposte);
    EXPECT_EQ(p.codice, c.codice) << p.uscita << p.errori;
    EXPECT_THAT(p.uscita, HasSubstr("\n  Nessuna stampante ha risposto da questo computer.\n"));
    EXPECT_THAT(p.uscita, HasSubstr(domanda));
    const std::string registro = leggiFile(fs::path(cartella_) / "lettore.log");
    const bool guidata = std::string(c.modo) == "guidata";
    if (c.codice == 0) {
      EXPECT_THAT(registro, HasSubstr(" installazione registrata, codice ZERO-1, 0 stampanti\n"));
      EXPECT_EQ(salvata().Invio.Codice, "ZERO-1");
      EXPECT_EQ(elencoCoda(cartella_ + "/coda").size(), 1u);
    } else {
      const std::string messaggio = "annullata: nessuna stampante trovata";
      if (guidata) {
        EXPECT_TRUE(p.uscita.ends_with(domanda + "\n  Installazione non completata: " +
                                       messaggio + "\n  Se il problema resta, chiama Quorin "
                                                   "Office: 800 000 000 - "
                                                   "assistenza@quorin.example.\n\n  Premi Invio "
                                                   "per chiudere questa finestra."));
        EXPECT_THAT(registro, HasSubstr(" installazione guidata: " + messaggio + "\n"));
      } else {
        EXPECT_TRUE(p.uscita.ends_with(domanda));
        EXPECT_EQ(p.errori.substr(p.errori.find("Errore:")), "Errore: " + messaggio + "\n");
      }
      EXPECT_EQ(salvata().Invio.Chiave, "");
      EXPECT_TRUE(elencoCoda(cartella_ + "/coda").empty());
    }
  }
}

// The step headings as a console shows them, standard output and error on one terminal: the
// scan's progress (from "\r" on the error stream) and an error of the enrolment (on the error
// stream in `installa`) each take a line of their own under the heading, which stays whole.
TEST_F(GuidataReale, IntestazioniSuUnTerminale) {
  configura("127.0.0.0/30", 9);
  ricevitore_->ferma();
  Processo p = eseguiSuTerminale({"installa", "--config", percorso_, "--indirizzo",
                                  ricevitore_->indirizzo() + "/"},
                                 "S\n");
  EXPECT_EQ(p.codice, 1) << p.uscita;
  const std::vector<std::string> righe = schermo(p.uscita);
  std::string visto;
  for (const std::string& r : righe) visto += r + "|\n";
  SCOPED_TRACE(visto);
  auto riga = [&righe](std::string_view testo) {
    return std::find(righe.begin(), righe.end(), testo) - righe.begin();
  };
  const auto passo1 = riga("  1. Cerco le stampanti sulla rete…");
  ASSERT_LT(passo1 + 3, static_cast<std::ptrdiff_t>(righe.size()))
      << "il titolo del passo 1 non è intero su una riga sua";
  EXPECT_THAT(righe[passo1 + 1], ::testing::MatchesRegex("  [0-9]+/[0-9]+ indirizzi controllati, "
                                                         "0 stampanti"));
  EXPECT_EQ(righe[passo1 + 2], "");
  EXPECT_EQ(righe[passo1 + 3], "  Nessuna stampante ha risposto da questo computer.");
  const auto passo2 = riga("  2. Mi collego a Quorin Office…");
  ASSERT_LT(passo2 + 1, static_cast<std::ptrdiff_t>(righe.size()))
      << "il titolo del passo 2 non è intero su una riga sua";
  EXPECT_GT(passo2, passo1);
  EXPECT_THAT(righe[passo2 + 1], ::testing::StartsWith("Errore: "));
}

// A double-click: no argument at all, the default data folder (here the user's configuration
// folder, moved into the test's folder) already installed and waiting for the link.
TEST_F(GuidataReale, SenzaArgomentiNellaCartellaPredefinita) {
  const fs::path dati = temp_.percorso() / "xdg/quorin-lettore";
  fs::create_directories(dati);
  Configurazione c = predefinita();
  c.ID = "0123456789abcdef01234567";
  c.Reti = std::vector<std::string>{"127.0.0.0/30"};
  c.Invio = {ricevitore_->indirizzo(), std::string(kChiave), "QX-1"};
  ASSERT_TRUE(salvaConfigurazione(testoDa(dati / "lettore.json"), c));
  ricevitore_->risposta("/v1/verifica",
                        {.stato = 200, .corpo = R"({"stato":"in_attesa","codice":"QX-1"})"});
  Processo p = esegui("", "\n",
                      "-u ProgramData XDG_CONFIG_HOME=" + citato(testoDa(temp_.percorso() / "xdg")));
  EXPECT_EQ(p.codice, 0) << p.uscita << p.errori;
  EXPECT_THAT(p.uscita, HasSubstr(riquadro("QX-1")));
  EXPECT_EQ(richieste("/v1/verifica").size(), 1u);
}

}  // namespace
}  // namespace lettore
