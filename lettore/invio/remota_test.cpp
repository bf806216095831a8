// The settings call against the in-process test receiver (libcurl on Linux, WinHTTP under Wine):
// what each answer does to remota.json and to the activity log, the checks of a received body,
// and how stored settings join lettore.json.
#include "lettore/invio/remota.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/tcp.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/registro_prova.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace remota_test {

namespace fs = std::filesystem;
using prova::Ricevitore;
using prova::RispostaFinta;
using namespace std::chrono_literals;

// The receipt test expects this key back unchanged after "Bearer " in the Authorization header.
const std::string kChiave = "qr_" + std::string(40, 'K');
// 2026-12-19 11:00:00 UTC and an hour later.
const Tempo kPrima{std::chrono::seconds(1797678000)};
// An hour after kPrima and the default time of `chiama`, so a call that refreshed the time of
// receipt without need would change the stored text and fail the comparison.
const Tempo kDopo = kPrima + 1h;

// The limits are short so that a call that gets stuck ends its test within about four seconds
// instead of holding up the run.
RegolazioniInvio regolazioniProva() {
  RegolazioniInvio r;
  r.http.connessione = 2s;
  r.http.handshake = 2s;
  r.http.intestazioni = 2s;
  r.http.totale = 4s;
  // Each name looked up through this hook gives an empty text, so the outcome does not hang on the
  // variables of the machine that runs the tests.
  r.http.ambiente = [](const char*) { return std::string(); };
  return r;
}

// A data folder, a client towards one receiver, and what the call leaves behind.
struct Banco {
  // Members are destroyed in reverse order: the client goes first, then the receiver it talks to,
  // and the folder last.
  prova::CartellaTemporanea t;
  std::unique_ptr<Ricevitore> r = Ricevitore::avvia();
  std::optional<clientInvio> client;

  // A constructor cannot use the ASSERT macros, because they return from the function. It records
  // failures with EXPECT, and each test that uses a Banco repeats the check with ASSERT_TRUE
  // before its first call.
  Banco() {
    EXPECT_NE(r, nullptr);
    // If the receiver did not start, a fixed address takes its place so that a null `r` is not
    // dereferenced here; the test then stops at its own assertion.
    auto c =
        nuovoClientInvio(r ? r->indirizzo() : "http://127.0.0.1:9", kChiave, regolazioniProva());
    EXPECT_TRUE(c.has_value());
    if (c) client.emplace(std::move(*c));
  }
  std::string cartella() const { return testoDa(t.percorso()); }
  // One call as the scheduled run makes it, with remota.json as found now.
  void chiama(Tempo adesso = kDopo) {
    // The stored state is read from disk again at each call, so the tag sent is the one an earlier
    // call wrote. `client` must hold a value here.
    aggiornaRemota(*client, cartella(), caricaRemota(cartella()), adesso);
  }
  // An unreadable or missing file gives a marker that is not JSON, so it cannot be taken for
  // stored settings in a comparison.
  std::string remota() const {
    auto testo = lettore::leggiFile(percorsoRemota(cartella()));
    return testo ? *testo : std::string("<assente>");
  }
  // The log lines without their time stamps.
  std::vector<std::string> registro() const { return prova::vociDelRegistro(t.percorso()); }
  // The error_code overload keeps a missing log from throwing: a case that logs nothing, such as
  // 304, may leave no file to remove.
  void cancellaRegistro() {
    std::error_code ec;
    fs::remove(t.percorso() / "lettore.log", ec);
  }
};

// Two calls in a row: the first stores a full answer with its tag, the second sends that tag back,
// gets 304 and must leave both the file and the log as they were.
TEST(ConfigurazioneRemota, RicevutaPoi304ConLEtag) {
  Banco b;
  ASSERT_TRUE(b.r && b.client);
  // `invio` is null, which counts as a key left out, so it is neither refused nor listed as
  // ignored. `Porta` differs from `porta` by its capital and ends up among the unknown keys.
  const std::string corpo =
      R"({"futura":1,"profili":[{"modello":"M1","bn":["1.3.6.1.4.1.9.1"]}],"community":)"
      R"(["segreta-c"],"reti":["127.0.0.0/30"],"invio":null,"Porta":7})";
  b.r->sequenza("/v1/configurazione",
                {{.stato = 200, .corpo = corpo, .intestazioni = {{"ETag", "\"v1\""}}},
                 {.stato = 304, .intestazioni = {{"ETag", "\"v1\""}}}});
  b.chiama(kPrima);
  // The settings are written in a fixed order, not that of the body, which has `profili` first.
  // The quotes belong to the tag and are stored with it, hence the escapes.
  EXPECT_EQ(b.remota(), R"({
  "ricevuta": "2026-12-19T11:00:00Z",
  "etag": "\"v1\"",
  "impostazioni": {
    "reti": [
      "127.0.0.0/30"
    ],
    "community": [
      "segreta-c"
    ],
    "profili": [
      {
        "modello": "M1",
        "bn": [
          "1.3.6.1.4.1.9.1"
        ]
      }
    ]
  }
}
)");
  // Known keys are listed in the fixed order. The ignored ones keep the order of the body here; a
  // plain byte sort would put `Porta` before `futura`.
  EXPECT_EQ(b.registro(),
            std::vector<std::string>{"configurazione remota ricevuta: reti, community, profili; "
                                     "ignorate: futura, Porta"});
  const std::string prima = b.remota();

  b.chiama();
  EXPECT_EQ(b.remota(), prima);
  EXPECT_EQ(b.registro().size(), 1u);
  const auto q = b.r->richieste();
  ASSERT_EQ(q.size(), 2u);
  for (const auto& richiesta : q) {
    EXPECT_EQ(richiesta.metodo, "GET");
    EXPECT_EQ(richiesta.percorso, "/v1/configurazione");
    EXPECT_EQ(richiesta.intestazione("Authorization"), "Bearer " + kChiave);
    EXPECT_TRUE(richiesta.intestazione("User-Agent"));
    EXPECT_EQ(richiesta.corpo, "");
  }
  // With nothing stored the first request carries no condition. The second returns the tag exactly
  // as received, quotes included.
  EXPECT_FALSE(q[0].intestazione("If-None-Match"));
  EXPECT_EQ(q[1].intestazione("If-None-Match"), "\"v1\"");
  // Both calls went through the same client, which must keep its connection open between them.
  EXPECT_EQ(b.r->connessioni(), 1);
}

// The same settings again in another layout: only the tag follows, the time of receipt stays
// and nothing is logged; different settings replace the file, and `{}` empties it.
TEST(ConfigurazioneRemota, UgualiCambiatiEVuoti) {
  Banco b;
  ASSERT_TRUE(b.r && b.client);
  // Five answers, consumed one per call: first settings, the same ones with a new tag and an
  // unknown key, a changed port without a tag, an empty object, and nulls only.
  b.r->sequenza(
      "/v1/configurazione",
      {{.stato = 200, .corpo = R"({"porta":161,"ipp":false})", .intestazioni = {{"ETag", "a"}}},
       {.stato = 200,
        .corpo = "{ \"ipp\" : false,\n \"porta\" : 161, \"nuova\": 2 }",
        .intestazioni = {{"ETag", "b"}}},
       {.stato = 200, .corpo = R"({"porta":162})"},
       {.stato = 200, .corpo = "{}", .intestazioni = {{"ETag", "c"}}},
       {.stato = 200,
        .corpo = R"({"reti":null,"cliente":null})",
        .intestazioni = {{"ETag", "c"}}}});
  b.chiama(kPrima);
  b.chiama(kDopo);
  auto letta = caricaRemota(b.cartella());
  ASSERT_TRUE(letta.remota) << letta.nonLeggibile.value_or("");
  // The second call came at kDopo, yet the time of the first receipt remains, since the settings
  // did not change; the tag has moved from "a" to "b".
  EXPECT_EQ(letta.remota->ricevuta, kPrima);
  EXPECT_EQ(letta.remota->etag, "b");
  // The second body names `ipp` first, but the stored keys stay in the fixed order, and the
  // unknown `nuova` is not among them.
  EXPECT_EQ(letta.remota->corpo.chiavi, (std::vector<std::string>{"porta", "ipp"}));

  b.chiama(kDopo);
  letta = caricaRemota(b.cartella());
  ASSERT_TRUE(letta.remota);
  EXPECT_EQ(letta.remota->ricevuta, kDopo);
  // An answer without an ETag must also clear the stored one: the old "b" belongs to other
  // settings, and sending it could bring a 304 for values that are no longer the stored ones.
  EXPECT_FALSE(letta.remota->etag);
  EXPECT_EQ(letta.remota->corpo.valori.Porta, 162);

  b.chiama(kDopo + 1h);
  // kDopo is 12:00 UTC, so the call an hour later is stored as 13:00. An empty object is a valid
  // set of settings and replaces the port 162.
  EXPECT_EQ(b.remota(),
            "{\n  \"ricevuta\": \"2026-12-19T13:00:00Z\",\n  \"etag\": \"c\",\n"
            "  \"impostazioni\": {}\n}\n");
  const std::string vuota = b.remota();
  b.chiama(kDopo + 2h);  // nulls are keys left out: the same empty settings, the same tag
  EXPECT_EQ(b.remota(), vuota);
  // Five calls leave three lines: the second and the fifth brought settings equal to the stored
  // ones and stay silent.
  EXPECT_EQ(b.registro(),
            (std::vector<std::string>{"configurazione remota ricevuta: porta, ipp",
                                      "configurazione remota ricevuta: porta",
                                      "configurazione remota ricevuta: nessuna chiave"}));
}

// Answers that change nothing; those other than 304 and 404 leave verifica's message.
TEST(ConfigurazioneRemota, RisposteCheNonCambianoNulla) {
  Banco b;
  ASSERT_TRUE(b.r && b.client);
  b.r->risposta("/v1/configurazione", {.stato = 200, .corpo = R"({"porta":1616})"});
  b.chiama(kPrima);
  const std::string prima = b.remota();
  // The line logged for the starting settings goes away, so that in the loop the log holds just
  // what the current case wrote.
  b.cancellaRegistro();
  // `riga` is the whole log expected for a case. The line break inside the reason of the 500
  // answer becomes a blank, which keeps the entry on one line; the 302 has no reason, so its
  // message ends with the blank after the number. For 403 the reason "scaduta" selects a different
  // message.
  struct Caso {
    const char* nome;
    RispostaFinta risposta;
    std::string riga;  // empty: no log line
  } casi[] = {
      {"304", {.stato = 304}, ""},
      {"404", {.stato = 404, .corpo = R"({"errore":"percorso sconosciuto"})"}, ""},
      {"500",
       {.stato = 500, .corpo = R"({"errore":"guasto\ninterno"})"},
       "configurazione remota: il ricevitore ha risposto 500 guasto interno"},
      {"redirect",
       {.stato = 302, .intestazioni = {{"Location", "/v1/altrove"}}},
       "configurazione remota: il ricevitore ha risposto 302 "},
      {"401", {.stato = 401}, "configurazione remota: chiave non riconosciuta dal ricevitore"},
      {"403",
       {.stato = 403},
       "configurazione remota: chiave disattivata: contattare Quorin Office"},
      {"403 scaduta",
       {.stato = 403, .corpo = R"({"errore":"scaduta"})"},
       "configurazione remota: installazione scaduta senza aggancio: rilanciare il programma"},
  };
  // The redirect target would serve valid settings. A client that followed the Location would
  // store port 2 and change the file, and the check of the request paths after the loop would see
  // the extra request.
  b.r->risposta("/v1/altrove", {.stato = 200, .corpo = R"({"porta":2})"});
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    b.r->risposta("/v1/configurazione", c.risposta);
    b.chiama();
    EXPECT_EQ(b.remota(), prima);
    EXPECT_EQ(b.registro(),
              c.riga.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.riga});
    b.cancellaRegistro();
  }
  for (const auto& q : b.r->richieste()) EXPECT_EQ(q.percorso, "/v1/configurazione");
}

TEST(ConfigurazioneRemota, RicevitoreIrraggiungibile) {
  prova::CartellaTemporanea t;
  std::uint16_t porta = 9;
  // Port 0 lets the system choose a free port. The listener lives only inside this `if`, so by the
  // time the client connects nobody listens on that port.
  if (auto a = piattaforma::AscoltoTcp::apri("127.0.0.1", 0)) porta = a->porta();
  auto c =
      nuovoClientInvio("http://127.0.0.1:" + std::to_string(porta), kChiave, regolazioniProva());
  ASSERT_TRUE(c);
  // The empty braces stand for no stored state, as on a first run.
  aggiornaRemota(*c, testoDa(t.percorso()), {}, kPrima);
  EXPECT_FALSE(fs::exists(t.percorso() / "remota.json"));
  auto registro = lettore::leggiFile(t / "lettore.log");
  ASSERT_TRUE(registro);
  // The same client is asked again to obtain the expected text, because the detail of a failed
  // connection depends on the HTTP library and the platform.
  auto verifica = c->verifica();
  ASSERT_FALSE(verifica);
  // The first 20 characters are the time stamp. The comparison runs to the end of the file, so a
  // second line would fail it too.
  EXPECT_EQ(registro->substr(20), "configurazione remota: " + verifica.error().messaggio() + "\n");
  // `rfind` from position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(verifica.error().messaggio().rfind("ricevitore non raggiungibile: ", 0), 0u);
}

// Every refusal logs its reason and leaves remota.json byte for byte, the tag included.
TEST(ConfigurazioneRemota, CorpiRifiutati) {
  // The frame `{"x":""}` takes 8 bytes, so 65536 - 8 letters give a body of exactly 64 KiB and one
  // letter more gives 65537, the smallest body to be refused.
  const std::string oltre = R"({"x":")" + std::string(65536 - 8 + 1, 'a') + R"("})";
  const std::string esatto = R"({"x":")" + std::string(65536 - 8, 'a') + R"("})";
  ASSERT_EQ(esatto.size(), 65536u);
  // `motivo` is the text after the fixed prefix of the log line. Two cases show rules that are
  // easy to miss: model names are compared without outer blanks and without case, so " m " repeats
  // "M"; and of several wrong keys the first in the fixed order is reported, so `porta` is named
  // although `profili` comes earlier in the body.
  struct Caso {
    const char* nome;
    std::string corpo;
    std::string motivo;
  } casi[] = {
      {"id", R"({"porta":5,"id":"altro"})", "il campo \"id\" non si imposta dal ricevitore"},
      {"cliente", R"({"cliente":"Altri"})", "il campo \"cliente\" non si imposta dal ricevitore"},
      {"invio", R"({"invio":{"indirizzo":"https://altrove.example"}})",
       "il campo \"invio\" non si imposta dal ricevitore"},
      {"aggiornamenti", R"({"aggiornamenti":{"canale":"x"}})",
       "il campo \"aggiornamenti\" non si imposta dal ricevitore"},
      {"OID del profilo", R"({"profili":[{"modello":"M","bn":["1.3.x"]}]})",
       "profili[0].bn[0]: \"1.3.x\" non è un OID numerico"},
      {"profili doppi",
       R"({"profili":[{"modello":"M","bn":["1.3.6"]},{"modello":" m ","totale":["1.3.7"]}]})",
       "profili[1].modello: il modello \" m \" ha già un profilo in profili[0]"},
      {"porta fuori", R"({"porta":70000})",
       "il campo \"porta\" vale 70000: deve essere un numero intero da 0 a 65535"},
      {"attesa frazionaria", R"({"attesa_ms":1.5})",
       "il campo \"attesa_ms\" vale 1.5: deve essere un numero intero da -9223372036854775808 a "
       "9223372036854775807"},
      {"booleano", R"({"dati_grezzi":"sì"})", "il campo \"dati_grezzi\" deve essere true o false"},
      {"community non elenco", R"({"community":"segreta-c"})",
       "il campo \"community\" deve essere un elenco di testi"},
      {"snmpv3 frase corta",
       R"({"snmpv3":{"utente":"u","autenticazione":"SHA","frase_autenticazione":"segreta"}})",
       "il campo \"snmpv3.frase_autenticazione\" non è valido: la frase di autenticazione deve "
       "avere almeno 8 caratteri"},
      {"rete troppo ampia", R"({"reti":["10.0.0.0/8"]})",
       "rete 10.0.0.0/8 troppo ampia (massimo /20)"},
      {"non una rete", R"({"reti":["127.0.0.1/33"]})", "rete non valida \"127.0.0.1/33\""},
      {"indirizzi non elenco", R"({"indirizzi":"127.0.0.1"})",
       "il campo \"indirizzi\" deve essere un elenco di testi"},
      {"primo nell'ordine fisso", R"({"profili":5,"porta":-1})",
       "il campo \"porta\" vale -1: deve essere un numero intero da 0 a 65535"},
      {"elenco", "[1]", "non è un oggetto JSON"},
      {"null", "null", "non è un oggetto JSON"},
      {"vuoto", "", "non è un oggetto JSON"},
      {"UTF-8 non valido", "{\"reti\":[\"\xff\"]}", "non è un oggetto JSON"},
      {"JSON rotto", R"({"reti":)", "non è un oggetto JSON"},
      {"oltre 64 KiB", oltre, "risposta oltre 64 KiB"},
  };
  Banco b;
  ASSERT_TRUE(b.r && b.client);
  // The starting settings carry the tag "e1" and each refused answer carries "e2". If a refusal
  // stored the new tag, a later 304 would confirm settings that were never taken.
  b.r->risposta("/v1/configurazione",
                {.stato = 200, .corpo = R"({"porta":1616})", .intestazioni = {{"ETag", "e1"}}});
  b.chiama(kPrima);
  const std::string prima = b.remota();
  b.cancellaRegistro();
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    b.r->risposta("/v1/configurazione",
                  {.stato = 200, .corpo = c.corpo, .intestazioni = {{"ETag", "e2"}}});
    b.chiama();
    EXPECT_EQ(b.remota(), prima);
    EXPECT_EQ(b.registro(),
              std::vector<std::string>{"configurazione remota rifiutata: " + c.motivo});
    // Two of the bodies hold the word "segreta" as a community or a passphrase; their messages
    // must name the field without quoting its value.
    for (const std::string& riga : b.registro()) EXPECT_EQ(riga.find("segreta"), std::string::npos);
    b.cancellaRegistro();
  }
  // Secrets of a refused body reach neither the log nor the file.
  EXPECT_EQ(b.remota().find("segreta"), std::string::npos);

  // A body of exactly the limit is read whole: the one key is unknown, the settings empty.
  b.r->risposta("/v1/configurazione", {.stato = 200, .corpo = esatto});
  b.chiama();
  EXPECT_EQ(b.registro(), std::vector<std::string>{
                              "configurazione remota ricevuta: nessuna chiave; ignorate: x"});
}

// Secrets a receiver sets are stored (the run needs them) but never logged.
TEST(ConfigurazioneRemota, SegretiMaiNelRegistro) {
  Banco b;
  ASSERT_TRUE(b.r && b.client);
  b.r->risposta("/v1/configurazione",
                {.stato = 200,
                 .corpo = R"({"community":["comunita-segreta"],"snmpv3":{"utente":"u",)"
                          R"("autenticazione":"SHA","frase_autenticazione":"frase-segreta-1",)"
                          R"("cifratura":"AES","frase_cifratura":"frase-segreta-2"}})"});
  b.chiama();
  auto registro = lettore::leggiFile(b.t / "lettore.log");
  ASSERT_TRUE(registro);
  // The raw file is compared to its end, so the names of the two keys are all that may follow the
  // time stamp.
  EXPECT_EQ(registro->substr(20), "configurazione remota ricevuta: community, snmpv3\n");
  auto letta = caricaRemota(b.cartella());
  ASSERT_TRUE(letta.remota);
  ASSERT_TRUE(letta.remota->corpo.valori.SNMPv3);
  // Read back from disk, the passphrase must be intact, not masked as in the log.
  EXPECT_EQ(letta.remota->corpo.valori.SNMPv3->FraseCifratura, "frase-segreta-2");
}

// Loading has three outcomes: no file gives neither settings nor a reason, a bad file gives a
// reason alone, and a good one gives settings.
TEST(ConfigurazioneRemota, FileNonLeggibile) {
  struct Caso {
    const char* nome;
    std::string testo;
    std::string motivo;
  } casi[] = {
      {"rotto", "{\"ricevuta\":", "non è un oggetto JSON"},
      {"senza ora", R"({"impostazioni":{}})", "il campo \"ricevuta\" deve essere un'ora RFC 3339"},
      {"ora sbagliata", R"({"ricevuta":"2026-13-01T00:00:00Z","impostazioni":{}})",
       "il campo \"ricevuta\" deve essere un'ora RFC 3339"},
      {"etag numerico", R"({"ricevuta":"2026-12-01T00:00:00Z","etag":5,"impostazioni":{}})",
       "il campo \"etag\" deve essere un testo"},
      {"impostazioni assenti", R"({"ricevuta":"2026-12-01T00:00:00Z"})",
       "il campo \"impostazioni\" deve essere un oggetto"},
      {"valore sbagliato", R"({"ricevuta":"2026-12-01T00:00:00Z","impostazioni":{"porta":"x"}})",
       "il campo \"porta\" deve essere un numero intero"},
      {"chiave vietata",
       R"({"ricevuta":"2026-12-01T00:00:00Z","impostazioni":{"invio":{"chiave":"x"}}})",
       "il campo \"invio\" non si imposta dal ricevitore"},
  };
  prova::CartellaTemporanea t;
  const std::string cartella = testoDa(t.percorso());
  EXPECT_FALSE(caricaRemota(cartella).remota);
  EXPECT_FALSE(caricaRemota(cartella).nonLeggibile);
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // The temporary stream truncates the old file and is closed at the end of this statement, so
    // the text is on disk before `caricaRemota` reads it.
    std::ofstream(t.percorso() / "remota.json", std::ios::binary) << c.testo;
    auto letta = caricaRemota(cartella);
    EXPECT_FALSE(letta.remota);
    // Stored settings pass the same kind of checks as received ones: a file edited to hold `invio`
    // is refused with the message used for a body.
    EXPECT_EQ(letta.nonLeggibile, c.motivo);
  }
  std::ofstream(t.percorso() / "remota.json", std::ios::binary)
      << R"({"ricevuta":"2026-12-01T10:20:30.5Z","impostazioni":{"ipp":false}})";
  auto letta = caricaRemota(cartella);
  ASSERT_TRUE(letta.remota) << letta.nonLeggibile.value_or("");
  // The fraction ".5" must be kept as 500 ms, and a file without a tag is valid.
  EXPECT_EQ(letta.remota->ricevuta, Tempo(std::chrono::sys_days(std::chrono::year(2026) / 12 / 1) +
                                          10h + 20min + 30s + 500ms));
  EXPECT_FALSE(letta.remota->etag);
}

TEST(ConfigurazioneRemota, ApplicataSopraIlFile) {
  Configurazione c = predefinita();
  c.Reti = std::vector<std::string>{"192.168.1.0/24"};
  c.Community = std::vector<std::string>{"locale"};
  c.Porta = 1161;
  c.Profili = {{"HP LaserJet 500 color M551", {"1.3.6.1.4.1.1"}, {}, {}},
               {"Solo Sito", {}, {}, {"1.3.6.1.4.1.2"}}};
  // One remote profile has the name of a local one in different case, the other is new. `reti` is
  // an empty list, which is a value and not a key left out.
  auto corpo =
      controllaCorpo(R"({"community":["remota"],"reti":[],"code_di_stampa":false,"profili":[)"
                     R"({"modello":"hp laserjet 500 COLOR m551","bn":["1.3.6.1.4.1.9"]},)"
                     R"({"modello":"Solo Remoto","colore":["1.3.6.1.4.1.8"]}]})");
  ASSERT_TRUE(corpo) << corpo.error().messaggio();
  // With `true` the description adds the number of models, which the log lines checked above do
  // not show.
  EXPECT_EQ(descriviChiavi(*corpo, true), "reti, community, code_di_stampa, profili: 2 modelli");
  ConfigurazioneRemota remota;
  remota.corpo = *corpo;
  applicaRemota(remota, c);
  // The empty remote list replaces the local network; lists are not merged.
  EXPECT_EQ(c.Reti, std::vector<std::string>{});
  EXPECT_EQ(c.Community, std::vector<std::string>{"remota"});
  EXPECT_FALSE(c.CodeDiStampa);
  EXPECT_EQ(c.Porta, 1161);  // not set remotely
  EXPECT_TRUE(c.IPP);
  // Two local profiles plus one remote make three: on a name clash the local profile wins whole,
  // and new models go after the local ones.
  ASSERT_EQ(c.Profili.size(), 3u);
  EXPECT_EQ(c.Profili[0].BN, std::vector<std::string>{"1.3.6.1.4.1.1"});  // the site's own
  EXPECT_EQ(c.Profili[1].Modello, "Solo Sito");
  EXPECT_EQ(c.Profili[2].Modello, "Solo Remoto");
}

}  // namespace remota_test
}  // namespace lettore
