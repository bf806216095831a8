// Install, removal and folder protection with a fake command runner that records every command
// and answers as each test scripts it; the key setup against the test receiver. Runs on every
// platform, under Wine too.
#include "lettore/installazione/installa.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/installazione/attivita.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;
using Comando = std::vector<std::string>;  // the command's name, then its arguments

const std::string chiaveValida = "qr_" + std::string(40, 'a');

struct Banco {
  prova::CartellaTemporanea t;
  std::ostringstream uscita;
  SistemaInstallazione sistema;
  std::vector<Comando> comandi;
  // Answers by the command's name and first option ("schtasks /Create"); by default success with
  // no output.
  std::map<std::string, piattaforma::EsitoComando> risposte;
  std::string definizione;  // what the definition file held when schtasks /Create ran
  bool definizioneEsisteva = false;
  std::string fileDefinizione;
  std::chrono::system_clock::time_point adesso =
      std::chrono::system_clock::from_time_t(1741212000);
  std::string origine = t / "scaricati/lettore.exe";
  std::string config = t / "dati/lettore.json";

  Banco() {
    fs::create_directories(t.percorso() / "scaricati");
    std::ofstream(percorsoDa(origine), std::ios::binary) << "programma";
    sistema = SistemaInstallazione::reale();
    sistema.uscita = &uscita;
    sistema.cartellaProgrammi = [this]() -> Risultato<std::string> { return t / "programmi"; };
    sistema.cartellaSistema = []() -> Risultato<std::string> { return "C:\\Windows\\system32"; };
    sistema.percorsoEseguibile = [this] { return origine; };
    sistema.adesso = [this] { return adesso; };
    sistema.esegui = [this](const std::string& comando, const std::vector<std::string>& args) {
      Comando c{comando};
      c.insert(c.end(), args.begin(), args.end());
      comandi.push_back(c);
      if (comando == "schtasks" && args.size() == 6 && args[0] == "/Create") {
        fileDefinizione = args[5];
        auto letto = leggiFile(args[5]);
        definizioneEsisteva = letto.has_value();
        if (letto) definizione = *letto;
      }
      std::string chiave = comando;
      for (const std::string& a : args) {
        // Options, not paths (which also begin with "/" on POSIX).
        if (a.starts_with("/") && a.find('/', 1) == std::string::npos) {
          chiave += " " + a.substr(0, a.find(':'));
          break;
        }
      }
      auto r = risposte.find(chiave);
      if (r != risposte.end()) return r->second;
      return piattaforma::EsitoComando{.avviato = true, .stato = 0, .uscita = "OPERAZIONE RIUSCITA\r\n"};
    };
  }

  std::string installato() const {
    return testoDa(t.percorso() / "programmi" / "Quorin" / "Lettore" / "lettore.exe");
  }
};

piattaforma::EsitoComando fallito(int stato, std::string uscita) {
  return {.avviato = true, .stato = stato, .uscita = std::move(uscita)};
}

TEST(Installa, CopiaRegistraEAvvia) {
  Banco b;
  ASSERT_TRUE(installa(b.config, false, b.sistema)) << b.uscita.str();

  const std::vector<Comando> attesi = {
      {"schtasks", "/Delete", "/F", "/TN", "\\Quorin\\Lettore stampanti"},
      {"schtasks", "/Create", "/F", "/TN", "\\Quorin", "/XML", b.fileDefinizione},
      {"schtasks", "/Run", "/TN", "\\Quorin"},
  };
  EXPECT_EQ(b.comandi, attesi);
  EXPECT_EQ(leggiFile(b.installato()).value_or(""), "programma");
  EXPECT_FALSE(fs::exists(percorsoDa(b.installato() + ".nuovo")));

  // The definition reached schtasks whole, and is gone now.
  ASSERT_TRUE(b.definizioneEsisteva);
  auto azione = azioneAttivita("C:\\Windows\\system32", b.installato(), b.config);
  ASSERT_TRUE(azione);
  EXPECT_EQ(b.definizione, utf16ConBOM(xmlAttivita(*azione, b.adesso)));
  EXPECT_EQ(percorsoDa(b.fileDefinizione).filename(), "quorin-attivita.xml");
  EXPECT_FALSE(fs::exists(percorsoDa(b.fileDefinizione)));
  EXPECT_FALSE(fs::exists(percorsoDa(b.fileDefinizione).parent_path()));

  // The configuration was created by the load, with a new id, and is named in the report.
  ConfigurazioneCaricata c = caricaConfigurazione(b.config);
  ASSERT_FALSE(c.errore);
  ASSERT_EQ(c.configurazione.ID.size(), 24u);
  EXPECT_EQ(b.uscita.str(), "Lettore installato in " + b.installato() +
                                "\nAttività pianificata «Quorin»: lettura ogni ora e invio a "
                                "\nConfigurazione: " +
                                b.config + " (id " + c.configurazione.ID +
                                ")\nPrima lettura avviata ora. Controllo: lettore stato\n");
}

TEST(Installa, SilenziosoNonStampa) {
  Banco b;
  ASSERT_TRUE(installa(b.config, true, b.sistema));
  EXPECT_EQ(b.uscita.str(), "");
  EXPECT_EQ(b.comandi.size(), 3u);
}

TEST(Installa, DalProgrammaInstallatoNonCopia) {
  Banco b;
  ASSERT_TRUE(installa(b.config, true, b.sistema));
  fs::remove(percorsoDa(b.origine));
  // Same path in another case: no copy (the source given here does not even exist), and the task
  // is registered again.
  b.origine = b.installato();
  b.origine.replace(b.origine.size() - 11, 11, "LETTORE.EXE");
  b.comandi.clear();
  ASSERT_TRUE(installa(b.config, true, b.sistema));
  EXPECT_EQ(b.comandi.size(), 3u);
  EXPECT_EQ(leggiFile(b.installato()).value_or(""), "programma");
}

TEST(Installa, Errori) {
  {
    SCOPED_TRACE("registrazione rifiutata");
    Banco b;
    b.risposte["schtasks /Create"] = fallito(1, "  \r\nERRORE: accesso negato.\r\n\r\n");
    auto r = installa(b.config, false, b.sistema);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio(), "pianificazione non riuscita: ERRORE: accesso negato.");
    EXPECT_TRUE(b.definizioneEsisteva);
    EXPECT_FALSE(fs::exists(percorsoDa(b.fileDefinizione)));
  EXPECT_FALSE(fs::exists(percorsoDa(b.fileDefinizione).parent_path()));
    EXPECT_EQ(b.comandi.size(), 2u);  // no /Run
    EXPECT_EQ(b.uscita.str(), "");
    // The program was already copied.
    EXPECT_TRUE(fs::exists(percorsoDa(b.installato())));
  }
  {
    SCOPED_TRACE("schtasks non avviato");
    Banco b;
    b.risposte["schtasks /Create"] = piattaforma::EsitoComando{};
    auto r = installa(b.config, false, b.sistema);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio(), "pianificazione non riuscita: ");
    EXPECT_FALSE(fs::exists(percorsoDa(b.fileDefinizione)));
  EXPECT_FALSE(fs::exists(percorsoDa(b.fileDefinizione).parent_path()));
  }
  {
    SCOPED_TRACE("cartella dei programmi non creabile");
    Banco b;
    std::ofstream(percorsoDa(b.t / "programmi")) << "un file, non una cartella";
    auto r = installa(b.config, false, b.sistema);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio().rfind("serve un prompt dei comandi come amministratore: ", 0),
              0u)
        << r.error().messaggio();
    EXPECT_TRUE(b.comandi.empty());
  }
  {
    SCOPED_TRACE("programma illeggibile");
    Banco b;
    b.origine = b.t / "scaricati/manca.exe";
    auto r = installa(b.config, false, b.sistema);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio().rfind("copia del programma non riuscita (lettura in corso? "
                                          "riprovare tra un minuto): ",
                                          0),
              0u)
        << r.error().messaggio();
    ASSERT_NE(r.error().causa(), nullptr);
    EXPECT_TRUE(b.comandi.empty());
  }
  {
    SCOPED_TRACE("percorso del programma sconosciuto");
    Banco b;
    b.origine = "";
    auto r = installa(b.config, false, b.sistema);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio(), "percorso del programma in esecuzione non trovato");
  }
  {
    SCOPED_TRACE("configurazione che l'attività non può portare: nulla copiato né registrato");
    Banco b;
    b.config = b.t / "dati %TEMP%/lettore.json";
    auto r = installa(b.config, false, b.sistema);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio().rfind("percorso non adatto all'attività pianificata", 0), 0u)
        << r.error().messaggio();
    EXPECT_TRUE(b.comandi.empty());
    EXPECT_FALSE(fs::exists(percorsoDa(b.installato())));
  }
}

// The first scheduled run of an updated program registers the task again, with this version's
// action, for the configuration it was started with; a copy run from elsewhere touches nothing.
TEST(Installa, RegistraDiNuovoAttivitaSoloDalProgrammaInstallato) {
  Banco b;
  ASSERT_TRUE(installa(b.config, true, b.sistema));
  b.comandi.clear();
  b.definizione.clear();
  ASSERT_TRUE(registraDiNuovoAttivita(b.config, b.sistema));
  EXPECT_TRUE(b.comandi.empty());
  EXPECT_EQ(b.definizione, "");

  b.origine = b.installato();
  b.adesso += std::chrono::hours(5);
  ASSERT_TRUE(registraDiNuovoAttivita(b.config, b.sistema));
  const std::vector<Comando> attesi = {
      {"schtasks", "/Delete", "/F", "/TN", "\\Quorin\\Lettore stampanti"},
      {"schtasks", "/Create", "/F", "/TN", "\\Quorin", "/XML", b.fileDefinizione},
  };
  EXPECT_EQ(b.comandi, attesi);
  auto azione = azioneAttivita("C:\\Windows\\system32", b.installato(), b.config);
  ASSERT_TRUE(azione);
  EXPECT_EQ(b.definizione, utf16ConBOM(xmlAttivita(*azione, b.adesso)));
  EXPECT_FALSE(fs::exists(percorsoDa(b.fileDefinizione)));
  EXPECT_EQ(leggiFile(b.installato()).value_or(""), "programma");
  EXPECT_EQ(b.uscita.str(), "");

  b.risposte["schtasks /Create"] = fallito(1, "ERRORE: accesso negato.\r\n");
  auto r = registraDiNuovoAttivita(b.config, b.sistema);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messaggio(), "pianificazione non riuscita: ERRORE: accesso negato.");
}

TEST(Installa, AvvioFallitoNonConta) {
  Banco b;
  b.risposte["schtasks /Run"] = fallito(1, "ERRORE");
  b.risposte["schtasks /Delete"] = fallito(1, "ERRORE: attività inesistente");
  ASSERT_TRUE(installa(b.config, false, b.sistema));
  EXPECT_NE(b.uscita.str().find("Prima lettura avviata ora."), std::string::npos);
}

TEST(Disinstalla, ComandiEMessaggi) {
  {
    Banco b;
    ASSERT_TRUE(disinstalla(b.sistema));
    const std::vector<Comando> attesi = {
        {"schtasks", "/Delete", "/F", "/TN", "\\Quorin\\Lettore stampanti"},
        {"schtasks", "/Delete", "/F", "/TN", "\\Quorin"},
    };
    EXPECT_EQ(b.comandi, attesi);
    EXPECT_EQ(b.uscita.str(),
              "Attività «Quorin» rimossa. Configurazione, letture e coda restano in " +
                  cartellaDati() + "\n");
  }
  {
    Banco b;
    b.risposte["schtasks /Delete"] =
        fallito(1, "ERRORE: impossibile trovare il file specificato.\r\n");
    auto r = disinstalla(b.sistema);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio(),
              "rimozione non riuscita: ERRORE: impossibile trovare il file specificato.");
    EXPECT_EQ(b.uscita.str(), "");
  }
}

std::vector<Comando> comandiProtezione(const std::string& cartella, bool conContenuto) {
  std::vector<Comando> c = {{"icacls", cartella, "/inheritance:r", "/grant:r",
                             "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F", "/C", "/Q"}};
  if (conContenuto) {
    const std::string tutto = testoDa(percorsoDa(cartella) / "*");
    c.push_back({"takeown", "/F", tutto, "/A", "/R"});
    c.push_back({"icacls", tutto, "/reset", "/T", "/C", "/Q"});
  }
  return c;
}

TEST(ProteggiCartella, CartellaNuovaEConContenuto) {
  {
    SCOPED_TRACE("nuova e vuota: solo il primo icacls");
    Banco b;
    const std::string cartella = b.t / "dati con spazi/sotto";
    ASSERT_TRUE(proteggiCartella(cartella, b.sistema));
    EXPECT_TRUE(fs::is_directory(percorsoDa(cartella)));
    EXPECT_EQ(b.comandi, comandiProtezione(cartella, false));
  }
  {
    SCOPED_TRACE("con un file");
    Banco b;
    const std::string cartella = b.t / "dati";
    fs::create_directories(percorsoDa(cartella));
    std::ofstream(percorsoDa(cartella) / "lettore.json") << "{}";
    b.risposte["takeown /F"] = fallito(1, "ignorato");
    ASSERT_TRUE(proteggiCartella(cartella, b.sistema));
    EXPECT_EQ(b.comandi, comandiProtezione(cartella, true));
    EXPECT_EQ(b.uscita.str(), "");
  }
  {
    SCOPED_TRACE("reimpostazione fallita: solo un avviso");
    Banco b;
    const std::string cartella = b.t / "dati";
    fs::create_directories(percorsoDa(cartella) / "coda");
    b.risposte["icacls /reset"] = fallito(5, "\r\nfile.txt: Accesso negato.\r\n");
    ASSERT_TRUE(proteggiCartella(cartella, b.sistema));
    EXPECT_EQ(b.uscita.str(), "Attenzione: permessi non reimpostati su alcuni file in " +
                                  cartella + ": file.txt: Accesso negato.\n");
  }
  {
    SCOPED_TRACE("protezione fallita");
    Banco b;
    const std::string cartella = b.t / "dati";
    b.risposte["icacls /inheritance"] = fallito(1332, " Mapping non eseguito. \n");
    auto r = proteggiCartella(cartella, b.sistema);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio(),
              "impossibile proteggere la cartella " + cartella + ": Mapping non eseguito.");
    EXPECT_EQ(b.comandi.size(), 1u);
  }
  {
    SCOPED_TRACE("cartella non creabile");
    Banco b;
    std::ofstream(percorsoDa(b.t / "file")) << "x";
    EXPECT_FALSE(proteggiCartella(b.t / "file/dati", b.sistema));
    EXPECT_TRUE(b.comandi.empty());
  }
}

// The key setup against the test receiver.
struct BancoRicevitore : Banco {
  std::unique_ptr<prova::Ricevitore> r = prova::Ricevitore::avvia();
  Configurazione letta() {
    ConfigurazioneCaricata c = caricaConfigurazione(config);
    EXPECT_FALSE(c.errore);
    return c.configurazione;
  }
  void scrivi(const std::string& testo) {
    fs::create_directories(percorsoDa(config).parent_path());
    std::ofstream(percorsoDa(config)) << testo;
  }
};

TEST(PreparaInstallazione, RispostePossibiliDelRicevitore) {
  const std::string gia =
      R"({"id":"0123456789abcdef01234567","cliente":"Vecchio","invio":{"indirizzo":"","chiave":"","codice":"VECCHIO"}})";
  {
    SCOPED_TRACE("in attesa: il codice si salva, il cliente resta");
    BancoRicevitore b;
    ASSERT_TRUE(b.r);
    b.scrivi(gia);
    b.r->risposta("/v1/verifica", {.stato = 200, .corpo = R"({"stato":"in_attesa","codice":"K7Q2M9X4P"})"});
    ASSERT_TRUE(preparaInstallazione(b.config, b.r->indirizzo() + "/", " " + chiaveValida, b.sistema));
    EXPECT_EQ(b.uscita.str(), "Collegamento verificato: in attesa di aggancio (codice K7Q2M9X4P)\n");
    Configurazione c = b.letta();
    EXPECT_EQ(c.Invio.Codice, "K7Q2M9X4P");
    EXPECT_EQ(c.Cliente, "Vecchio");
    EXPECT_EQ(c.Invio.Indirizzo, b.r->indirizzo());  // normalised, as the client holds it
    EXPECT_EQ(c.Invio.Chiave, chiaveValida);
    EXPECT_EQ(c.ID, "0123456789abcdef01234567");
    // The data folder was protected first.
    ASSERT_FALSE(b.comandi.empty());
    EXPECT_EQ(b.comandi.front().front(), "icacls");
  }
  {
    SCOPED_TRACE("agganciata: il cliente si salva, il codice resta");
    BancoRicevitore b;
    ASSERT_TRUE(b.r);
    b.scrivi(gia);
    b.r->risposta("/v1/verifica", {.stato = 200, .corpo = R"({"stato":"attiva","cliente":"Rossi Srl"})"});
    ASSERT_TRUE(preparaInstallazione(b.config, b.r->indirizzo(), chiaveValida, b.sistema));
    EXPECT_EQ(b.uscita.str(), "Collegamento verificato: Rossi Srl\n");
    Configurazione c = b.letta();
    EXPECT_EQ(c.Cliente, "Rossi Srl");
    EXPECT_EQ(c.Invio.Codice, "VECCHIO");
  }
  {
    SCOPED_TRACE("scaduta: nulla si salva");
    BancoRicevitore b;
    ASSERT_TRUE(b.r);
    b.scrivi(gia);
    b.r->risposta("/v1/verifica", {.stato = 403, .corpo = R"({"errore":"installazione scaduta"})"});
    auto e = preparaInstallazione(b.config, b.r->indirizzo(), chiaveValida, b.sistema);
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().e<ErroreChiave>());
    EXPECT_EQ(e.error().messaggio(), "installazione scaduta senza aggancio: rilanciare il programma");
    EXPECT_EQ(leggiFile(b.config).value_or(""), gia);
  }
  {
    SCOPED_TRACE("ricevitore che non risponde come deve: avviso, e si salva");
    BancoRicevitore b;
    ASSERT_TRUE(b.r);
    b.r->risposta("/v1/verifica", {.stato = 500, .corpo = "guasto"});
    ASSERT_TRUE(preparaInstallazione(b.config, b.r->indirizzo(), chiaveValida, b.sistema));
    const std::string u = b.uscita.str();
    EXPECT_EQ(u.rfind("Attenzione: ", 0), 0u) << u;
    EXPECT_TRUE(u.ends_with(".\nL'installazione prosegue: le letture restano in coda e partono "
                            "quando il ricevitore risponde.\n"))
        << u;
    Configurazione c = b.letta();
    EXPECT_EQ(c.Invio.Chiave, chiaveValida);
    EXPECT_EQ(c.Cliente, "");
    EXPECT_EQ(c.Invio.Codice, "");
  }
}

TEST(PreparaInstallazione, ArgomentiMancantiOMalformati) {
  {
    SCOPED_TRACE("senza indirizzo, dopo aver protetto la cartella");
    Banco b;
    auto e = preparaInstallazione(b.config, "", chiaveValida, b.sistema);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().messaggio(), "indicare sia --indirizzo sia --chiave");
    // Protected before the load created the configuration in it.
    EXPECT_EQ(b.comandi, comandiProtezione(b.t / "dati", false));
    EXPECT_TRUE(fs::exists(percorsoDa(b.config)));
  }
  {
    SCOPED_TRACE("chiave malformata");
    Banco b;
    auto e = preparaInstallazione(b.config, "https://r.example", "qr_corta", b.sistema);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().messaggio(),
              "chiave non valida: deve iniziare con qr_ ed essere quella fornita da Quorin");
  }
  {
    SCOPED_TRACE("configurazione illeggibile");
    Banco b;
    fs::create_directories(percorsoDa(b.t / "dati"));
    std::ofstream(percorsoDa(b.config)) << "{rotto";
    auto e = preparaInstallazione(b.config, "https://r.example", chiaveValida, b.sistema);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().messaggio().rfind("configurazione non leggibile: ", 0), 0u)
        << e.error().messaggio();
    EXPECT_EQ(leggiFile(b.config).value_or(""), "{rotto");
  }
  {
    SCOPED_TRACE("cartella non protetta: nessun altro passo");
    Banco b;
    b.risposte["icacls /inheritance"] = fallito(1, "no");
    auto e = preparaInstallazione(b.config, "", "", b.sistema);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().messaggio(), "impossibile proteggere la cartella " + (b.t / "dati") + ": no");
    EXPECT_FALSE(fs::exists(percorsoDa(b.config)));
  }
}

// `lettore installa --proxy` stores the proxy with address and key; a malformed one stops before
// anything is saved. (A receiver on loopback is reached directly whatever the proxy.)
TEST(PreparaInstallazione, ProxyDellOpzione) {
  {
    BancoRicevitore b;
    ASSERT_TRUE(b.r);
    b.scrivi(R"({"id":"0123456789abcdef01234567"})");
    b.r->risposta("/v1/verifica", {.stato = 200, .corpo = R"({"stato":"attiva","cliente":"Rossi Srl"})"});
    ASSERT_TRUE(preparaInstallazione(b.config, b.r->indirizzo(), chiaveValida, b.sistema,
                                     "http://mario:pw@127.0.0.1:3128"));
    EXPECT_EQ(b.letta().Invio.Proxy, "http://mario:pw@127.0.0.1:3128");
  }
  {
    BancoRicevitore b;
    ASSERT_TRUE(b.r);
    b.scrivi(R"({"id":"0123456789abcdef01234567"})");
    auto e = preparaInstallazione(b.config, b.r->indirizzo(), chiaveValida, b.sistema,
                                  "http://mario:pw@127.0.0.1");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().messaggio().rfind("--proxy non valido: manca la porta", 0), 0u)
        << e.error().messaggio();
    EXPECT_EQ(b.letta().Invio.Indirizzo, "");
    EXPECT_TRUE(b.r->richieste().empty());
  }
}

TEST(Copia, RinominaFallitaLasciaLaCopiaNuova) {
  prova::CartellaTemporanea t;
  const std::string origine = t / "origine.exe", destinazione = t / "lettore.exe";
  std::ofstream(percorsoDa(origine), std::ios::binary) << std::string("MZ\0\1\2", 5);
  // A folder with something in it cannot be replaced by a file: the rename fails.
  fs::create_directories(percorsoDa(destinazione) / "dentro");
  EXPECT_FALSE(copia(origine, destinazione));
  EXPECT_EQ(leggiFile(destinazione + ".nuovo").value_or(""), std::string("MZ\0\1\2", 5));

  // The next attempt overwrites the leftover and succeeds.
  fs::remove_all(percorsoDa(destinazione));
  std::ofstream(percorsoDa(destinazione + ".nuovo")) << "resto di un tentativo più lungo";
  ASSERT_TRUE(copia(origine, destinazione));
  EXPECT_EQ(leggiFile(destinazione).value_or(""), std::string("MZ\0\1\2", 5));
  EXPECT_FALSE(fs::exists(percorsoDa(destinazione + ".nuovo")));

  // A program already there is replaced.
  std::ofstream(percorsoDa(origine), std::ios::binary) << "versione 2";
  ASSERT_TRUE(copia(origine, destinazione));
  EXPECT_EQ(leggiFile(destinazione).value_or(""), "versione 2");

  EXPECT_FALSE(copia(t / "manca.exe", destinazione));
  EXPECT_EQ(leggiFile(destinazione).value_or(""), "versione 2");
}

}  // namespace
}  // namespace lettore
