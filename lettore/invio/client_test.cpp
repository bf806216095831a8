// The receiver client against the in-process test receiver: the same tests run over libcurl in
// the Linux build and over WinHTTP in the Windows build under Wine.
#include "lettore/invio/client.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/http.h"
#include "lettore/piattaforma/tcp.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;
using prova::Ricevitore;
using prova::RispostaFinta;
using namespace std::chrono_literals;

// The test receiver gets this key back as "Bearer qr_KKK…", which the header test compares in
// full. Its 40 characters after the prefix are the lower limit of the accepted range.
const std::string kChiave = "qr_" + std::string(40, 'K');

// Short limits so that a silent receiver costs a second, and no proxy from the machine's own
// environment.
RegolazioniInvio regolazioniProva() {
  RegolazioniInvio r;
  r.http.connessione = 2s;
  r.http.handshake = 2s;
  // Deliberately under the 2500 ms delay of the silent receiver, with the overall 3 s above that
  // delay: the time-out tested is then the one for headers.
  r.http.intestazioni = 1s;
  r.http.totale = 3s;
  r.http.ambiente = [](const char*) { return std::string(); };
  return r;
}

// May return null: a function with a return value can only record the failure and go on. Each test
// therefore has to assert the pointer before using it.
std::unique_ptr<Ricevitore> avviaRicevitore() {
  auto r = Ricevitore::avvia();
  EXPECT_NE(r, nullptr) << "nessun socket di ascolto su 127.0.0.1";
  return r;
}

clientInvio clientPer(const Ricevitore& r, RegolazioniInvio reg = regolazioniProva()) {
  auto c = nuovoClientInvio(r.indirizzo(), kChiave, std::move(reg));
  EXPECT_TRUE(c.has_value()) << c.error().messaggio();
  return std::move(*c);
}

// A port on which nothing listens (it was free a moment ago).
std::uint16_t portaChiusa() {
  // Port 0 asks the system for a free port. The number is read while the listener exists, and the
  // listener goes away on return; if none could be opened, 9 stands in.
  auto a = piattaforma::AscoltoTcp::apri("127.0.0.1", 0);
  return a ? a->porta() : 9;
}

// Header names do not depend on case and the two HTTP libraries may spell them differently, so
// they are compared in lower case. The cast to `unsigned char` is needed because `tolower` is
// undefined for negative values.
std::set<std::string> nomiIntestazioni(const prova::RichiestaRicevuta& q) {
  std::set<std::string> nomi;
  for (const auto& [n, v] : q.intestazioni) {
    std::string m = n;
    for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    nomi.insert(m);
  }
  return nomi;
}

// --- Address and key checks ---

TEST(ControlloIndirizzo, NormalizzaEAccetta) {
  struct Caso {
    const char* nome;
    const char* testo;
    const char* atteso;
  } casi[] = {
      {"barre e spazi", "  https://ricevitore.example.com/// ", "https://ricevitore.example.com"},
      {"percorso proprio", "https://r.example.com/base/", "https://r.example.com/base"},
      {"porta", "https://r.example.com:8443", "https://r.example.com:8443"},
      {"schema maiuscolo", "HTTPS://r.example.com", "HTTPS://r.example.com"},
      {"http a localhost", "http://localhost", "http://localhost"},
      {"http a localhost con porta", "http://localhost:8080/", "http://localhost:8080"},
      {"http a 127.0.0.1", "http://127.0.0.1", "http://127.0.0.1"},
      {"http a 127/8", "http://127.20.3.4:81", "http://127.20.3.4:81"},
      {"http a ::1", "http://[::1]:8080", "http://[::1]:8080"},
      {"http a ::1 senza porta", "http://[::1]", "http://[::1]"},
      {"http a ::1 scritto per esteso", "http://[0:0:0:0:0:0:0:1]", "http://[0:0:0:0:0:0:0:1]"},
      {"http a 127/8 in forma IPv6", "http://[::ffff:127.0.0.2]", "http://[::ffff:127.0.0.2]"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = controllaIndirizzo(c.testo);
    ASSERT_TRUE(r.has_value()) << r.error().messaggio();
    EXPECT_EQ(*r, c.atteso);
  }
}

TEST(ControlloIndirizzo, Rifiuta) {
  const std::string https = "l'indirizzo del ricevitore deve essere https://";
  struct Caso {
    const char* nome;
    std::string testo;
    std::string messaggio;
  } casi[] = {
      {"http a rete privata", "http://192.168.1.5", https},
      {"http a un nome", "http://ricevitore.example.com", https},
      {"http a un nome che inizia per localhost", "http://localhost.example.com", https},
      {"http a un nome che inizia per 127", "http://127.0.0.1.example.com", https},
      {"http a un IPv6 non di loopback", "http://[::2]", https},
      {"http a un IPv4 con zeri iniziali", "http://0127.0.0.1", https},
      {"http a un IPv4 mappato non di loopback", "http://[::ffff:10.0.0.1]", https},
      {"altro schema", "ftp://ricevitore.example.com", https},
      {"schema prima dell'utente", "ftp://u@x.example.com?q", https},
      {"query", "https://r.example.com/?a=1",
       "indirizzo del ricevitore non valido: \"https://r.example.com/?a=1\""},
      {"frammento", "https://r.example.com#x",
       "indirizzo del ricevitore non valido: \"https://r.example.com#x\""},
      {"utente", "https://u:p@r.example.com",
       "indirizzo del ricevitore non valido: \"https://u:p@r.example.com\""},
      {"senza schema", "ricevitore.example.com",
       "indirizzo del ricevitore non valido: \"ricevitore.example.com\""},
      {"host e porta senza schema", "192.168.1.5:8080",
       "indirizzo del ricevitore non valido: \"192.168.1.5:8080\""},
      {"vuoto", "   ", "indirizzo del ricevitore non valido: \"\""},
      {"solo schema", "https://", "indirizzo del ricevitore non valido: \"https:\""},
      {"spazio nel nome", "https://r .example.com",
       "indirizzo del ricevitore non valido: \"https://r .example.com\""},
      {"controllo e virgolette citati", "https://a\"b\x01",
       "indirizzo del ricevitore non valido: \"https://a\\\"b\\x01\""},
      {"porta non numerica", "https://r.example.com:80a",
       "indirizzo del ricevitore non valido: \"https://r.example.com:80a\""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = controllaIndirizzo(c.testo);
    ASSERT_FALSE(r.has_value()) << *r;
    EXPECT_EQ(r.error().messaggio(), c.messaggio);
    // Only a bad key may carry the type `ErroreChiave`; callers can then tell which of the two
    // settings to blame.
    EXPECT_FALSE(r.error().e<ErroreChiave>());
  }
}

TEST(ControlloChiave, FormaDellaChiave) {
  const std::string errore =
      "chiave non valida: deve iniziare con qr_ ed essere quella fornita da Quorin";
  // 20 + 4 + 16 = 40 characters, with an upper-case letter, a digit, an underscore and a hyphen in
  // the middle so that each permitted kind occurs.
  const std::string quaranta = std::string(20, 'a') + "B9_-" + std::string(16, 'z');
  // The lengths around both limits are tried: 39 and 65 fail, 40 and 64 pass. The cases with a
  // forbidden character keep a permitted length, so the character alone must cause the refusal: 39
  // letters and a dot make 40, and the accented letter takes two bytes, which makes 41.
  struct Caso {
    const char* nome;
    std::string testo;
    std::string attesa;  // empty: refused
  } casi[] = {
      {"40 caratteri", "qr_" + quaranta, "qr_" + quaranta},
      {"64 caratteri", "qr_" + std::string(64, '7'), "qr_" + std::string(64, '7')},
      {"spazi intorno", " \t qr_" + quaranta + " \n", "qr_" + quaranta},
      {"39 caratteri", "qr_" + std::string(39, 'a'), ""},
      {"65 caratteri", "qr_" + std::string(65, 'a'), ""},
      {"un punto", "qr_" + std::string(39, 'a') + ".", ""},
      {"un carattere accentato", "qr_" + std::string(39, 'a') + "\xc3\xa8", ""},
      {"prefisso maiuscolo", "QR_" + quaranta, ""},
      {"altro prefisso", "xy_" + quaranta, ""},
      {"spazio interno", "qr_" + std::string(20, 'a') + " " + std::string(20, 'a'), ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = controllaChiave(c.testo);
    if (c.attesa.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().messaggio(), errore);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().messaggio();
      EXPECT_EQ(*r, c.attesa);
    }
  }
}

TEST(ClientInvio, IndirizzoControllatoPrimaDellaChiave) {
  // Both arguments are wrong on purpose; the message shows which check came first.
  auto c = nuovoClientInvio("http://192.168.1.5", "sbagliata");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().messaggio(), "l'indirizzo del ricevitore deve essere https://");
  // Both values carry outer spaces. The accessors must return the cleaned text, since that is what
  // later requests are built from.
  c = nuovoClientInvio(" https://r.example.com/ ", " qr_" + std::string(40, 'a') + " ");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->indirizzo(), "https://r.example.com");
  EXPECT_EQ(c->chiave(), "qr_" + std::string(40, 'a'));
}

// --- Requests ---

TEST(ClientInvio, IntestazioniEPercorsoDiOgniRichiesta) {
  auto r = avviaRicevitore();
  ASSERT_TRUE(r);
  r->risposta("/base/v1/letture", {.stato = 201});
  auto c = nuovoClientInvio(r->indirizzo() + "/base//", kChiave, regolazioniProva());
  ASSERT_TRUE(c.has_value());
  std::string corpo("\x1f\x8b\x08\x00\x00gzip\r\n\r\n", 13);
  corpo += std::string(3000, '\xff');  // large enough for a client to think of 100-continue
  auto a = c->richiesta("GET", "/v1/verifica", nullptr);
  auto b = c->richiesta("POST", "/v1/letture", &corpo);
  ASSERT_TRUE(a.has_value()) << a.error().messaggio();
  ASSERT_TRUE(b.has_value()) << b.error().messaggio();
  EXPECT_EQ(a->stato, 404);
  EXPECT_EQ(b->stato, 201);

  auto q = r->richieste();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].metodo, "GET");
  EXPECT_EQ(q[0].percorso, "/base/v1/verifica");
  EXPECT_EQ(q[0].intestazione("Authorization"), "Bearer " + kChiave);
  EXPECT_EQ(q[0].intestazione("User-Agent"), "QuorinLettore/" + std::string(impostazioni::versione));
  EXPECT_EQ(q[0].corpo, "");
  // Nothing of the program's own beyond the protocol's headers; Host and the connection
  // header are HTTP's.
  EXPECT_THAT(nomiIntestazioni(q[0]),
              testing::IsSubsetOf({"host", "authorization", "user-agent", "connection"}));

  EXPECT_EQ(q[1].metodo, "POST");
  EXPECT_EQ(q[1].percorso, "/base/v1/letture");
  EXPECT_EQ(q[1].corpo, corpo);
  EXPECT_EQ(q[1].intestazione("Content-Type"), "application/json");
  EXPECT_EQ(q[1].intestazione("Content-Encoding"), "gzip");
  EXPECT_EQ(q[1].intestazione("Content-Length"), std::to_string(corpo.size()));
  EXPECT_EQ(q[1].intestazione("Transfer-Encoding"), std::nullopt);
  EXPECT_THAT(nomiIntestazioni(q[1]),
              testing::IsSubsetOf({"host", "authorization", "user-agent", "connection",
                                   "content-type", "content-encoding", "content-length"}));
}

TEST(ClientInvio, CorpoOltre64KiBTagliato) {
  auto r = avviaRicevitore();
  // `grande` is more than 70,000 bytes long, so the cut falls within the filler and both the
  // closing brace and the "stato" key are lost.
  ASSERT_TRUE(r);
  // Valid JSON only as a whole: cut at 65,536 bytes it no longer parses.
  std::string grande = R"({"cliente":"Studio Rossi","riempitivo":")" + std::string(70000, 'x') +
                       R"(","stato":"agganciato"})";
  r->risposta("/v1/verifica", {.stato = 200, .corpo = grande});
  auto c = clientPer(*r);
  auto a = c.richiesta("GET", "/v1/verifica", nullptr);
  ASSERT_TRUE(a.has_value()) << a.error().messaggio();
  EXPECT_EQ(a->corpo, grande.substr(0, 65536));
  // The same cut answer through `verifica`: a 200 whose body does not parse is a success with
  // empty texts. Even "cliente", which lies before the cut, is not recovered.
  auto v = c.verifica();
  ASSERT_TRUE(v.has_value()) << v.error().messaggio();
  EXPECT_EQ(v->cliente, "");
  EXPECT_EQ(v->stato, "");
}

TEST(ClientInvio, ChiusuraAMetaRisposta) {
  auto r = avviaRicevitore();
  ASSERT_TRUE(r);
  // Headers complete, body cut short: the exchange stands with what arrived.
  std::string corpo = R"({"cliente":"Studio Rossi","stato":"agganciato"})";
  // Has to match the header bytes the test receiver writes. Its length plus 10 is the point where
  // the connection closes, and it is what makes exactly ten body bytes arrive.
  std::string testa = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(corpo.size()) + "\r\n\r\n";
  r->risposta("/v1/dopo-le-intestazioni",
              {.stato = 200, .corpo = corpo, .chiudiDopo = testa.size() + 10});
  // Closed inside the status line or with no answer at all: no exchange.
  r->risposta("/v1/nella-testa", {.stato = 200, .corpo = corpo, .chiudiDopo = 12});
  r->risposta("/v1/nulla", {.stato = 200, .corpo = corpo, .chiudiDopo = 0});
  auto c = clientPer(*r);

  auto a = c.richiesta("GET", "/v1/dopo-le-intestazioni", nullptr);
  ASSERT_TRUE(a.has_value()) << a.error().messaggio();
  EXPECT_EQ(a->stato, 200);
  EXPECT_EQ(a->corpo, corpo.substr(0, 10));

  // The first path closes after 12 bytes, which is just "HTTP/1.1 200" without its line end; the
  // second closes before anything is sent. Neither gives a usable status, so both must be errors.
  for (const char* percorso : {"/v1/nella-testa", "/v1/nulla"}) {
    SCOPED_TRACE(percorso);
    auto b = c.richiesta("GET", percorso, nullptr);
    ASSERT_FALSE(b.has_value());
    EXPECT_THAT(b.error().messaggio(),
                testing::StartsWith("GET " + r->indirizzo() + percorso + ": "));
    // A closed connection must not be described as a time-out; the wording tells the user which of
    // the two happened.
    EXPECT_NE(descriviErroreRete(b.error()), "tempo scaduto");
  }
}

TEST(ClientInvio, RicevitoreMutoETempoScaduto) {
  auto r = avviaRicevitore();
  ASSERT_TRUE(r);
  // The answer comes 1.5 s after the header limit has passed, but would still fit within the
  // overall one.
  r->risposta("/v1/verifica", {.stato = 200, .ritardo = 2500ms});
  auto c = clientPer(*r);
  auto v = c.verifica();
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().messaggio(), "ricevitore non raggiungibile: tempo scaduto");
  // `verifica` has put its own text in front, yet the description is the bare cause: it is found
  // through the attached error and not by reading the message.
  EXPECT_EQ(descriviErroreRete(v.error()), "tempo scaduto");
  EXPECT_FALSE(v.error().e<ErroreChiave>());
}

TEST(ClientInvio, HandshakeTlsConLimiteProprio) {
  // A plain HTTP server never answers the TLS hello: the handshake limit (1 s here) ends the
  // exchange long before the overall one (20 s).
  auto r = avviaRicevitore();
  ASSERT_TRUE(r);
  auto reg = regolazioniProva();
  reg.http.handshake = 1s;
  reg.http.intestazioni = 20s;
  reg.http.totale = 20s;
  // An https address on the port of the plain HTTP server. The TCP connection succeeds, so the
  // connection limit plays no part and the TLS step is where the exchange hangs.
  auto c = nuovoClientInvio("https://127.0.0.1:" + std::to_string(r->porta()), kChiave, reg);
  ASSERT_TRUE(c.has_value());
  auto inizio = std::chrono::steady_clock::now();
  auto v = c->verifica();
  auto durata = std::chrono::steady_clock::now() - inizio;
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().messaggio(), "ricevitore non raggiungibile: tempo scaduto");
  // Ten seconds lies well between the limits of 1 and 20, which leaves room for a slow machine and
  // still tells the two apart.
  EXPECT_LT(durata, 10s);
}

TEST(ClientInvio, RicevitoreSenzaAscolto) {
  auto c = nuovoClientInvio("http://127.0.0.1:" + std::to_string(portaChiusa()), kChiave,
                            regolazioniProva());
  ASSERT_TRUE(c.has_value());
  auto a = c->richiesta("GET", "/v1/verifica", nullptr);
  ASSERT_FALSE(a.has_value());
  // The wording of a refused connection comes from the transport, so the test takes it from the
  // first failure and expects the same cause in the next two messages, behind their different
  // beginnings.
  std::string causa = descriviErroreRete(a.error());
  EXPECT_NE(causa, "tempo scaduto");
  EXPECT_EQ(a.error().messaggio(), "GET " + c->indirizzo() + "/v1/verifica: " + causa);
  auto v = c->verifica();
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().messaggio(), "ricevitore non raggiungibile: " + causa);
}

TEST(ClientInvio, ConnessioneRiusata) {
  auto r = avviaRicevitore();
  ASSERT_TRUE(r);
  r->risposta("/v1/verifica", {.stato = 200, .corpo = R"({"stato":"agganciato"})"});
  auto c = clientPer(*r);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(c.verifica().has_value());
  EXPECT_EQ(r->richieste().size(), 5u);
  // Five requests over one connection: an answer has to be read to its end before the next request
  // can use the same socket.
  EXPECT_EQ(r->connessioni(), 1);
}

// --- GET /v1/verifica ---

TEST(Verifica, TabellaDelleRisposte) {
  // An empty `errore` marks a success, compared with `atteso`, whose texts stand in the order
  // cliente, stato, codice. Keys that are missing or not strings come back empty without spoiling
  // the others. The expiry message depends on the lower-case "scadut", so "Scaduta" falls back to
  // the general 403 text. Line breaks and tabs in a reason turn into spaces.
  struct Caso {
    const char* nome;
    RispostaFinta risposta;
    statoVerifica atteso{};
    std::string errore{};  // empty: success
    bool chiave = false;
  } casi[] = {
      {"200 completo",
       {.stato = 200,
        .corpo = R"({"cliente":"Studio Rossi","stato":"agganciato","codice":"QR-1","altro":1})"},
       {"Studio Rossi", "agganciato", "QR-1"}},
      {"200 in attesa", {.stato = 200, .corpo = R"({"stato":"in_attesa","codice":"QR-2"})"},
       {"", "in_attesa", "QR-2"}},
      {"200 vuoto", {.stato = 200}, {}},
      {"200 non JSON", {.stato = 200, .corpo = "<html>"}, {}},
      {"200 valori non testuali", {.stato = 200, .corpo = R"({"cliente":5,"stato":"x"})"},
       {"", "x", ""}},
      {"401", {.stato = 401, .corpo = R"({"errore":"chi sei"})"}, {},
       "chiave non riconosciuta dal ricevitore", true},
      {"403 scaduta", {.stato = 403, .corpo = R"({"errore":"installazione scaduta"})"}, {},
       "installazione scaduta senza aggancio: rilanciare il programma", true},
      {"403 scaduto a metà frase", {.stato = 403, .corpo = R"({"errore":"periodo scaduto ieri"})"},
       {}, "installazione scaduta senza aggancio: rilanciare il programma", true},
      {"403 Scaduta con la maiuscola", {.stato = 403, .corpo = R"({"errore":"Scaduta"})"}, {},
       "chiave disattivata: contattare Quorin Office", true},
      {"403 senza corpo", {.stato = 403}, {}, "chiave disattivata: contattare Quorin Office", true},
      {"500 senza corpo", {.stato = 500}, {}, "il ricevitore ha risposto 500 "},
      {"503 con motivo su più righe",
       {.stato = 503, .corpo = R"({"errore":"manutenzione\nriprova\tdopo"})"}, {},
       "il ricevitore ha risposto 503 manutenzione riprova dopo"},
      {"302 non seguito",
       {.stato = 302, .intestazioni = {{"Location", "/v1/altrove"}}}, {},
       "il ricevitore ha risposto 302 "},
      {"301 non seguito",
       {.stato = 301, .corpo = R"({"errore":"spostato"})",
        .intestazioni = {{"Location", "http://127.0.0.1:1/v1/verifica"}}},
       {}, "il ricevitore ha risposto 301 spostato"},
  };
  auto r = avviaRicevitore();
  ASSERT_TRUE(r);
  // Would be a successful answer. A client that followed the 302 would return "agganciato" where
  // the table expects an error.
  r->risposta("/v1/altrove", {.stato = 200, .corpo = R"({"stato":"agganciato"})"});
  // One client serves the whole table, so a refusal must leave it fit for the next request.
  auto c = clientPer(*r);
  for (const Caso& k : casi) {
    SCOPED_TRACE(k.nome);
    r->risposta("/v1/verifica", k.risposta);
    auto v = c.verifica();
    if (k.errore.empty()) {
      ASSERT_TRUE(v.has_value()) << v.error().messaggio();
      EXPECT_EQ(v->cliente, k.atteso.cliente);
      EXPECT_EQ(v->stato, k.atteso.stato);
      EXPECT_EQ(v->codice, k.atteso.codice);
      EXPECT_EQ(v->inAttesa(), k.atteso.stato == "in_attesa");
    } else {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().messaggio(), k.errore);
      EXPECT_EQ(v.error().e<ErroreChiave>(), k.chiave);
      if (k.chiave) {
        // Dereferenced only inside this branch, where the check above expects the key type. The
        // error's own field must hold the same text as `messaggio()`.
        EXPECT_EQ(v.error().come<ErroreChiave>()->Messaggio, k.errore);
      }
      // Waiting for the link is not an error here, unlike in an upload: a 200 with "in_attesa" is
      // a success that `inAttesa()` reports.
      EXPECT_FALSE(v.error().e<ErroreInAttesa>());
    }
  }
  // Covers all cases at once: no request went to either redirect target.
  for (const auto& q : r->richieste()) EXPECT_EQ(q.percorso, "/v1/verifica");
}

// --- descriviErroreRete ---

TEST(DescriviErroreRete, TempoScadutoCausaOTestoProprio) {
  // The "%20" in the URL must come out unchanged, which would fail if the URL were used as a
  // format string.
  Errore scambio = piattaforma::erroreScambio("POST", "https://x.example/v1/letture%20",
                                              Errore("connessione rifiutata"));
  EXPECT_EQ(scambio.messaggio(), "POST https://x.example/v1/letture%20: connessione rifiutata");
  EXPECT_EQ(descriviErroreRete(scambio), "connessione rifiutata");
  // One more layer of wrapping does not matter: the text "invio: " and the method with its URL are
  // both left out, and the innermost cause remains.
  EXPECT_EQ(descriviErroreRete(Errore::avvolgi("invio: %w", scambio)), "connessione rifiutata");

  // Built from the transport's own time-out error, then wrapped twice. It is recognised by what it
  // is, whatever text stands around it.
  Errore tempo = piattaforma::erroreScambio("GET", "https://x.example/v1/verifica",
                                            piattaforma::tempoScaduto());
  EXPECT_EQ(descriviErroreRete(Errore::avvolgi("esterno: %w", tempo)), "tempo scaduto");
  // A message that merely reads like a time-out is not one.
  EXPECT_EQ(descriviErroreRete(Errore("tempo scaduto?")), "tempo scaduto?");
  // No exchange and no cause inside, so the error's own message is the description.
  EXPECT_EQ(descriviErroreRete(Errore("disco pieno")), "disco pieno");
}

// --- Proxy choice ---

TEST(ProxyDaAmbiente, Scelta) {
  // An empty `atteso` means a direct connection. The upper-case variable wins over the lower-case
  // one, and each scheme reads its own variable. Loopback addresses go direct even with a proxy
  // set. A NO_PROXY entry matches the host itself or a parent domain, so "example.com" covers
  // r.example.com, while "ample.com" does not because no dot precedes it.
  struct Caso {
    const char* nome;
    std::map<std::string, std::string> ambiente;
    const char* url;
    const char* atteso;
  } casi[] = {
      {"https usa HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:3128"}}, "https://r.example.com",
       "http://p:3128"},
      {"minuscolo", {{"https_proxy", "p:1"}}, "https://r.example.com", "p:1"},
      {"maiuscolo prima", {{"HTTPS_PROXY", "a:1"}, {"https_proxy", "b:1"}},
       "https://r.example.com", "a:1"},
      {"http usa HTTP_PROXY", {{"HTTP_PROXY", "h:1"}, {"HTTPS_PROXY", "s:1"}},
       "http://r.example.com", "h:1"},
      {"https non usa HTTP_PROXY", {{"HTTP_PROXY", "h:1"}}, "https://r.example.com", ""},
      {"loopback mai", {{"HTTPS_PROXY", "p:1"}, {"HTTP_PROXY", "p:1"}}, "http://127.0.0.1:8080",
       ""},
      {"localhost mai", {{"HTTP_PROXY", "p:1"}}, "http://localhost:8080", ""},
      {"::1 mai", {{"HTTP_PROXY", "p:1"}}, "http://[::1]:8080", ""},
      {"NO_PROXY esatto", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "a.b, r.example.com"}},
       "https://r.example.com", ""},
      {"NO_PROXY dominio", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "example.com"}},
       "https://r.example.com", ""},
      {"NO_PROXY dominio con punto", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", ".example.com"}},
       "https://r.example.com", ""},
      {"NO_PROXY con porta", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "r.example.com:443"}},
       "https://r.example.com", ""},
      {"NO_PROXY tutto", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "*"}}, "https://r.example.com", ""},
      {"NO_PROXY non confonde i suffissi", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "ample.com"}},
       "https://r.example.com", "p:1"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // The result may be empty for a URL that does not parse, so it is asserted before being
    // dereferenced.
    auto url = piattaforma::scomponiUrl(c.url);
    ASSERT_TRUE(url);
    // A variable missing from the case reads as an empty string, the same sign for "not set" that
    // the other tests' settings give.
    auto ambiente = [&](const char* nome) {
      auto it = c.ambiente.find(nome);
      return it == c.ambiente.end() ? std::string() : it->second;
    };
    // "r.example.com:443" matches an address written without a port, because 443 is what https
    // implies.
    EXPECT_EQ(piattaforma::proxyPer(*url, ambiente), c.atteso);
  }
}

TEST(ProxyDaAmbiente, ConnectAlProxyPerUnRicevitoreRemoto) {
  auto proxy = avviaRicevitore();
  ASSERT_TRUE(proxy);
  auto reg = regolazioniProva();
  std::string indirizzoProxy = proxy->indirizzo();
  // The lambda refers to `indirizzoProxy` in this scope even after the settings are moved into the
  // client, so the string has to live as long as the client does.
  reg.http.ambiente = [&](const char* nome) {
    return std::string(nome) == "HTTPS_PROXY" ? indirizzoProxy : std::string();
  };
  // The name resolves nowhere; only the proxy ever sees it.
  auto c = nuovoClientInvio("https://ricevitore.invalid", kChiave, std::move(reg));
  ASSERT_TRUE(c.has_value());
  auto v = c->verifica();
  ASSERT_FALSE(v.has_value());
  auto q = proxy->richieste();
  // Asks for at least one request and not an exact number, since the transport may try the proxy
  // again. The failure message helps when the proxy was not contacted.
  ASSERT_GE(q.size(), 1u) << v.error().messaggio();
  EXPECT_EQ(q[0].metodo, "CONNECT");
  // The proxy gets host and port, with the 443 implied by https written out.
  EXPECT_EQ(q[0].percorso, "ricevitore.invalid:443");
}

TEST(ProxyDaAmbiente, LoopbackSenzaProxy) {
  auto proxy = avviaRicevitore();
  auto r = avviaRicevitore();
  ASSERT_TRUE(proxy && r);
  r->risposta("/v1/verifica", {.stato = 200, .corpo = R"({"stato":"agganciato"})"});
  auto reg = regolazioniProva();
  std::string indirizzoProxy = proxy->indirizzo();
  reg.http.ambiente = [&](const char* nome) {
    std::string n = nome;
    // Every variable names the proxy except the two NO_PROXY spellings. A direct connection can
    // then come only from the loopback rule, not from an exclusion list.
    return n == "NO_PROXY" || n == "no_proxy" ? std::string() : indirizzoProxy;
  };
  auto c = clientPer(*r, std::move(reg));
  auto v = c.verifica();
  ASSERT_TRUE(v.has_value()) << v.error().messaggio();
  EXPECT_EQ(v->stato, "agganciato");
  EXPECT_EQ(r->richieste().size(), 1u);
  // The successful answer alone would not settle it, as a proxy could have passed the request on;
  // its empty list shows that it was not asked.
  EXPECT_TRUE(proxy->richieste().empty());
}

}  // namespace
}  // namespace lettore
