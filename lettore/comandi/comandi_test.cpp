#include "lettore/comandi/comandi.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/blocco.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/comandi/invio_letture.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/invio/coda.h"
#include "lettore/prova/registro_prova.h"
#include "lettore/prova/ricevitore.h"
#include "lettore/uscita/letture_salvate.h"
#include "lettore/uscita/tabella.h"

namespace lettore {
namespace comandi_test {

namespace fs = std::filesystem;

// Has the prefix that the usage text shows for keys, followed by forty letters, 43 characters in
// all.
const std::string kChiave = "qr_" + std::string(40, 'K');

// A file that cannot be opened gives an empty string. The JSON tests rely on this: parsing it
// without exceptions yields a value that is no object, so the assertion fails with a message and
// nothing is thrown.
std::string leggiFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fresh empty folder, removed with its content at the end of the test.
class CartellaTemporanea {
 public:
  CartellaTemporanea() {
    // The random suffix keeps apart test processes that run at the same time on one machine.
    std::random_device caso;
    percorso_ = fs::temp_directory_path() / ("lettore-comandi-" + std::to_string(caso()));
    fs::create_directories(percorso_);
  }
  ~CartellaTemporanea() {
    // The overload with an error code does not throw on a file system error, which a destructor
    // must not let out; a folder that cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(percorso_, ec);
  }
  const fs::path& percorso() const { return percorso_; }
  // Returns a string because the command line arguments built from it are strings.
  std::string operator/(const fs::path& nome) const { return (percorso_ / nome).string(); }

 private:
  fs::path percorso_;
};

// The dispatcher with captured streams and a scan that records what it was asked to do.
struct Banco {
  std::ostringstream uscita;
  std::ostringstream errori;
  // Holds references to the two streams above, so they must stay declared before it. The lambdas
  // set in the constructor capture `this` as well, so a `Banco` has to stay where it was built.
  Contesto contesto{uscita, errori};
  // This list and the two below grow by one entry per scan, so the same index in each describes
  // the same run.
  std::vector<std::vector<std::string>> scansioni;
  std::vector<bool> interattive;
  std::vector<Configurazione> configurazioni;
  // What the scan will report. Empty unless a test fills it, which leads the run to its "no
  // printer answered" path.
  std::vector<Stampante> trovate;
  int orologio = 0;

  Banco() {
    contesto.servizi.retiLocali = [] { return std::vector<std::string>{"127.0.0.8/30"}; };
    contesto.servizi.nomeHost = [] { return std::string("pc-prova"); };
    // 2024-05-06 07:08:09 UTC, then one second more at every call.
    contesto.servizi.adesso = [this] {
      // The counter is read and then raised: the first call gives 07:08:09, the second 07:08:10. A
      // reading takes its start and its end from two calls, so it always seems to last one second;
      // one more call between them would change the expected texts.
      return Tempo(std::chrono::seconds(1714979289 + orologio++));
    };
    contesto.servizi.scansiona = [this](const std::vector<std::string>& indirizzi,
                                        bool interattiva, const Configurazione& c) {
      scansioni.push_back(indirizzi);
      interattive.push_back(interattiva);
      configurazioni.push_back(c);
      return trovate;
    };
  }
  int avvia(const std::vector<std::string>& argomenti) {
    return lettore::avvia(argomenti, contesto);
  }
};

TEST(Comandi, TestoUso) {
  EXPECT_EQ(
      testoUso(),
      "Lettore Quorin " + std::string(impostazioni::versione) + " — contatori e consumabili delle stampanti di rete (SNMP e IPP, "
      "sola lettura)\n"
      "\n"
      "Uso:\n"
      "  lettore scansiona [--rete 192.168.1.0/24] [--community public] [--json file]\n"
      "        cerca le stampanti e mostra contatori, stato e consumabili\n"
      "  lettore leggi <ip> [<ip>...] [--json file]\n"
      "        legge le stampanti indicate\n"
      "  lettore diagnosi <ip> [--file diagnosi.txt]\n"
      "        salva tutti i valori SNMP della stampante, per verificare i contatori del "
      "produttore\n"
      "  lettore mappa <diagnosi.txt> [<dopo.txt>] [--totale N] [--bn N] [--colore N]\n"
      "                [--salva-profilo]\n"
      "        trova nella diagnosi gli oggetti SNMP che contengono i contatori del pannello;\n"
      "        con --salva-profilo ogni lettura di quel modello li userà\n"
      "  lettore esegui\n"
      "        lettura pianificata: usa la configurazione e salva la lettura nella cartella dati\n"
      "  lettore (doppio clic)\n"
      "        (Windows) procedura guidata: installa, cerca le stampanti e mostra il\n"
      "        codice da comunicare a Quorin Office per l'aggancio\n"
      "  lettore installa [--chiave qr_…]\n"
      "        (Windows, prompt amministratore) installa la lettura automatica ogni ora\n"
      "        con invio a Quorin; senza --chiave si registra e mostra il codice;\n"
      "        resta visibile come attività pianificata «Quorin»\n"
      "  lettore disinstalla\n"
      "        rimuove l'attività pianificata (configurazione e letture restano)\n"
      "  lettore invia\n"
      "        invia subito le letture in coda\n"
      "  lettore stato\n"
      "        mostra collegamento, coda d'invio e ultime righe del registro\n"
      "  lettore rapporto [--giorni 31] [--file rapporto.html] [--json file] [--csv file]\n"
      "                  [--apri]\n"
      "        pagine per stampante e mese, contatori nel tempo e consumabili in esaurimento\n"
      "        dalle letture salvate; «lettore rapporto --apri» apre la pagina nel browser\n"
      "  lettore versione\n"
      "\n"
      "Cartella dati: " +
          cartellaDati() + "\n");
}

TEST(Comandi, Versione) {
  EXPECT_EQ(rigaVersione(), "Lettore Quorin " + std::string(impostazioni::versione) + "\n");
  for (const char* parola : {"versione", "--version", "-v"}) {
    SCOPED_TRACE(parola);
    Banco b;
    EXPECT_EQ(b.avvia({parola}), 0);
    EXPECT_EQ(b.uscita.str(), "Lettore Quorin " + std::string(impostazioni::versione) + "\n");
    EXPECT_EQ(b.errori.str(), "");
  }
}

TEST(Comandi, Dividi) {
  struct Caso {
    std::string testo;
    std::vector<std::string> pezzi;
  };
  // Covers what the split must drop or keep: empty pieces between commas, a text of separators and
  // white space alone, and a space inside a piece, which stays because trimming works on the ends
  // only.
  const Caso casi[] = {
      {"a, b,,c ", {"a", "b", "c"}},
      {"", {}},
      {" , ,,\t", {}},
      {"public", {"public"}},
      {" uno due ,tre", {"uno due", "tre"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(dividi(c.testo), c.pezzi);
  }
}

TEST(Comandi, CartellaEFileDiagnosi) {
  // A bare file name has no folder part; the result must still be a usable folder, hence "." and
  // not an empty string.
  EXPECT_EQ(cartellaDi("lettore.json"), ".");
  // Compared as paths and not as strings, so the platform's separator makes no difference.
  EXPECT_EQ(fs::path(cartellaDi((fs::path("a") / "b" / "lettore.json").string())),
            fs::path("a") / "b");
  EXPECT_EQ(fileDiagnosi("192.168.1.20", ""), "diagnosi-192-168-1-20.txt");
  EXPECT_EQ(fileDiagnosi("192.168.1.20", "mio.txt"), "mio.txt");
  // Both colons are replaced one by one, which leaves two dashes.
  EXPECT_EQ(fileDiagnosi("fe80::1", ""), "diagnosi-fe80--1.txt");
}

// The first argument is taken as a mode word whatever it looks like, so "-h" and "--help" in that
// place are unknown modes and end with code 2. They ask for help only after a mode word.
TEST(Comandi, ParoleDiModoSconosciute) {
  for (const char* parola : {"foo", "", "-h", "--help", "Versione", "leggi2"}) {
    SCOPED_TRACE(parola);
    Banco b;
    EXPECT_EQ(b.avvia({parola}), 2);
    EXPECT_EQ(b.errori.str(), testoUso());
    EXPECT_EQ(b.uscita.str(), "");
  }
}

TEST(Comandi, ErroriDiOpzioneVengonoPrimaDelModo) {
  // Built by the program's own function: these cases check which text appears and when, not its
  // wording.
  const std::string riepilogo = riepilogoOpzioni("scansiona", opzioniPredefinite());
  {
    Banco b;
    EXPECT_EQ(b.avvia({"scansiona", "--xyz"}), 2);
    EXPECT_EQ(b.errori.str(), "opzione non definita: --xyz\n" + riepilogo);
    EXPECT_TRUE(b.scansioni.empty());
  }
  {
    Banco b;
    EXPECT_EQ(b.avvia({"scansiona", "--porta", "abc"}), 2);
    EXPECT_TRUE(b.scansioni.empty());
  }
  {
    // Even a mode word that does not exist: the option error wins over the usage text.
    Banco b;
    EXPECT_EQ(b.avvia({"foo", "--grezzi=boh"}), 2);
    EXPECT_EQ(b.errori.str().find("Uso:"), std::string::npos);
  }
  {
    Banco b;
    // Help is no failure, so the code is 0, yet the summary goes to the error stream like the one
    // for a bad option.
    EXPECT_EQ(b.avvia({"scansiona", "--help"}), 0);
    EXPECT_EQ(b.errori.str(), riepilogo);
    EXPECT_TRUE(b.scansioni.empty());
  }
}

// The checks on the number of addresses come before any work. `diagnosi` wants exactly one, so
// none and two end with the same message; `leggi` stops before it looks for profiles in the
// configuration file.
TEST(Comandi, ControlliDegliArgomenti) {
  CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  struct Caso {
    std::vector<std::string> argomenti;
    std::string errori;
  };
  const Caso casi[] = {
      {{"leggi", "--config", config}, "Errore: indica almeno un indirizzo\n"},
      {{"diagnosi", "--config", config}, "Errore: indica l'indirizzo di una stampante\n"},
      {{"diagnosi", "10.0.0.1", "10.0.0.2", "--config", config},
       "Errore: indica l'indirizzo di una stampante\n"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(testing::PrintToString(c.argomenti));
    Banco b;
    EXPECT_EQ(b.avvia(c.argomenti), 1);
    EXPECT_EQ(b.errori.str(), c.errori);
    EXPECT_EQ(b.uscita.str(), "");
    EXPECT_TRUE(b.scansioni.empty());
  }
  // These modes neither read the configuration nor have a log folder.
  EXPECT_FALSE(fs::exists(t.percorso() / "lettore.json"));
  EXPECT_FALSE(fs::exists(t.percorso() / "lettore.log"));
}

TEST(Comandi, InviaSenzaRicevitore) {
  CartellaTemporanea t;
  // The subfolder does not exist beforehand, so finding both files in it afterwards shows that the
  // run created it too.
  const std::string config = t / (fs::path("sotto") / "lettore.json");
  Banco b;
  EXPECT_EQ(b.avvia({"invia", "--config", config}), 1);
  const std::string messaggio =
      "invio non configurato: usare «lettore installa --indirizzo … --chiave …»";
  EXPECT_EQ(b.errori.str(), "Errore: " + messaggio + "\n");
  EXPECT_EQ(b.uscita.str(), "");

  // The missing configuration was created with a new identifier...
  nlohmann::json j = nlohmann::json::parse(leggiFile(config), nullptr, false);
  ASSERT_TRUE(j.is_object()) << leggiFile(config);
  ASSERT_TRUE(j["id"].is_string());
  // An identifier on its own has 24 characters; the one of a reading is longer, as the JSON test
  // below checks.
  EXPECT_EQ(j["id"].get<std::string>().size(), 24u);
  // ...and the failure reached the activity log beside it.
  const std::string registro = leggiFile(t.percorso() / "sotto" / "lettore.log");
  EXPECT_NE(registro.find(" errore: " + messaggio + "\n"), std::string::npos) << registro;
}

TEST(Comandi, InviaConRicevitoreIgnoraLeOpzioni) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  // One answer for each queued file, in order. 201 counts as sent, 409 as already received and 400
  // as discarded, so the four answers give 2 sent, 1 already received and 1 discarded.
  r->sequenza("/v1/letture", {{.stato = 201}, {.stato = 409}, {.stato = 400}, {.stato = 201}});
  CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  std::ofstream(config) << R"({"id":"0123456789abcdef01234567",)"
                        << R"("invio":{"indirizzo":")" << r->indirizzo() << R"(","chiave":")"
                        << kChiave << R"("}})";
  fs::create_directories(t.percorso() / "coda");
  // The names run from 20250301 to 20250304. The content is a single digit, no real reading: the
  // expected counts come from the receiver's answers alone.
  for (int i = 1; i <= 4; ++i)
    std::ofstream(t.percorso() / "coda" / ("2025030" + std::to_string(i) + "T000000Z_a.json.gz"))
        << i;
  Banco b;
  // The empty --indirizzo would leave the run without a receiver if it counted; the send must use
  // the address in the file.
  EXPECT_EQ(b.avvia({"invia", "--config", config, "--indirizzo", ""}), 0) << b.errori.str();
  EXPECT_EQ(b.uscita.str(), "Inviate 2 letture (1 già ricevute, 1 scartate)\n");
  EXPECT_EQ(b.errori.str(), "");
  // One request per file and no more: this mode does not go on to fetch settings as the scheduled
  // run does.
  EXPECT_EQ(r->richieste().size(), 4u);
}

TEST(Comandi, InviaInAttesaFallisce) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  // 202 with a code means the receiver knows this installation but it has not been paired yet. The
  // send stops, the mode fails with code 1 and the reading has to stay in the queue.
  r->risposta("/v1/letture", {.stato = 202, .corpo = R"({"codice":"QR-7K4P"})"});
  CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  std::ofstream(config) << R"({"id":"0123456789abcdef01234567",)"
                        << R"("invio":{"indirizzo":")" << r->indirizzo() << R"(","chiave":")"
                        << kChiave << R"("}})";
  fs::create_directories(t.percorso() / "coda");
  std::ofstream(t.percorso() / "coda" / "20250301T000000Z_a.json.gz") << "x";
  Banco b;
  EXPECT_EQ(b.avvia({"invia", "--config", config}), 1);
  EXPECT_EQ(b.uscita.str(), "");
  const std::string messaggio =
      "in attesa di aggancio da Quorin Office (codice QR-7K4P): le letture restano in coda";
  EXPECT_EQ(b.errori.str(), "Errore: " + messaggio + "\n");
  // Two entries are expected: one from the send itself with the number of waiting readings, and
  // one from `fallisci` with the same message as the console.
  const std::string registro = leggiFile(t.percorso() / "lettore.log");
  EXPECT_NE(registro.find(" in attesa di aggancio (codice QR-7K4P): 1 letture in coda\n"),
            std::string::npos)
      << registro;
  EXPECT_NE(registro.find(" errore: " + messaggio + "\n"), std::string::npos) << registro;
  EXPECT_TRUE(fs::exists(t.percorso() / "coda" / "20250301T000000Z_a.json.gz"));
}

TEST(Comandi, ScansionaUsaLeRetiLocaliEIgnoraIPosizionali) {
  Banco b;
  EXPECT_EQ(b.avvia({"scansiona", "10.0.0.5"}), 0);
  ASSERT_EQ(b.scansioni.size(), 1u);
  EXPECT_EQ(b.scansioni[0], (std::vector<std::string>{"127.0.0.9", "127.0.0.10"}));
  EXPECT_TRUE(b.interattive[0]);
  EXPECT_EQ(b.errori.str(), "Ricerca stampanti su 127.0.0.8/30 (2 indirizzi)\n");
  EXPECT_EQ(b.uscita.str(),
            "Nessuna stampante ha risposto. Verificare che SNMP sia attivo e la community "
            "corretta.\n");
}

TEST(Comandi, ScansionaSenzaReti) {
  Banco b;
  b.contesto.servizi.retiLocali = [] { return std::vector<std::string>{}; };
  // " , " splits into no networks at all, so the run falls back to the local ones; these are empty
  // here too, and no single address is configured.
  EXPECT_EQ(b.avvia({"scansiona", "--rete", " , "}), 1);
  EXPECT_EQ(b.errori.str(), "Errore: nessuna rete locale trovata: indica --rete\n");
  EXPECT_TRUE(b.scansioni.empty());
}

// The network is refused while the list is expanded, so no scan starts. Only the beginning of the
// message is compared.
TEST(Comandi, ReteNonValida) {
  Banco b;
  EXPECT_EQ(b.avvia({"scansiona", "--rete", "10.0.0.0/8"}), 1);
  EXPECT_EQ(b.errori.str().rfind("Errore: rete 10.0.0.0/8", 0), 0u) << b.errori.str();
  EXPECT_TRUE(b.scansioni.empty());
}

TEST(Comandi, OpzioniCambianoLaConfigurazione) {
  struct Caso {
    std::vector<std::string> argomenti;
    std::optional<std::vector<std::string>> community;
    std::uint16_t porta;
    std::int64_t attesa;
    bool grezzi;
  };
  const std::vector<std::string> pubblica{"public"};
  // Each row holds the values the scan must receive. Port 70000 keeps its low 16 bits, 70000 -
  // 65536 = 4464; port 0 and a wait of zero or less leave the defaults 161 and 1500. A community
  // of ", " gives an empty list and not "public".
  const Caso casi[] = {
      {{}, pubblica, 161, 1500, true},
      {{"--porta", "70000"}, pubblica, 4464, 1500, true},
      {{"--porta", "0"}, pubblica, 161, 1500, true},
      {{"--attesa", "-5"}, pubblica, 161, 1500, true},
      {{"--attesa=0"}, pubblica, 161, 1500, true},
      {{"--attesa", "250"}, pubblica, 161, 250, true},
      {{"--community", ", "}, std::vector<std::string>{}, 161, 1500, true},
      {{"--community", "a, b"}, std::vector<std::string>{"a", "b"}, 161, 1500, true},
      {{"--grezzi=false"}, pubblica, 161, 1500, false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(testing::PrintToString(c.argomenti));
    Banco b;
    // A network of one address keeps the run independent of the local networks and makes a single
    // scan.
    std::vector<std::string> argomenti{"scansiona", "--rete", "127.0.0.1/32"};
    argomenti.insert(argomenti.end(), c.argomenti.begin(), c.argomenti.end());
    ASSERT_EQ(b.avvia(argomenti), 0) << b.errori.str();
    // An assertion that ends the test, because the next line reads the first element and would be
    // out of range without it.
    ASSERT_EQ(b.configurazioni.size(), 1u);
    const Configurazione& conf = b.configurazioni[0];
    EXPECT_EQ(conf.Community, c.community);
    EXPECT_EQ(conf.Porta, c.porta);
    EXPECT_EQ(conf.AttesaMs, c.attesa);
    EXPECT_EQ(conf.DatiGrezzi, c.grezzi);
  }
}

// --senza-ipp turns IPP off for scansiona and leggi; the scheduled run follows "ipp" in its file
// alone.
TEST(Comandi, SenzaIpp) {
  struct Caso {
    std::vector<std::string> argomenti;
    bool ipp;
  };
  // The last row shows that the option written as false leaves IPP as it was; `leggi` accepts it
  // before or after the address.
  const Caso casi[] = {
      {{"scansiona", "--rete", "127.0.0.1/32"}, true},
      {{"scansiona", "--rete", "127.0.0.1/32", "--senza-ipp"}, false},
      {{"leggi", "--senza-ipp", "127.0.0.1"}, false},
      {{"leggi", "127.0.0.1", "--senza-ipp=false"}, true},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(testing::PrintToString(c.argomenti));
    Banco b;
    ASSERT_EQ(b.avvia(c.argomenti), 0) << b.errori.str();
    ASSERT_EQ(b.configurazioni.size(), 1u);
    EXPECT_EQ(b.configurazioni[0].IPP, c.ipp);
  }

  CartellaTemporanea t;
  const std::string spento = t / "spento.json";
  const std::string acceso = t / "acceso.json";
  std::ofstream(spento) << R"({"id":"0123456789abcdef01234567","reti":["127.0.0.4/30"],"ipp":false})";
  std::ofstream(acceso) << R"({"id":"0123456789abcdef01234567","reti":["127.0.0.4/30"]})";
  // Both runs use the same bench, so index 0 is the run with IPP off in its file and index 1 the
  // one whose file does not mention it. The second is also given --senza-ipp, which must not
  // count.
  Banco b;
  ASSERT_EQ(b.avvia({"esegui", "--config", spento}), 0) << b.errori.str();
  ASSERT_EQ(b.avvia({"esegui", "--config", acceso, "--senza-ipp"}), 0) << b.errori.str();
  ASSERT_EQ(b.configurazioni.size(), 2u);
  EXPECT_FALSE(b.configurazioni[0].IPP);
  EXPECT_TRUE(b.configurazioni[1].IPP);
}

TEST(Comandi, EseguiSegueLaConfigurazione) {
  CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  std::ofstream(config) << R"({"id":"0123456789abcdef01234567","cliente":"Ditta",)"
                        << R"("reti":["127.0.0.4/30"],"indirizzi":["127.0.0.1"],)"
                        << R"("dati_grezzi":true})";
  Banco b;
  const std::string json = t / "esegui.json";
  // Two options, two outcomes: --grezzi=false is ignored in favour of "dati_grezzi" in the file,
  // while --json is honoured and adds a copy of the reading.
  EXPECT_EQ(b.avvia({"esegui", "--config", config, "--grezzi=false", "--json", json}), 0);
  ASSERT_EQ(b.scansioni.size(), 1u);
  // Hosts of the network come first and the configured single address last, although it is the
  // lowest of the three.
  EXPECT_EQ(b.scansioni[0], (std::vector<std::string>{"127.0.0.5", "127.0.0.6", "127.0.0.1"}));
  EXPECT_FALSE(b.interattive[0]);
  EXPECT_TRUE(b.configurazioni[0].DatiGrezzi);
  // Nothing on the console but the line about the --json file asked for.
  EXPECT_EQ(b.uscita.str(), "");
  EXPECT_EQ(b.errori.str(), "Lettura salvata in " + json + "\n");

  nlohmann::json j = nlohmann::json::parse(leggiFile(json), nullptr, false);
  ASSERT_TRUE(j.is_object()) << leggiFile(json);
  EXPECT_EQ(j["id_lettore"], "0123456789abcdef01234567");
  EXPECT_EQ(j["cliente"], "Ditta");
  // The reading records the network as configured, not the addresses it was expanded into.
  EXPECT_EQ(j["reti"], nlohmann::json::array({"127.0.0.4/30"}));
  const std::string registro = leggiFile(t.percorso() / "lettore.log");
  EXPECT_NE(registro.find(" lettura completata: 0 stampanti in 1s, salvata in "),
            std::string::npos)
      << registro;
}

TEST(Comandi, LeggiScriveIlFileJson) {
  CartellaTemporanea t;
  const std::string json = t / "r.json";
  std::ofstream(json) << "contenuto vecchio, più lungo del nuovo? no, ma va sostituito";
  Banco b;
  EXPECT_EQ(b.avvia({"leggi", "127.0.0.2", "--json", json, "127.0.0.1", "--rete", "10.0.0.0/24"}),
            0);
  ASSERT_EQ(b.scansioni.size(), 1u);
  EXPECT_EQ(b.scansioni[0], (std::vector<std::string>{"127.0.0.2", "127.0.0.1"}));
  EXPECT_EQ(b.errori.str(), "Ricerca stampanti su 127.0.0.2, 127.0.0.1 (2 indirizzi)\n"
                            "Lettura salvata in " + json + "\n");

  nlohmann::json j = nlohmann::json::parse(leggiFile(json), nullptr, false);
  ASSERT_TRUE(j.is_object()) << leggiFile(json);
  EXPECT_EQ(j["formato"], 1);
  EXPECT_EQ(j["lettore"], std::string(impostazioni::versione));
  EXPECT_EQ(j["id_lettore"], "");
  EXPECT_FALSE(j.contains("cliente"));
  EXPECT_EQ(j["pc"], "pc-prova");
  EXPECT_TRUE(j["reti"].is_null());
  EXPECT_TRUE(j["stampanti"].is_null());
  EXPECT_EQ(j["inizio"], "2024-05-06T07:08:09Z");
  EXPECT_EQ(j["fine"], "2024-05-06T07:08:10Z");
  ASSERT_TRUE(j["id_lettura"].is_string());
  const std::string id = j["id_lettura"];
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
}

TEST(Comandi, LeggiConStampanteMostraLaTabella) {
  Banco b;
  Stampante s;
  s.IP = "127.0.0.1";
  s.Marca = "Marca di prova";
  b.trovate = {s};
  EXPECT_EQ(b.avvia({"leggi", "127.0.0.1"}), 0);
  // The expected text comes from the same table function, so this checks that the table reaches
  // the standard output with nothing around it, not how it is laid out.
  std::ostringstream attesa;
  stampaTabella(b.trovate, attesa);
  EXPECT_EQ(b.uscita.str(), attesa.str());
}

TEST(Comandi, JsonNonScrivibile) {
  CartellaTemporanea t;
  // The folder is left out on purpose: the write creates a file but no folders, so opening it
  // fails.
  const std::string json = t / (fs::path("manca") / "r.json");
  Banco b;
  // The reading itself went through; the code is 1 because the file that was asked for could not
  // be written, and the line that confirms the save must not appear.
  EXPECT_EQ(b.avvia({"leggi", "127.0.0.1", "--json", json}), 1);
  const std::string errori = b.errori.str();
  EXPECT_NE(errori.find("Errore: " + json), std::string::npos) << errori;
  EXPECT_EQ(errori.find("Lettura salvata"), std::string::npos) << errori;
}

// The real services end to end: nothing listens on the port, so the run finds no printer quickly
// and still writes the file.
TEST(Comandi, LeggiSenzaAgenteConServiziReali) {
  CartellaTemporanea t;
  const std::string json = t / "out.json";
  std::ostringstream uscita, errori;
  Contesto contesto{uscita, errori};
  std::random_device caso;
  // Somewhere from 40000 to 59999, where a service is unlikely to listen.
  const std::string porta = std::to_string(40000 + caso() % 20000);
  const auto inizio = std::chrono::steady_clock::now();
  EXPECT_EQ(avvia({"leggi", "--json", json, "--porta", porta, "--attesa", "100", "127.0.0.1"},
                  contesto),
            0)
      << errori.str();
  // A wide bound: it catches a run that hangs or ignores the 100 ms wait, without failing on a
  // slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(10));
  EXPECT_EQ(uscita.str(),
            "Nessuna stampante ha risposto. Verificare che SNMP sia attivo e la community "
            "corretta.\n");
  nlohmann::json j = nlohmann::json::parse(leggiFile(json), nullptr, false);
  ASSERT_TRUE(j.is_object()) << leggiFile(json);
  EXPECT_TRUE(j["reti"].is_null());
  EXPECT_TRUE(j["stampanti"].is_null());
}

// The scheduled run's own work: the reading saved, one log line, and the queue and the send only
// with a receiver configured.
struct Pianificata {
  // Declared first because the path below is built from it, and members are initialised in the
  // order of declaration.
  CartellaTemporanea t;
  std::string config = t / "lettore.json";
  Banco b;
  explicit Pianificata(const std::string& invio = "") {
    // `invio` is pasted in as raw JSON; when it is empty the key is left out entirely, which gives
    // a configuration without a receiver.
    std::ofstream(config) << R"({"id":"0123456789abcdef01234567","reti":["127.0.0.4/30"])"
                          << (invio.empty() ? "" : ",\"invio\":" + invio) << "}";
    Stampante s;
    s.IP = "127.0.0.5";
    // The same printer twice: what matters to these tests is the count of 2 in the log and in the
    // saved file.
    b.trovate = {s, s};
  }
  // 2024-05-06 07:08:09 UTC, the Banco's first instant.
  std::string nomeSalvata() const {
    // The file is named after the start of the reading, so this holds as long as the run's first
    // look at the clock is the one for the start. A test that runs the mode twice on one bench
    // would get another name the second time.
    return nomeLetturaSalvata(Tempo(std::chrono::seconds(1714979289)));
  }
  std::vector<std::string> registro() const { return prova::vociDelRegistro(t.percorso()); }
};

TEST(Comandi, EseguiSenzaRicevitoreSalvaERegistra) {
  Pianificata p;
  // No --json here, so both streams stay empty: a scheduled run leaves its traces in the data
  // folder.
  EXPECT_EQ(p.b.avvia({"esegui", "--config", p.config}), 0);
  EXPECT_EQ(p.b.uscita.str(), "");
  EXPECT_EQ(p.b.errori.str(), "");
  const fs::path salvata = p.t.percorso() / "letture" / p.nomeSalvata();
  nlohmann::json j = nlohmann::json::parse(leggiFile(salvata), nullptr, false);
  ASSERT_TRUE(j.is_object()) << salvata;
  EXPECT_EQ(j["stampanti"].size(), 2u);
  EXPECT_EQ(p.registro(), std::vector<std::string>{"lettura completata: 2 stampanti in 1s, "
                                                   "salvata in " + p.nomeSalvata()});
  // Without a receiver nothing may be queued, otherwise readings would pile up with nobody to send
  // them to.
  EXPECT_FALSE(fs::exists(p.t.percorso() / "coda"));
}

TEST(Comandi, EseguiAccodaEInvia) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->risposta("/v1/letture", {.stato = 201});
  Pianificata p(R"({"indirizzo":")" + r->indirizzo() + R"(","chiave":")" + kChiave + R"("})");
  EXPECT_EQ(p.b.avvia({"esegui", "--config", p.config}), 0);
  EXPECT_EQ(p.b.uscita.str(), "");
  EXPECT_EQ(p.b.errori.str(), "");
  const auto richieste = r->richieste();  // the upload, then the settings from the receiver
  ASSERT_EQ(richieste.size(), 2u);
  // The two bytes that open each gzip stream: the reading is uploaded compressed.
  EXPECT_EQ(richieste[0].corpo.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(richieste[1].percorso, "/v1/configurazione");
  // An accepted reading leaves the queue; its copy in "letture" is separate from it.
  EXPECT_TRUE(elencoCoda(p.t / "coda").empty());
  EXPECT_EQ(p.registro(),
            (std::vector<std::string>{
                "lettura completata: 2 stampanti in 1s, salvata in " + p.nomeSalvata(),
                "invio: 1 inviate, 0 già ricevute, 0 scartate"}));
}

// A receiver that is out of order must not make the scheduled run fail. The reading is already
// saved and stays queued, so the code is 0, the console is silent and the log alone tells of the
// 503.
TEST(Comandi, EseguiNonFallisceSeLInvioFallisce) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->risposta("/v1/letture", {.stato = 503});
  Pianificata p(R"({"indirizzo":")" + r->indirizzo() + R"(","chiave":")" + kChiave + R"("})");
  EXPECT_EQ(p.b.avvia({"esegui", "--config", p.config}), 0);
  EXPECT_EQ(p.b.errori.str(), "");
  EXPECT_EQ(elencoCoda(p.t / "coda").size(), 1u);
  const auto registro = p.registro();
  ASSERT_EQ(registro.size(), 2u);
  EXPECT_EQ(registro[1], "invio: 0 inviate, 0 già ricevute, 0 scartate; 1 restano in coda: "
                         "il ricevitore ha risposto 503 ");
}

// An address without a key counts as no receiver: the reading is saved, and the log holds that
// single entry.
TEST(Comandi, EseguiSenzaChiaveNonAccoda) {
  Pianificata p(R"({"indirizzo":"https://r.example"})");
  EXPECT_EQ(p.b.avvia({"esegui", "--config", p.config}), 0);
  EXPECT_FALSE(fs::exists(p.t.percorso() / "coda"));
  EXPECT_EQ(p.registro().size(), 1u);
}

TEST(Comandi, EseguiConCartelleImpossibili) {
  {
    SCOPED_TRACE("letture");
    Pianificata p;
    // A plain file takes the place of the folder, so creating the folder must fail.
    std::ofstream(p.t.percorso() / "letture") << "un file";
    EXPECT_EQ(p.b.avvia({"esegui", "--config", p.config}), 1);
    // The system's reason follows; its wording is the platform layer's.
    const std::string messaggio = "creazione di " + (p.t.percorso() / "letture").string() + ": ";
    EXPECT_EQ(p.b.errori.str().rfind("Errore: " + messaggio, 0), 0u) << p.b.errori.str();
    // "Errore: " has 8 characters and the line ends with one more, so the message is the text from
    // position 8 with a length of the size less 9. The log must hold that same message after its
    // own lower-case prefix.
    EXPECT_EQ(p.registro(), std::vector<std::string>{"errore: " + p.b.errori.str().substr(8,
                                                         p.b.errori.str().size() - 9)});
  }
  {
    SCOPED_TRACE("coda");
    Pianificata p(R"({"indirizzo":"https://r.example","chiave":")" + kChiave + R"("})");
    std::ofstream(p.t.percorso() / "coda") << "un file";
    // Unlike a failed send, a queue that cannot be created is a failure of the run: the reading
    // would never reach the receiver.
    EXPECT_EQ(p.b.avvia({"esegui", "--config", p.config}), 1);
    const std::string messaggio = p.b.errori.str().substr(8, p.b.errori.str().size() - 9);
    EXPECT_EQ(messaggio.rfind("coda d'invio: creazione di " + (p.t.percorso() / "coda").string() +
                                  ": ",
                              0),
              0u)
        << messaggio;
    // The saved copy exists despite the failure because saving comes before queueing; the log
    // shows the same order, the completed reading first and the error second.
    EXPECT_TRUE(fs::exists(p.t.percorso() / "letture" / p.nomeSalvata()));
    const auto registro = p.registro();
    ASSERT_EQ(registro.size(), 2u);
    EXPECT_EQ(registro[1], "errore: " + messaggio);
  }
}

TEST(Comandi, StatoMostraIlRapportoESenzaConfigurazioneFallisce) {
  CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  {
    Banco b;
    EXPECT_EQ(b.avvia({"stato", "--config", config}), 1);
    EXPECT_EQ(b.uscita.str(), "");
    EXPECT_EQ(b.errori.str().rfind("Errore: configurazione non leggibile (", 0), 0u)
        << b.errori.str();
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(t.percorso() / "lettore.log"));
  }
  std::ofstream(config) << R"({"id":"0123456789abcdef01234567"})";
  Banco b;
  EXPECT_EQ(b.avvia({"stato", "--config", config}), 0);
  EXPECT_EQ(b.uscita.str(), "Lettore Quorin " + std::string(impostazioni::versione) + "\nConfigurazione: " + config +
                                "\nId lettore:     0123456789abcdef01234567\n"
                                "Invio:          non configurato\nIn coda:        0 letture\n");
  EXPECT_EQ(b.errori.str(), "");
}


// Another process holds the queue's send lock: `esegui` saves and queues its reading and leaves it
// to that sender, `invia` says so alone on the standard output and succeeds, and no reading
// reaches the receiver; once the lock is free the next `invia` sends what waited.
TEST(Comandi, InvioGiaInCorsoInUnAltroProcesso) {
  auto r = prova::Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->risposta("/v1/letture", {.stato = 201});
  Pianificata p(R"({"indirizzo":")" + r->indirizzo() + R"(","chiave":")" + kChiave + R"("})");
  // The lock file lives in the queue folder, which no run has created yet at this point.
  fs::create_directories(p.t.percorso() / "coda");
  // The lock is taken by the test itself, which stands in for the other process.
  auto altro = piattaforma::BloccoFile::prova(
      testoDa(p.t.percorso() / "coda" / std::string(kBloccoInvio)));
  // Two conditions: the attempt ended without an error, and it really obtained the lock.
  ASSERT_TRUE(altro && *altro);

  EXPECT_EQ(p.b.avvia({"esegui", "--config", p.config}), 0);
  EXPECT_EQ(p.b.uscita.str(), "");
  EXPECT_EQ(p.b.errori.str(), "");
  EXPECT_TRUE(fs::exists(p.t.percorso() / "letture" / p.nomeSalvata()));
  EXPECT_EQ(p.registro(), (std::vector<std::string>{
                              "lettura completata: 2 stampanti in 1s, salvata in " + p.nomeSalvata(),
                              "invio già in corso in un altro processo"}));
  {
    // A new bench, so that its streams hold the output of this run alone.
    Banco b;
    EXPECT_EQ(b.avvia({"invia", "--config", p.config}), 0);
    EXPECT_EQ(b.uscita.str(), "invio già in corso in un altro processo\n");
    EXPECT_EQ(b.errori.str(), "");
  }
  // Nothing was sent: the only exchange was the settings call that follows a skipped send run.
  ASSERT_EQ(r->richieste().size(), 1u);
  EXPECT_EQ(r->richieste()[0].percorso, "/v1/configurazione");
  // The lock file is no reading: the report counts the one queued reading only.
  {
    Banco b;
    EXPECT_EQ(b.avvia({"stato", "--config", p.config}), 0);
    EXPECT_NE(b.uscita.str().find("In coda:        1 letture\n"), std::string::npos)
        << b.uscita.str();
  }

  // Gives up the lock, as the other sender would at its end; the reading queued by the first run
  // is still waiting.
  altro->reset();
  Banco b;
  EXPECT_EQ(b.avvia({"invia", "--config", p.config}), 0);
  EXPECT_EQ(b.uscita.str(), "Inviate 1 letture (0 già ricevute, 0 scartate)\n");
  // The settings call of esegui, the report's verification, then the one upload.
  const auto richieste = r->richieste();
  ASSERT_EQ(richieste.size(), 3u);
  EXPECT_EQ(richieste[2].percorso, "/v1/letture");
  EXPECT_TRUE(elencoCoda(p.t / "coda").empty());
}

}  // namespace
}  // namespace lettore
