// The receiver's settings in the modes: esegui asks after its send run and applies what the run
// before it received (options still win), scansiona and leggi take only the profiles, the off
// switch stops both the call and the use, and stato reports what is in force. The scan is a fake
// that records what it was asked; the receiver is the in-process test receiver.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lettore/comandi/comandi.h"
#include "lettore/comandi/stato.h"
#include "lettore/invio/remota.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/registro_prova.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace remota_modo_test {

namespace fs = std::filesystem;
using prova::RispostaFinta;

const std::string kChiave = "qr_" + std::string(40, 'K');
// Two profile objects joined by a comma, without brackets, so a test can drop them into a
// "profili" array and add more after them. The second model differs from the "Sito S1" of the
// tests only in letter case; the expected lists hold it once, so models are matched without regard
// to case.
const std::string kProfiloRemoto =
    R"({"modello":"Remota M1","bn":["1.3.6.1.4.1.9.1"]},{"modello":"sito s1","bn":["1.3.6.1.4.1.9.2"]})";

// The members are initialised in the order written and config is built from t, so t must stay
// before it.
struct Sito {
  prova::CartellaTemporanea t;
  std::string config = t / "lettore.json";
  std::unique_ptr<prova::Ricevitore> r = prova::Ricevitore::avvia();
  // Filled together by the fake scan, so entry i of both vectors belongs to the i-th scan. The
  // index counts scans, not calls of avvia: a run that stops before its scan adds nothing.
  std::vector<std::vector<std::string>> scansioni;
  std::vector<Configurazione> configurazioni;

  // A constructor cannot use ASSERT, which returns from its function, so this only records the
  // failure; each test repeats the check with ASSERT_TRUE before r is dereferenced.
  Sito() { EXPECT_NE(r, nullptr); }
  std::string invio() const {
    return R"("invio":{"indirizzo":")" + r->indirizzo() + R"(","chiave":")" + kChiave + R"("})";
  }
  // lettore.json with these keys after the id.
  void scrivi(const std::string& chiavi) const {
    // The temporary stream is closed at the end of the statement, so the next run reads a complete
    // file, and opening it drops the earlier text. chiavi must not be empty, because the comma
    // after the id is already written.
    std::ofstream(config, std::ios::binary)
        << R"({"id":"0123456789abcdef01234567",)" << chiavi << "}";
  }
  // Runs one command in process. The entry point needs its namespace here because this member
  // hides it. Networks, host name, clock and scan are replaced, so the same files and receiver
  // answers give the same run.
  int avvia(std::vector<std::string> argomenti, std::string* errori = nullptr) {
    std::ostringstream u, e;
    Contesto c{u, e};
    // No local network: a run scans what its settings name, and nothing else.
    c.servizi.retiLocali = [] { return std::vector<std::string>{}; };
    c.servizi.nomeHost = [] { return std::string("pc-prova"); };
    c.servizi.adesso = [] { return Tempo(std::chrono::seconds(1797678000)); };
    c.servizi.codeDiStampa = nullptr;
    // Records the settings the command hands over, after file, receiver and options have been
    // combined, and finds no printer. They are copied because the references may not outlive the
    // call. esegui still posts its reading when no printer is found.
    c.servizi.scansiona = [this](const std::vector<std::string>& indirizzi, bool,
                                 const Configurazione& conf) {
      scansioni.push_back(indirizzi);
      configurazioni.push_back(conf);
      return std::vector<Stampante>{};
    };
    argomenti.insert(argomenti.end(), {"--config", config});
    const int codice = lettore::avvia(argomenti, c);
    if (errori) *errori = e.str();
    return codice;
  }
  std::vector<std::string> registro() const { return prova::vociDelRegistro(t.percorso()); }
  std::vector<std::string> percorsiRichiesti() const {
    std::vector<std::string> p;
    for (const auto& q : r->richieste()) p.push_back(q.metodo + " " + q.percorso);
    return p;
  }
  // at() turns a scan that did not happen into an exception, and so into a failed test, instead of
  // a read past the end.
  std::vector<std::string> modelli(std::size_t corsa) const {
    std::vector<std::string> m;
    for (const ProfiloSito& p : configurazioni.at(corsa).Profili) m.push_back(p.Modello);
    return m;
  }
};

std::string fileRemota(const Sito& s) { return percorsoRemota(testoDa(s.t.percorso())); }

// A run scans, then sends, then asks, so an answer shapes only the runs after it: the first uses
// lettore.json, the second what the first received, the third adds options on top.
TEST(RemotaEsegui, LaCorsaDopoApplicaQuelloCheLaPrimaHaRicevuto) {
  Sito s;
  ASSERT_TRUE(s.r);
  s.r->risposta("/v1/letture", {.stato = 201});
  s.r->risposta("/v1/configurazione",
                {.stato = 200,
                 .corpo = R"({"indirizzi":["127.0.0.9"],"community":["remota"],"attesa_ms":300,)"
                          R"("reti":["127.0.0.12/30"],"profili":[)" +
                          kProfiloRemoto + "]}",
                 .intestazioni = {{"ETag", "\"r1\""}}});
  s.scrivi(R"("reti":["127.0.0.4/30"],"indirizzi":["127.0.0.5"],"community":["locale"],)"
           R"("attesa_ms":1500,)" +
           s.invio() + R"(,"profili":[{"modello":"Sito S1","totale":["1.3.6.1.4.1.5.1"]}])");
  // Taken before the runs, to show at the end that received settings are not written into
  // lettore.json.
  const std::string file = *lettore::leggiFile(s.config);

  ASSERT_EQ(s.avvia({"esegui"}), 0);
  ASSERT_EQ(s.avvia({"esegui"}), 0);
  ASSERT_EQ(s.avvia({"esegui", "--community", "opzione", "--attesa", "700"}), 0);

  ASSERT_EQ(s.scansioni.size(), 3u);
  EXPECT_EQ(s.scansioni[0], (std::vector<std::string>{"127.0.0.5", "127.0.0.6"}));
  EXPECT_EQ(s.configurazioni[0].Community, std::vector<std::string>{"locale"});
  EXPECT_EQ(s.configurazioni[0].AttesaMs, 1500);
  EXPECT_EQ(s.modelli(0), std::vector<std::string>{"Sito S1"});
  const std::vector<std::string> remoti = {"127.0.0.13", "127.0.0.14", "127.0.0.9"};
  EXPECT_EQ(s.scansioni[1], remoti);
  EXPECT_EQ(s.configurazioni[1].Community, std::vector<std::string>{"remota"});
  EXPECT_EQ(s.configurazioni[1].AttesaMs, 300);
  // The site's own profile of the same model wins; the other remote model joins.
  EXPECT_EQ(s.modelli(1), (std::vector<std::string>{"Sito S1", "Remota M1"}));
  // Options replace only the keys they name: community and wait change while the addresses are
  // still the receiver's.
  EXPECT_EQ(s.configurazioni[2].Community, std::vector<std::string>{"opzione"});
  EXPECT_EQ(s.configurazioni[2].AttesaMs, 700);
  EXPECT_EQ(s.scansioni[2], remoti);

  EXPECT_EQ(*lettore::leggiFile(s.config), file);
  EXPECT_EQ(s.percorsiRichiesti(),
            (std::vector<std::string>{"POST /v1/letture", "GET /v1/configurazione",
                                      "POST /v1/letture", "GET /v1/configurazione",
                                      "POST /v1/letture", "GET /v1/configurazione"}));
  // Two requests per run: q[0] and q[1] belong to the first, q[2] and q[3] to the second. The
  // first call has no stored tag to send; the second returns it as received, quotes included.
  const auto q = s.r->richieste();
  EXPECT_FALSE(q[1].intestazione("If-None-Match"));
  EXPECT_EQ(q[3].intestazione("If-None-Match"), "\"r1\"");
  // One connection per run: the call goes over the send run's connection.
  EXPECT_EQ(q[0].connessione, q[1].connessione);
  EXPECT_EQ(q[2].connessione, q[3].connessione);
  // Three calls went out, but settings already held are not logged as received again.
  const auto registro = s.registro();
  EXPECT_EQ(std::count(registro.begin(), registro.end(),
                       "configurazione remota ricevuta: reti, indirizzi, community, attesa_ms, "
                       "profili"),
            1);
}

// Key refused by the receiver, a send run that ended refused: no call. No receiver configured:
// the stored settings still apply, and nothing is asked.
TEST(RemotaEsegui, QuandoNonSiChiedeEQuandoSiApplicaSenzaInvio) {
  Sito s;
  ASSERT_TRUE(s.r);
  s.r->risposta("/v1/letture", {.stato = 401});
  s.scrivi(R"("indirizzi":["127.0.0.5"],)" + s.invio());
  // A refused key does not fail the run: the exit code stays 0.
  ASSERT_EQ(s.avvia({"esegui"}), 0);
  EXPECT_EQ(s.percorsiRichiesti(), std::vector<std::string>{"POST /v1/letture"});

  // Puts stored settings in place without a receiver. controllaCorpo must accept the text, since
  // its result is dereferenced here.
  ConfigurazioneRemota remota;
  remota.corpo = *controllaCorpo(R"({"indirizzi":["127.0.0.7"],"porta":1161})");
  ASSERT_TRUE(salvaRemota(testoDa(s.t.percorso()), remota));
  s.scrivi(R"("indirizzi":["127.0.0.5"])");
  ASSERT_EQ(s.avvia({"esegui"}), 0);
  EXPECT_EQ(s.scansioni.back(), std::vector<std::string>{"127.0.0.7"});
  EXPECT_EQ(s.configurazioni.back().Porta, 1161);
  // This is the POST of the first half; the run without invio added none.
  EXPECT_EQ(s.r->richieste().size(), 1u);
}

// "configurazione_remota": false: no request, remota.json left in place and unused, and the key is
// written back only when false, after invio and before profili.
TEST(RemotaEsegui, Spenta) {
  Sito s;
  ASSERT_TRUE(s.r);
  s.r->risposta("/v1/letture", {.stato = 201});
  // With an answer ready, a call made by mistake would succeed and replace remota.json, and both
  // the request list and the file comparison below would show it.
  s.r->risposta("/v1/configurazione", {.stato = 200, .corpo = R"({"indirizzi":["127.0.0.9"]})"});
  ConfigurazioneRemota remota;
  remota.corpo =
      *controllaCorpo(R"({"indirizzi":["127.0.0.7"],"profili":[)" + kProfiloRemoto + "]}");
  ASSERT_TRUE(salvaRemota(testoDa(s.t.percorso()), remota));
  const std::string prima = *lettore::leggiFile(fileRemota(s));
  s.scrivi(R"("indirizzi":["127.0.0.5"],)" + s.invio() + R"(,"configurazione_remota":false)");
  ASSERT_EQ(s.avvia({"esegui"}), 0);
  ASSERT_EQ(s.avvia({"leggi", "127.0.0.3"}), 0);
  // Scan 0 is esegui and scan 1 is leggi. The file has no profiles of its own, so an empty list
  // means that none of the stored ones came in.
  EXPECT_EQ(s.scansioni[0], std::vector<std::string>{"127.0.0.5"});
  EXPECT_TRUE(s.modelli(0).empty());
  EXPECT_TRUE(s.modelli(1).empty());
  EXPECT_EQ(s.percorsiRichiesti(), std::vector<std::string>{"POST /v1/letture"});
  EXPECT_EQ(*lettore::leggiFile(fileRemota(s)), prima);

  auto letta = caricaConfigurazione(s.config);
  ASSERT_FALSE(letta.errore);
  EXPECT_FALSE(letta.configurazione.ConfigurazioneRemota);
  // A profile is set so that the text has a "profili" key to follow the switch; the closing brace
  // in the searched text ends the invio object.
  letta.configurazione.Profili = {{"M", {"1.3.6.1"}, {}, {}}};
  const std::string testo = testoConfigurazione(letta.configurazione);
  EXPECT_NE(testo.find("\n  },\n  \"configurazione_remota\": false,\n  \"profili\": ["),
            std::string::npos)
      << testo;
  // A missing key means true, so leaving it out loses nothing.
  letta.configurazione.ConfigurazioneRemota = true;
  EXPECT_EQ(testoConfigurazione(letta.configurazione).find("configurazione_remota"),
            std::string::npos);

  // A string is refused, not taken as either value: the run ends with 1 and the message names the
  // field.
  s.scrivi(R"("configurazione_remota":"no")");
  std::string errori;
  EXPECT_EQ(s.avvia({"esegui"}, &errori), 1);
  EXPECT_EQ(errori, "Errore: " + s.config +
                        " non è leggibile: il campo \"configurazione_remota\" deve essere true o "
                        "false\n");
}

// A remota.json that does not read is logged once, left aside, sends no If-None-Match, and the
// next 200 replaces it.
TEST(RemotaEsegui, FileNonLeggibileSostituito) {
  Sito s;
  ASSERT_TRUE(s.r);
  s.r->risposta("/v1/letture", {.stato = 201});
  s.r->risposta("/v1/configurazione", {.stato = 200, .corpo = R"({"indirizzi":["127.0.0.9"]})"});
  // Valid JSON with a tag, but with a time that does not parse. One bad field discards the whole
  // file, so the tag "x" must not be sent either.
  std::ofstream(fileRemota(s), std::ios::binary) << R"({"ricevuta":"ieri","etag":"x"})";
  s.scrivi(R"("indirizzi":["127.0.0.5"],)" + s.invio());
  ASSERT_EQ(s.avvia({"esegui"}), 0);
  EXPECT_EQ(s.scansioni[0], std::vector<std::string>{"127.0.0.5"});
  const auto registro = s.registro();
  ASSERT_GE(registro.size(), 1u);
  // The stored file is read before the scan and the call comes after the send, so the complaint is
  // first in the log and the reception last.
  EXPECT_EQ(registro[0], "configurazione remota non leggibile: " + fileRemota(s) +
                             ": il campo \"ricevuta\" deve essere un'ora RFC 3339");
  EXPECT_EQ(registro.back(), "configurazione remota ricevuta: indirizzi");
  EXPECT_FALSE(s.r->richieste().at(1).intestazione("If-None-Match"));
  // The scan of a second run shows that the file now holds settings that can be read.
  ASSERT_EQ(s.avvia({"esegui"}), 0);
  EXPECT_EQ(s.scansioni[1], std::vector<std::string>{"127.0.0.9"});
}

TEST(RemotaInterattiva, SoloIProfili) {
  Sito s;
  ASSERT_TRUE(s.r);
  ConfigurazioneRemota remota;
  remota.corpo = *controllaCorpo(R"({"community":["remota"],"porta":1161,"profili":[)" +
                                 kProfiloRemoto + "]}");
  ASSERT_TRUE(salvaRemota(testoDa(s.t.percorso()), remota));
  s.scrivi(R"("profili":[{"modello":"Sito S1","totale":["1.3.6.1.4.1.5.1"]}])");
  // leggi makes scan 0 and scansiona scan 1; the loop expects the same settings from both.
  ASSERT_EQ(s.avvia({"leggi", "127.0.0.3"}), 0);
  ASSERT_EQ(s.avvia({"scansiona", "--rete", "127.0.0.4/30"}), 0);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.modelli(i), (std::vector<std::string>{"Sito S1", "Remota M1"}));
    // lettore.json sets neither key, so these are the defaults; "remota" and 1161 would show here
    // if more than the profiles were taken.
    EXPECT_EQ(s.configurazioni[i].Community, std::vector<std::string>{"public"});
    EXPECT_EQ(s.configurazioni[i].Porta, 161);
  }
  // Well-formed JSON of the wrong kind. The command still ends with 0, keeps the site's own
  // profile and puts the warning on the error stream.
  std::ofstream(fileRemota(s), std::ios::binary) << "[]";
  std::string errori;
  ASSERT_EQ(s.avvia({"leggi", "127.0.0.3"}, &errori), 0);
  EXPECT_EQ(s.modelli(2), std::vector<std::string>{"Sito S1"});
  EXPECT_NE(errori.find("Avviso: configurazione remota non leggibile: " + fileRemota(s) +
                        ": non è un oggetto JSON\n"),
            std::string::npos)
      << errori;
  EXPECT_TRUE(s.r->richieste().empty());
}

TEST(RemotaStato, RigaDopoIlCollegamento) {
  Sito s;
  ASSERT_TRUE(s.r);
  s.r->risposta("/v1/verifica", {.stato = 200, .corpo = R"({"stato":"attivo","cliente":"C"})"});
  const Tempo ricevuta{std::chrono::seconds(1797678000)};
  // The expected time is built in the machine's own time zone, so the test does not depend on
  // where it runs.
  const std::tm ora = piattaforma::oraLocale(1797678000);
  const std::string quando = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", ora.tm_year + 1900,
                                         ora.tm_mon + 1, ora.tm_mday, ora.tm_hour, ora.tm_min);
  // Reads lettore.json anew at each call, so a change made by scrivi shows in the next report.
  auto rapporto = [&] {
    std::ostringstream u;
    EXPECT_TRUE(mostraStato(s.config, u));
    return u.str();
  };
  // Includes the text before and after the line, so a match checks its position as well as its
  // content.
  auto riga = [&](const std::string& testo) {
    return "Collegamento:   agganciato a C\nRemota:         " + testo + "\nAggiornamenti:";
  };
  // ASSERT_TRUE leaves only this lambda, which must return void for it; the test itself goes on
  // after a failed save.
  auto salva = [&](const std::string& corpo) {
    ConfigurazioneRemota remota;
    remota.ricevuta = ricevuta;
    remota.corpo = *controllaCorpo(corpo);
    ASSERT_TRUE(salvaRemota(testoDa(s.t.percorso()), remota));
  };
  s.scrivi(s.invio());
  EXPECT_NE(rapporto().find(riga("nessuna")), std::string::npos) << rapporto();
  // Three models: two from kProfiloRemoto and one more. The keys come in another order than in the
  // expected text, and the community is a word that can be searched for in the report.
  salva(R"({"profili":[)" + kProfiloRemoto +
        R"(,{"modello":"Terzo","totale":["1.3.6.1.4.1.5.3"]}],"community":["segreta-c"],)"
        R"("reti":["127.0.0.0/30"]})");
  const std::string completo = rapporto();
  EXPECT_NE(completo.find(riga("ricevuta il " + quando + " (reti, community, profili: 3 modelli)")),
            std::string::npos)
      << completo;
  EXPECT_EQ(completo.find("segreta"), std::string::npos);
  salva(R"({"profili":[{"modello":"Uno","bn":["1.3.6.1"]}]})");
  EXPECT_NE(rapporto().find(riga("ricevuta il " + quando + " (profili: 1 modello)")),
            std::string::npos)
      << rapporto();
  salva("{}");
  EXPECT_NE(rapporto().find(riga("ricevuta il " + quando + " (nessuna chiave)")), std::string::npos)
      << rapporto();
  // An object that never closes, so the stored text is not valid JSON.
  std::ofstream(fileRemota(s), std::ios::binary) << "{";
  EXPECT_NE(rapporto().find(riga("non leggibile")), std::string::npos) << rapporto();
  s.scrivi(s.invio() +
           R"(,"configurazione_remota":false,"profili":[{"modello":"P","bn":["1.3.6.1"]}])");
  const std::string spenta = rapporto();
  // The profiles line counts the file's own profiles only.
  EXPECT_NE(spenta.find("Collegamento:   agganciato a C\nRemota:         spenta\n"
                        "Aggiornamenti:  spenti (nessuna chiave)\n"
                        "Profili:        1 modello (P)\n"),
            std::string::npos)
      << spenta;
  // Nothing is asked for the line: only the verifications went out.
  for (const auto& q : s.r->richieste()) EXPECT_EQ(q.percorso, "/v1/verifica");

  // Without a receiver there is no line at all.
  s.scrivi(R"("cliente":"C")");
  EXPECT_EQ(rapporto().find("Remota:"), std::string::npos);
}

}  // namespace remota_modo_test
}  // namespace lettore
