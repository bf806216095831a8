// The guided installation in-process: every course of the dialogue with fake rights, receiver,
// scan and installation, over a real configuration file and activity log in a temporary folder.
#include "lettore/installazione/guidata.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/scoperta/reti.h"

namespace lettore {
namespace guidata_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

constexpr std::string_view kChiave = "qr_0123456789abcdefghijklmnopqrstuvwxyzABCD";
constexpr std::string_view kChiaveVecchia = "qr_vecchiavecchiavecchiavecchiavecchiavecchia";

std::string leggiFile(const std::string& percorso) {
  std::ifstream f(percorsoDa(percorso), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Stampante stampante(std::string ip, std::string marca, std::string modello,
                    std::string matricola) {
  Stampante st;
  st.IP = std::move(ip);
  st.Marca = std::move(marca);
  st.Modello = std::move(modello);
  st.Matricola = std::move(matricola);
  return st;
}

// Fakes that record, in order, every durable step asked of them.
struct Finti {
  std::vector<std::string> passi;
  bool amministratore = true;
  Esito rilancio;
  Esito protezione;
  Esito installazione;
  Risultato<statoVerifica> verifica = statoVerifica{"Ufficio Rossi", "agganciata", "QX7-4421"};
  Risultato<Registrazione> registrazione = Registrazione{std::string(kChiave), "K9F-2QX-77"};
  Esito coda;
  std::vector<std::string> locali = {"127.0.0.0/30"};
  std::vector<Stampante> trovate;
  IndirizziDalleCode code;
  std::ostringstream erroriScansione;
  // What the fakes saw.
  std::string argomentiRilancio;
  std::vector<std::string> indirizziScansionati;
  std::string indirizzoRegistrazione, idRegistrazione, pcRegistrazione;
  std::vector<Stampante> stampantiRegistrate;
  std::optional<Lettura> accodata;
  std::string configurazioneAllInstallazione;
  std::string percorso;  // the configuration file, read when the installation runs
  std::string proxy;     // the run's --proxy
  std::vector<std::string> proxyVisti;  // the proxy each call to the receiver was given

  ServiziGuidata servizi() {
    ServiziGuidata s;
    s.eAmministratore = [this] { return amministratore; };
    s.rilanciaComeAmministratore = [this](const std::string& argomenti) {
      argomentiRilancio = argomenti;
      passi.push_back("rilancio");
      return rilancio;
    };
    s.proteggiCartella = [this](const std::string& cartella) -> Esito {
      passi.push_back("protezione");
      if (!protezione) return protezione;
      std::error_code ec;
      fs::create_directories(percorsoDa(cartella), ec);
      return {};
    };
    s.installa = [this](const std::string& p, bool silenzioso) {
      passi.push_back(silenzioso ? "installazione silenziosa" : "installazione");
      configurazioneAllInstallazione = leggiFile(p);
      return installazione;
    };
    s.proxy = proxy;
    s.verifica = [this](const std::string& indirizzo, const std::string& chiave,
                        const std::string& proxy) {
      proxyVisti.push_back(proxy);
      passi.push_back("verifica " + indirizzo + " " + chiave);
      return verifica;
    };
    s.registraLettore = [this](const std::string& indirizzo, const std::string& id,
                               const std::string& pc, const std::vector<Stampante>& st,
                               const std::string& proxy) {
      proxyVisti.push_back(proxy);
      passi.push_back("registrazione");
      indirizzoRegistrazione = indirizzo;
      idRegistrazione = id;
      pcRegistrazione = pc;
      stampantiRegistrate = st;
      return registrazione;
    };
    s.accoda = [this](const std::string& cartella, const Lettura& l) {
      passi.push_back("coda " + cartella);
      accodata = l;
      return coda;
    };
    s.retiLocali = [this] { return locali; };
    s.nomeHost = [] { return std::string("PC-UFFICIO"); };
    s.adesso = [] { return Tempo(std::chrono::seconds(1765000000)); };
    s.scansiona = [this](const std::vector<std::string>& indirizzi, bool interattiva,
                         const Configurazione&) {
      passi.push_back(interattiva ? "scansione interattiva" : "scansione");
      indirizziScansionati = indirizzi;
      return trovate;
    };
    s.codeDiStampa = [this] { return code; };
    s.errori = &erroriScansione;
    return s;
  }
};

class Guidata : public ::testing::Test {
 protected:
  Guidata() { finti.percorso = percorso; }

  // Writes a configuration with these receiver settings before the run.
  void configura(const std::string& indirizzo, const std::string& chiave,
                 const std::string& codice = "", const std::string& cliente = "") {
    Configurazione c = predefinita();
    c.ID = "0123456789abcdef01234567";
    c.Cliente = cliente;
    c.Invio = {indirizzo, chiave, codice};
    std::error_code ec;
    fs::create_directories(percorsoDa(cartella), ec);
    ASSERT_TRUE(salvaConfigurazione(percorso, c));
  }

  Esito installa(const std::string& risposte = "",
                 const std::string& indirizzo = "http://127.0.0.1:8080//") {
    std::istringstream ingresso(risposte);
    return installaConRegistrazione(percorso, indirizzo, uscita, ingresso, finti.servizi());
  }

  Configurazione salvata() const {
    ConfigurazioneCaricata c = caricaConfigurazione(percorso);
    EXPECT_FALSE(c.errore);
    return c.configurazione;
  }

  prova::CartellaTemporanea temp;
  std::string cartella = temp / "dati";
  std::string percorso = temp / "dati/lettore.json";
  std::ostringstream uscita;
  Finti finti;
};

const std::string kIntestazione =
    "\n  Quorin Office — Lettore stampanti " + std::string(impostazioni::versione) +
    "\n"
    "  Legge contatori, toner e avvisi delle stampanti di rete e li manda a Quorin Office.\n"
    "  Non legge documenti, file o altri dati del computer.\n";

TEST(NomeMacchina, Casi) {
  struct Caso {
    const char* nome;
    Stampante st;
    std::string atteso;
  } casi[] = {
      {"marca davanti", stampante("", "Kyocera", "TX-100", ""), "Kyocera TX-100"},
      {"marca già nel modello, maiuscole diverse", stampante("", "HP", "hp TX-200", ""),
       "hp TX-200"},
      {"senza modello", stampante("", "Brother", "", ""), "Brother stampante"},
      {"modello di soli spazi", stampante("", "Brother", "  \t", ""), "Brother stampante"},
      {"né marca né modello", stampante("", "", "", ""), "stampante"},
      {"spazi intorno al modello", stampante("", "", "  MX 5  ", ""), "MX 5"},
      {"marca dentro una parola", stampante("", "Ricoh", "Aficio-RICOH 3", ""), "Aficio-RICOH 3"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(nomeMacchina(c.st), c.atteso);
  }
}

TEST(RiquadroCodice, BordiAllineatiPerCaratteri) {
  std::string bordo42;
  for (int i = 0; i < 42; ++i) bordo42 += "─";
  {
    SCOPED_TRACE("codice di 9 caratteri: testo di 36, bordo di 42");
    std::ostringstream o;
    riquadroCodice(o, "K9F2QX771");
    EXPECT_EQ(o.str(), "\n  ┌" + bordo42 + "┐\n  │   Codice di installazione:   K9F2QX771   │\n  └" +
                           bordo42 + "┘\n");
  }
  {
    SCOPED_TRACE("9 caratteri, più byte: il bordo non cambia");
    std::ostringstream o;
    riquadroCodice(o, "àèìòù-€42");
    EXPECT_THAT(o.str(), HasSubstr("┌" + bordo42 + "┐"));
  }
}

TEST(AttendiInvio, UnaRigaOLaFineDellIngresso) {
  std::ostringstream o;
  std::istringstream ingresso("qualcosa\nresto\n");
  attendiInvio(o, ingresso);
  EXPECT_EQ(o.str(), "\n  Premi Invio per chiudere questa finestra.");
  std::string resto;
  std::getline(ingresso, resto);
  EXPECT_EQ(resto, "resto");  // one line consumed, no more

  std::istringstream vuoto("");
  attendiInvio(o, vuoto);  // returns at the end of the input
}

TEST_F(Guidata, LeggiReteCostruisceLaLettura) {
  Configurazione c = predefinita();
  c.ID = "id-conf";
  c.Cliente = "Rossi";
  finti.trovate = {stampante("127.0.0.2", "Kyocera", "TX-100", "S1")};
  ServiziGuidata s = finti.servizi();
  {
    SCOPED_TRACE("reti locali quando nessuna è configurata");
    Risultato<Lettura> l = leggiRete(true, c, s);
    ASSERT_TRUE(l) << l.error().messaggio();
    EXPECT_EQ(l->Formato, 1);
    EXPECT_EQ(l->Lettore, impostazioni::versione);
    EXPECT_EQ(l->ID, "id-conf");
    EXPECT_EQ(l->Cliente, "Rossi");
    EXPECT_EQ(l->PC, "PC-UFFICIO");
    EXPECT_EQ(l->Inizio, Tempo(std::chrono::seconds(1765000000)));
    EXPECT_EQ(l->Fine, l->Inizio);
    ASSERT_EQ(l->IDLettura.size(), 32u);
    EXPECT_EQ(l->IDLettura.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(l->Reti, std::vector<std::string>{"127.0.0.0/30"});
    ASSERT_TRUE(l->Stampanti);
    EXPECT_EQ(l->Stampanti->size(), 1u);
    EXPECT_THAT(finti.indirizziScansionati, ElementsAre("127.0.0.1", "127.0.0.2"));
    EXPECT_EQ(finti.passi.back(), "scansione interattiva");
  }
  {
    SCOPED_TRACE("reti e indirizzi configurati al posto di quelle locali");
    c.Reti = std::vector<std::string>{"127.0.1.0/31"};
    c.Indirizzi = std::vector<std::string>{"127.0.2.9"};
    finti.locali = {"10.9.9.0/24"};
    finti.trovate.clear();
    Risultato<Lettura> l = leggiRete(false, c, finti.servizi());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Reti, std::vector<std::string>{"127.0.1.0/31"});
    EXPECT_THAT(finti.indirizziScansionati, ElementsAre("127.0.1.0", "127.0.1.1", "127.0.2.9"));
    EXPECT_FALSE(l->Stampanti);  // null, as in every reading without printers
  }
  {
    SCOPED_TRACE("nessuna rete");
    c.Reti.reset();
    c.Indirizzi.reset();
    finti.locali.clear();
    Risultato<Lettura> l = leggiRete(true, c, finti.servizi());
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().messaggio(), "il computer non è collegato a nessuna rete locale");
  }
  {
    SCOPED_TRACE("rete malformata");
    c.Reti = std::vector<std::string>{"127.0.0.0/33"};
    Risultato<Lettura> l = leggiRete(true, c, finti.servizi());
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().messaggio(), espandi({"127.0.0.0/33"}, {}).error().messaggio());
  }
}

TEST_F(Guidata, LeggiReteConLeCodeDiStampa) {
  Configurazione c = predefinita();
  finti.code = {{"127.0.0.2", "127.0.5.5"}, {"sala.invalid"}};
  {
    SCOPED_TRACE("indirizzi delle code dopo le reti, una volta sola");
    Risultato<Lettura> l = leggiRete(true, c, finti.servizi(), cartella);
    ASSERT_TRUE(l);
    EXPECT_THAT(finti.indirizziScansionati, ElementsAre("127.0.0.1", "127.0.0.2", "127.0.5.5"));
    EXPECT_EQ(l->Reti, std::vector<std::string>{"127.0.0.0/30"});
    EXPECT_EQ(finti.erroriScansione.str(), "Dalle code di stampa: 2 indirizzi\n");
  }
  {
    SCOPED_TRACE("disattivate nella configurazione");
    finti.erroriScansione.str("");
    c.CodeDiStampa = false;
    Risultato<Lettura> l = leggiRete(true, c, finti.servizi(), cartella);
    ASSERT_TRUE(l);
    EXPECT_THAT(finti.indirizziScansionati, ElementsAre("127.0.0.1", "127.0.0.2"));
    EXPECT_EQ(finti.erroriScansione.str(), "");
  }
  // The installation logs a name that does not resolve in its data folder.
  {
    SCOPED_TRACE("installazione");
    finti.trovate = {stampante("127.0.5.5", "Kyocera", "TX-100", "S1")};
    ASSERT_TRUE(installa());
    EXPECT_THAT(finti.indirizziScansionati, ElementsAre("127.0.0.1", "127.0.0.2", "127.0.5.5"));
    EXPECT_THAT(leggiFile(cartella + "/lettore.log"),
                HasSubstr(" code di stampa: sala.invalid non risolto\n"));
  }
}

TEST_F(Guidata, PrimaInstallazioneDialogoEdEffetti) {
  finti.trovate = {
      stampante("127.0.0.1", "Kyocera", "TX-100", "VCF9Z01234"),
      stampante("127.0.0.2", "Brother", "", ""),
      stampante("127.0.0.3", "Xerox", "WorkCentre 7855 con finitore e pinzatrice", "3456789012345678901"),
      stampante("127.0.0.4", "HP", "hp Laser\x1b[2J", "àè"),
  };
  Esito r = installa();
  ASSERT_TRUE(r) << r.error().messaggio();

  std::string bordo;
  for (int i = 0; i < 43; ++i) bordo += "─";
  EXPECT_EQ(
      uscita.str(),
      std::string(kIntestazione) +
          "\n  1. Cerco le stampanti sulla rete…\n"
          "\n     Trovate 4 stampanti:\n"
          "     · Kyocera TX-100                     matricola VCF9Z01234         127.0.0.1\n"
          "     · Brother stampante                  matricola —                  127.0.0.2\n"
          "     · Xerox WorkCentre 7855 con finitore e pinzatrice matricola 3456789012345678901 "
          "127.0.0.3\n"
          "     · hp Laser [2J                       matricola àè                 127.0.0.4\n"
          "\n  2. Mi collego a Quorin Office…\n"
          "\n  3. Installo la lettura automatica…\n"
          "     Fatto: una lettura ogni ora, senza finestre (attività pianificata «Quorin»).\n"
          "\n  ┌" + bordo + "┐\n"
          "  │   Codice di installazione:   K9F-2QX-77   │\n"
          "  └" + bordo + "┘\n"
          "\n  Comunica questo codice a Quorin Office: 800 000 000 - "
          "assistenza@quorin.example.\n"
          "  Appena Quorin lo collega, le letture cominciano ad arrivare da sole.\n"
          "  Per rivedere il codice basta riaprire questo programma.\n"
          "  Pagine stampate e consumabili di ogni stampante: «lettore rapporto --apri».\n");

  // Durable effects in order: protection, enrolment, (configuration), queue, installation.
  EXPECT_THAT(finti.passi,
              ElementsAre("protezione", "scansione interattiva", "registrazione",
                          "coda " + cartella, "installazione silenziosa"));
  // Enrolled with the given address (the client normalises it), the id and the reading's pc.
  EXPECT_EQ(finti.indirizzoRegistrazione, "http://127.0.0.1:8080//");
  const Configurazione c = salvata();
  EXPECT_EQ(finti.idRegistrazione, c.ID);
  EXPECT_EQ(c.ID.size(), 24u);  // created by the load of a missing file
  EXPECT_EQ(finti.pcRegistrazione, "PC-UFFICIO");
  EXPECT_EQ(finti.stampantiRegistrate.size(), 4u);
  // Saved before the installation ran: a failed installation leaves an enrolled configuration.
  EXPECT_EQ(finti.configurazioneAllInstallazione, leggiFile(percorso));
  EXPECT_EQ(c.Invio.Indirizzo, "http://127.0.0.1:8080");
  EXPECT_EQ(c.Invio.Chiave, kChiave);
  EXPECT_EQ(c.Invio.Codice, "K9F-2QX-77");
  ASSERT_TRUE(finti.accodata);
  EXPECT_EQ(finti.accodata->PC, "PC-UFFICIO");
  EXPECT_EQ(finti.accodata->ID, c.ID);
  ASSERT_TRUE(finti.accodata->Stampanti);
  EXPECT_EQ(finti.accodata->Stampanti->size(), 4u);
  EXPECT_THAT(leggiFile(cartella + "/lettore.log"),
              HasSubstr(" installazione registrata, codice K9F-2QX-77, 4 stampanti\n"));
}

TEST_F(Guidata, UnaSolaStampante) {
  finti.trovate = {stampante("127.0.0.1", "Kyocera", "TX-100", "S")};
  ASSERT_TRUE(installa());
  EXPECT_THAT(uscita.str(), HasSubstr("\n     Trovate 1 stampante:\n"));
}

TEST_F(Guidata, NessunaStampanteRisposte) {
  const std::string domanda =
      "\n  1. Cerco le stampanti sulla rete…\n"
      "\n  Nessuna stampante ha risposto da questo computer.\n"
      "  Il lettore va installato su un computer sempre acceso, nella stessa rete delle "
      "stampanti,\n"
      "  e sulle stampanti deve essere attivo SNMP (di solito lo è).\n"
      "\n  Installare comunque? Scrivi S e premi Invio per continuare, oppure solo Invio per "
      "annullare: ";
  struct Caso {
    const char* risposta;
    bool prosegue;
  } casi[] = {
      {"si\n", true},  {"S\n", true},     {"sì\r\n", true}, {"  SI  \n", true},
      {"s", true},     {"no\n", false},   {"\n", false},    {"", false},
      {"   \n", false}, {"x si\n", false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.risposta)));
    prova::CartellaTemporanea t;
    Finti f;
    const std::string p = t / "lettore.json";
    std::ostringstream o;
    std::istringstream ingresso(c.risposta);
    Esito r = installaConRegistrazione(p, "https://ricevitore.invalid/", o, ingresso,
                                       f.servizi());
    EXPECT_THAT(o.str(), HasSubstr(std::string(kIntestazione) + domanda));
    if (c.prosegue) {
      ASSERT_TRUE(r) << r.error().messaggio();
      EXPECT_THAT(o.str(), HasSubstr(domanda + "\n  2. Mi collego a Quorin Office…\n"));
      EXPECT_TRUE(f.stampantiRegistrate.empty());
      EXPECT_THAT(leggiFile(t / "lettore.log"),
                  HasSubstr("installazione registrata, codice K9F-2QX-77, 0 stampanti\n"));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().messaggio(), "annullata: nessuna stampante trovata");
      EXPECT_TRUE(o.str().ends_with(domanda));
      EXPECT_THAT(f.passi, ElementsAre("protezione", "scansione interattiva"));
      ConfigurazioneCaricata salvata = caricaConfigurazione(p);
      EXPECT_EQ(salvata.configurazione.Invio.Chiave, "");
    }
  }
}

TEST_F(Guidata, ComputerGiaInstallato) {
  const std::string giaInstallato =
      std::string(kIntestazione) +
      "\n  Il lettore è già installato su questo computer: aggiorno il programma.\n";
  std::string bordo;
  for (int i = 0; i < 42; ++i) bordo += "─";
  struct Caso {
    const char* nome;
    Risultato<statoVerifica> verifica;
    std::string seguito;
  } casi[] = {
      {"in attesa di aggancio: il codice del ricevitore",
       statoVerifica{"", "in_attesa", "ZZ-123-YY"},
       "\n  ┌" + bordo + "┐\n  │   Codice di installazione:   ZZ-123-YY   │\n  └" + bordo +
           "┘\n\n  Quorin Office non ha ancora collegato questa installazione: comunica il "
           "codice al 800 000 000 - assistenza@quorin.example.\n"},
      {"collegato", statoVerifica{"Ufficio Rossi", "attiva", "ZZ-123-YY"},
       "\n  Collegato a Quorin Office per: Ufficio Rossi\n  Le letture partono da sole ogni "
       "ora. Non serve fare altro.\n"},
      {"ricevitore irraggiungibile",
       fallimento("ricevitore non raggiungibile: connessione rifiutata"),
       "  Quorin Office ora non risponde (ricevitore non raggiungibile: connessione rifiutata): "
       "le letture restano in coda e partono appena torna raggiungibile.\n"},
      {"in attesa come errore d'altro tipo", fallimento(Errore::inAttesa("AB")),
       "  Quorin Office ora non risponde (in attesa di aggancio da Quorin Office (codice AB): le "
       "letture restano in coda): le letture restano in coda e partono appena torna "
       "raggiungibile.\n"},
  };
  for (Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::CartellaTemporanea t;
    const std::string p = t / "lettore.json";
    Configurazione conf = predefinita();
    conf.ID = "0123456789abcdef01234567";
    conf.Invio = {"https://ricevitore.invalid/base", std::string(kChiaveVecchia), "VECCHIO"};
    ASSERT_TRUE(salvaConfigurazione(p, conf));
    const std::string prima = leggiFile(p);
    Finti f;
    f.verifica = c.verifica;
    std::ostringstream o;
    std::istringstream ingresso("");
    Esito r = installaConRegistrazione(p, "https://altro.invalid", o, ingresso, f.servizi());
    ASSERT_TRUE(r) << r.error().messaggio();
    EXPECT_EQ(o.str(), giaInstallato + c.seguito);
    // The stored address and key are checked; no scan, no enrolment, no queue, nothing saved.
    EXPECT_THAT(f.passi,
                ElementsAre("protezione",
                            "verifica https://ricevitore.invalid/base " + std::string(kChiaveVecchia),
                            "installazione silenziosa"));
    EXPECT_EQ(leggiFile(p), prima);
    EXPECT_FALSE(fs::exists(percorsoDa(t / "lettore.log")));
  }
}

TEST_F(Guidata, ChiaveRifiutataRinnovaLaRegistrazione) {
  configura("https://vecchio.invalid", std::string(kChiaveVecchia), "VECCHIO", "Ufficio Rossi");
  finti.verifica = fallimento(Errore::avvolgi(
      "verifica: %w", Errore::chiave("chiave disattivata: contattare Quorin Office")));
  finti.trovate = {stampante("127.0.0.1", "Kyocera", "TX-100", "S1")};
  ASSERT_TRUE(installa("", "https://nuovo.invalid/"));
  EXPECT_THAT(uscita.str(),
              HasSubstr(std::string(kIntestazione) +
                        "\n  L'installazione precedente non è più valida (verifica: chiave "
                        "disattivata: contattare Quorin Office): la rinnovo.\n"
                        "\n  1. Cerco le stampanti sulla rete…\n"));
  EXPECT_EQ(finti.indirizzoRegistrazione, "https://nuovo.invalid/");
  const Configurazione c = salvata();
  EXPECT_EQ(c.ID, "0123456789abcdef01234567");
  EXPECT_EQ(c.Cliente, "");
  EXPECT_EQ(c.Invio.Indirizzo, "https://nuovo.invalid");
  EXPECT_EQ(c.Invio.Chiave, kChiave);
  EXPECT_EQ(c.Invio.Codice, "K9F-2QX-77");
  EXPECT_THAT(uscita.str(), HasSubstr("Codice di installazione:   K9F-2QX-77"));
}

TEST_F(Guidata, SenzaChiaveOSenzaIndirizzoEPrimaInstallazione) {
  configura("https://ricevitore.invalid", "");
  finti.trovate = {stampante("127.0.0.1", "", "M", "")};
  ASSERT_TRUE(installa());
  EXPECT_EQ(finti.passi.at(1), "scansione interattiva");

  configura("", std::string(kChiaveVecchia));
  finti.passi.clear();
  ASSERT_TRUE(installa());
  EXPECT_EQ(finti.passi.at(1), "scansione interattiva");
}

TEST_F(Guidata, ConfigurazioneNonLeggibile) {
  std::error_code ec;
  fs::create_directories(percorsoDa(cartella), ec);
  std::ofstream(percorsoDa(percorso)) << "{ non è json";
  Esito r = installa();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().messaggio(), StartsWith("configurazione non leggibile: "));
  ASSERT_NE(r.error().causa(), nullptr);
  EXPECT_THAT(finti.passi, ElementsAre("protezione"));
}

// The failures the dialogue shows and logs, through `guidata`.
TEST_F(Guidata, FallimentiMostratiERegistrati) {
  struct Caso {
    const char* nome;
    std::function<void(Finti&)> prepara;
    std::string messaggio;
    bool registrata;  // key, code and queue are already in place
  } casi[] = {
      {"cartella non protetta",
       [](Finti& f) { f.protezione = fallimento("impossibile proteggere la cartella X: negato"); },
       "impossibile proteggere la cartella X: negato", false},
      {"registrazione fallita",
       [](Finti& f) {
         f.registrazione = fallimento("Quorin Office non raggiungibile: connessione rifiutata");
       },
       "Quorin Office non raggiungibile: connessione rifiutata. Controlla che il computer sia "
       "collegato a internet e riprova",
       false},
      {"nessuna rete", [](Finti& f) { f.locali.clear(); },
       "il computer non è collegato a nessuna rete locale", false},
      {"installazione fallita dopo la registrazione",
       [](Finti& f) { f.installazione = fallimento("pianificazione non riuscita: accesso negato"); },
       "pianificazione non riuscita: accesso negato", true},
      {"prima lettura non accodata: si prosegue",
       [](Finti& f) { f.coda = fallimento("disco pieno"); }, "", true},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::CartellaTemporanea t;
    const std::string p = t / "dati/lettore.json";
    // The data folder exists, as it does when only its protection fails.
    std::error_code ec;
    fs::create_directories(percorsoDa(t / "dati"), ec);
    Finti f;
    f.trovate = {stampante("127.0.0.1", "Kyocera", "TX-100", "S1")};
    c.prepara(f);
    std::ostringstream o;
    std::istringstream ingresso("\n");
    const int codice = guidata(p, "https://ricevitore.invalid", o, ingresso, f.servizi());
    const std::string registro = leggiFile(t / "dati/lettore.log");
    if (c.messaggio.empty()) {
      EXPECT_EQ(codice, 0);
      EXPECT_TRUE(o.str().ends_with("riaprire questo programma.\n"
                                    "  Pagine stampate e consumabili di ogni stampante: "
                                    "«lettore rapporto --apri».\n"
                                    "\n  Premi Invio per chiudere questa finestra."));
    } else {
      EXPECT_EQ(codice, 1);
      EXPECT_TRUE(o.str().ends_with(
          "\n  Installazione non completata: " + c.messaggio +
          "\n  Se il problema resta, chiama Quorin Office: 800 000 000 - "
          "assistenza@quorin.example.\n\n  Premi Invio per chiudere questa finestra."))
          << o.str();
      EXPECT_THAT(registro, HasSubstr(" installazione guidata: " + c.messaggio + "\n"));
    }
    ConfigurazioneCaricata salvata = caricaConfigurazione(p);
    EXPECT_EQ(salvata.configurazione.Invio.Chiave, c.registrata ? kChiave : "");
    EXPECT_EQ(f.accodata.has_value(), c.registrata);
  }
}

TEST_F(Guidata, DiritiDiAmministratore) {
  {
    SCOPED_TRACE("rilancio accettato: questo processo finisce subito");
    finti.amministratore = false;
    std::istringstream ingresso("");
    EXPECT_EQ(guidata(percorso, "https://r.invalid", uscita, ingresso, finti.servizi()), 0);
    EXPECT_EQ(uscita.str(), "");
    EXPECT_EQ(finti.argomentiRilancio, "guidata");
    EXPECT_THAT(finti.passi, ElementsAre("rilancio"));
  }
  {
    SCOPED_TRACE("rilancio rifiutato");
    finti.passi.clear();
    finti.rilancio = fallimento("permesso di amministratore non concesso");
    std::istringstream ingresso("\n");
    EXPECT_EQ(guidata(percorso, "https://r.invalid", uscita, ingresso, finti.servizi()), 1);
    EXPECT_EQ(uscita.str(),
              "\n  Lettore stampanti Quorin\n\n  Per installare servono i permessi di "
              "amministratore del computer: permesso di amministratore non concesso.\n  Riapri "
              "il programma e conferma la richiesta di Windows, oppure chiama Quorin Office: "
              "800 000 000 - assistenza@quorin.example.\n"
              "\n  Premi Invio per chiudere questa finestra.");
    EXPECT_THAT(finti.passi, ElementsAre("rilancio"));
    EXPECT_FALSE(fs::exists(percorsoDa(cartella)));  // nothing written, not even the log
  }
}


// On a Linux box there is no elevation prompt: without root the dialogue asks for sudo and
// changes nothing; with it, the closing line names the systemd timer.
TEST_F(Guidata, BoxLinux) {
  {
    SCOPED_TRACE("senza root");
    finti.amministratore = false;
    ServiziGuidata s = finti.servizi();
    s.systemd = true;
    std::istringstream ingresso("\n");
    EXPECT_EQ(guidata(percorso, "https://r.invalid", uscita, ingresso, s), 1);
    EXPECT_EQ(uscita.str(),
              "\n  Lettore stampanti Quorin\n\n  Per installare servono i permessi di root.\n"
              "  Riapri il programma con «sudo lettore», oppure chiama Quorin Office: "
              "800 000 000 - assistenza@quorin.example.\n"
              "\n  Premi Invio per chiudere questa finestra.");
    EXPECT_TRUE(finti.passi.empty());
    EXPECT_FALSE(fs::exists(percorsoDa(cartella)));
  }
  {
    SCOPED_TRACE("da root");
    uscita.str("");
    finti.amministratore = true;
    finti.trovate = {stampante("127.0.0.1", "Kyocera", "TX-100", "VCF9Z01234")};
    ServiziGuidata s = finti.servizi();
    s.systemd = true;
    std::istringstream ingresso("");
    ASSERT_TRUE(installaConRegistrazione(percorso, "https://r.invalid", uscita, ingresso, s));
    EXPECT_THAT(uscita.str(), HasSubstr("\n  3. Installo la lettura automatica…\n"
                                        "     Fatto: una lettura ogni ora (timer systemd "
                                        "«lettore.timer»).\n"));
    EXPECT_EQ(finti.passi.front(), "protezione");
    EXPECT_EQ(finti.passi.back(), "installazione silenziosa");
  }
}

// A technician's --proxy is checked, saved as invio.proxy before the receiver is asked anything
// and used to reach it, on the first installation as on an installed computer; a malformed one
// stops the installation before anything is stored or sent.
TEST_F(Guidata, ProxyDellOpzioneSalvatoEUsato) {
  finti.trovate = {stampante("127.0.0.2", "Kyocera", "TX-100", "M1")};
  finti.proxy = "http://mario:pw@p.example:3128";
  ASSERT_TRUE(installa());
  EXPECT_EQ(salvata().Invio.Proxy, "http://mario:pw@p.example:3128");
  EXPECT_THAT(finti.proxyVisti, ElementsAre("http://mario:pw@p.example:3128"));

  finti.proxy = "diretto";
  finti.proxyVisti.clear();
  ASSERT_TRUE(installa());
  EXPECT_EQ(salvata().Invio.Proxy, "diretto");
  EXPECT_THAT(finti.proxyVisti, ElementsAre("diretto"));
  EXPECT_EQ(salvata().Invio.Chiave, kChiave);

  finti.proxy = "p.example:3128";
  finti.proxyVisti.clear();
  Esito e = installa();
  ASSERT_FALSE(e);
  EXPECT_THAT(e.error().messaggio(), StartsWith("--proxy non valido: manca http://"));
  EXPECT_EQ(salvata().Invio.Proxy, "diretto");
  EXPECT_TRUE(finti.proxyVisti.empty());

  // Without administrator rights the elevated copy gets the proxy on its command line.
  finti.amministratore = false;
  finti.proxy = "http://mario:pw@p.example:3128";
  std::istringstream ingresso;
  EXPECT_EQ(guidata(percorso, "https://r.example", uscita, ingresso, finti.servizi()), 0);
  EXPECT_EQ(finti.argomentiRilancio, "guidata --proxy http://mario:pw@p.example:3128");
}

}  // namespace
}  // namespace lettore
