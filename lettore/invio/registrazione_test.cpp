// Enrolment against the in-process test receiver (libcurl on Linux, WinHTTP under Wine).
#include "lettore/invio/registrazione.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/tcp.h"
#include "lettore/invio/client.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace registrazione_test {

using prova::Ricevitore;
using prova::RispostaFinta;
using namespace std::chrono_literals;

// 43 characters in all, a form the answer check accepts, unlike the `qr_corta` of the table below.
const std::string kChiave = "qr_" + std::string(20, 'a') + std::string(20, 'Z');

// The limits are spaced so that a result shows which one fired: a delay of 1.8 s passes the 1 s
// for the headers but not the 3 s of the whole exchange, and one of 4 s passes both.
piattaforma::ImpostazioniHttp limitiProva() {
  piattaforma::ImpostazioniHttp h;
  h.connessione = 2s;
  h.handshake = 2s;
  h.intestazioni = 1s;
  h.totale = 3s;
  // Lookups through this hook do not reach the process's environment, so variables of the machine
  // running the tests cannot change a result through it.
  h.ambiente = [](const char*) { return std::string(); };
  return h;
}

// Three degrees of completeness show what the body leaves out: one printer has every field used
// here, one only its address, one lacks the serial number.
std::vector<Stampante> stampanti() {
  Stampante completa;
  completa.IP = "192.168.1.20";
  completa.Marca = "Kyocera";
  // Angle brackets, ampersand and quotes must arrive escaped in the body, while the accented
  // letter stays as UTF-8.
  completa.Modello = "TASKalfa <2552ci> & \"più\"";
  completa.Matricola = "X1\\Y2";
  // Filled in here, yet absent from the expected body: this field is not sent.
  completa.Nome = "non inviato";
  Stampante soloIP;
  soloIP.IP = "192.168.1.21";
  Stampante senzaMatricola;
  senzaMatricola.IP = "192.168.1.22";
  senzaMatricola.Marca = "HP";
  senzaMatricola.Modello = "LaserJet";
  return {completa, soloIP, senzaMatricola};
}

TEST(Registrazione, CorpoEIntestazioniEsatti) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->risposta("/base/v1/registrazione",
              {.stato = 201, .corpo = R"({"chiave":")" + kChiave + R"(","codice":"QR-7K4P"})"});
  auto esito = registraLettore(" " + r->indirizzo() + "/base/ ", "0123456789abcdef01234567",
                               "UFFICIO-PC", stampanti(), limitiProva());
  ASSERT_TRUE(esito.has_value()) << esito.error().messaggio();
  EXPECT_EQ(esito->chiave, kChiave);
  EXPECT_EQ(esito->codice, "QR-7K4P");

  auto q = r->richieste();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].metodo, "POST");
  EXPECT_EQ(q[0].percorso, "/base/v1/registrazione");
  EXPECT_EQ(q[0].corpo,
            R"({"id_lettore":"0123456789abcdef01234567","pc":"UFFICIO-PC","stampanti":[)"
            R"({"ip":"192.168.1.20","marca":"Kyocera",)"
            R"("modello":"TASKalfa \u003c2552ci\u003e \u0026 \"più\"","matricola":"X1\\Y2"},)"
            R"({"ip":"192.168.1.21"},)"
            R"({"ip":"192.168.1.22","marca":"HP","modello":"LaserJet"}]})");
  EXPECT_EQ(q[0].intestazione("Content-Type"), "application/json");
  EXPECT_EQ(q[0].intestazione("User-Agent"), "QuorinLettore/" + std::string(impostazioni::versione));
  EXPECT_EQ(q[0].intestazione("Content-Length"), std::to_string(q[0].corpo.size()));
  EXPECT_EQ(q[0].intestazione("Authorization"), std::nullopt);
  EXPECT_EQ(q[0].intestazione("Content-Encoding"), std::nullopt);
  std::set<std::string> nomi;
  for (const auto& [n, v] : q[0].intestazioni) {
    std::string m = n;
    for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    nomi.insert(m);
  }
  EXPECT_THAT(nomi, testing::IsSubsetOf(
                        {"host", "content-type", "user-agent", "content-length", "connection"}));
}

TEST(Registrazione, NessunaStampanteListaVuota) {
  EXPECT_EQ(corpoRegistrazione("id", "pc", {}), R"({"id_lettore":"id","pc":"pc","stampanti":[]})");
  // The two identity fields are written even when empty, unlike those of a printer, which leave a
  // bare `{}`.
  EXPECT_EQ(corpoRegistrazione("", "", {Stampante{}}),
            R"({"id_lettore":"","pc":"","stampanti":[{}]})");
}

TEST(Registrazione, RegoleDellaRisposta) {
  // Only a 201 enrols: a 200 with a valid key and code still fails. In the cut case 70,000 filler
  // bytes push the body past 65,536, so its closing quote and brace are lost and it no longer
  // parses.
  struct Caso {
    const char* nome;
    RispostaFinta risposta;
    std::string errore{};  // empty: enrolled
    std::string chiave = kChiave;
  } casi[] = {
      {"201 valida", {.stato = 201, .corpo = R"({"chiave":")" + kChiave + R"(","codice":"C1","x":1})"},
       ""},
      {"201 chiave con spazi, resa com'è",
       {.stato = 201, .corpo = R"({"chiave":" )" + kChiave + R"( ","codice":"C1"})"}, "",
       " " + kChiave + " "},
      {"201 non JSON", {.stato = 201, .corpo = "<html>"}, "risposta del ricevitore non leggibile"},
      {"201 vuota", {.stato = 201}, "risposta del ricevitore non leggibile"},
      {"201 JSON tagliato a 64 KiB",
       {.stato = 201, .corpo = R"({"chiave":")" + kChiave + R"(","codice":"C1","r":")" +
                               std::string(70000, 'r') + "\"}"},
       "risposta del ricevitore non leggibile"},
      {"201 chiave non testuale", {.stato = 201, .corpo = R"({"chiave":5,"codice":"C1"})"},
       "risposta del ricevitore non leggibile"},
      {"201 chiave fuori forma", {.stato = 201, .corpo = R"({"chiave":"qr_corta","codice":"C1"})"},
       "risposta del ricevitore non valida"},
      {"201 codice vuoto", {.stato = 201, .corpo = R"({"chiave":")" + kChiave + R"(","codice":""})"},
       "risposta del ricevitore non valida"},
      {"201 senza chiavi", {.stato = 201, .corpo = "{}"}, "risposta del ricevitore non valida"},
      {"200 con motivo", {.stato = 200, .corpo = R"({"errore":"PC già registrato"})"},
       "registrazione non riuscita: PC già registrato"},
      {"200 senza motivo", {.stato = 200, .corpo = R"({"chiave":")" + kChiave + R"(","codice":"C1"})"},
       "registrazione non riuscita: 200 OK"},
      {"500 vuota", {.stato = 500}, "registrazione non riuscita: 500 Internal Server Error"},
      {"503 con frase propria", {.stato = 503, .motivo = "Torniamo Presto"},
       "registrazione non riuscita: 503 Torniamo Presto"},
      {"400 motivo vuoto", {.stato = 400, .corpo = R"({"errore":""})"},
       "registrazione non riuscita: 400 Bad Request"},
      {"302 non seguito",
       {.stato = 302, .intestazioni = {{"Location", "/v1/altrove"}}},
       "registrazione non riuscita: 302 Found"},
      {"401 non è un errore di chiave", {.stato = 401, .corpo = R"({"errore":"no"})"},
       "registrazione non riuscita: no"},
  };
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  // A valid enrolment waits at the redirect's target, so a client that followed the 302 would
  // succeed and thereby fail that case.
  r->risposta("/v1/altrove",
              {.stato = 201, .corpo = R"({"chiave":")" + kChiave + R"(","codice":"C1"})"});
  for (const Caso& k : casi) {
    SCOPED_TRACE(k.nome);
    r->risposta("/v1/registrazione", k.risposta);
    auto e = registraLettore(r->indirizzo(), "id", "pc", {}, limitiProva());
    if (k.errore.empty()) {
      ASSERT_TRUE(e.has_value()) << e.error().messaggio();
      EXPECT_EQ(e->chiave, k.chiave);
      EXPECT_EQ(e->codice, "C1");
    } else {
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error().messaggio(), k.errore);
      // The 401 case too must stay clear of these two types, since enrolment sends no key that
      // could be wrong.
      EXPECT_FALSE(e.error().e<ErroreChiave>());
      EXPECT_FALSE(e.error().e<ErroreInAttesa>());
    }
  }
  for (const auto& q : r->richieste()) EXPECT_EQ(q.percorso, "/v1/registrazione");
}

TEST(Registrazione, IndirizzoRifiutatoPrimaDiInviare) {
  auto e = registraLettore("http://192.168.1.5", "id", "pc", {}, limitiProva());
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().messaggio(), "l'indirizzo del ricevitore deve essere https://");
  e = registraLettore("ricevitore", "id", "pc", {}, limitiProva());
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().messaggio(), "indirizzo del ricevitore non valido: \"ricevitore\"");
}

TEST(Registrazione, RicevitoreNonRaggiungibile) {
  std::uint16_t porta;
  {
    // Port 0 lets the system pick a free port. The listener closes at the end of the block, so the
    // call below finds nobody there.
    auto a = piattaforma::AscoltoTcp::apri("127.0.0.1", 0);
    ASSERT_TRUE(a.has_value());
    porta = a->porta();
  }
  auto e = registraLettore("http://127.0.0.1:" + std::to_string(porta), "id", "pc", {},
                           limitiProva());
  ASSERT_FALSE(e.has_value());
  // The reason is taken from the error itself instead of being spelled out, and the check below
  // only rules out a time-out.
  EXPECT_EQ(e.error().messaggio(),
            "Quorin Office non raggiungibile: " + descriviErroreRete(e.error()));
  EXPECT_NE(descriviErroreRete(e.error()), "tempo scaduto");
  EXPECT_FALSE(e.error().e<ErroreChiave>());

  // Silent past the whole limit: a time-out.
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->risposta("/v1/registrazione", {.stato = 201, .ritardo = 4s});
  e = registraLettore(r->indirizzo(), "id", "pc", {}, limitiProva());
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().messaggio(), "Quorin Office non raggiungibile: tempo scaduto");
}

TEST(Registrazione, NessunLimiteSeparatoPerLeIntestazioni) {
  // The receiver takes longer than the header limit of the other calls (1 s here) but less
  // than the whole exchange's: enrolment waits for it.
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  // 1.8 s lies 0.8 s over the header limit and 1.2 s under the whole one, which leaves room for a
  // slow machine.
  r->risposta("/v1/registrazione",
              {.stato = 201,
               .corpo = R"({"chiave":")" + kChiave + R"(","codice":"C1"})",
               .ritardo = 1800ms});
  auto e = registraLettore(r->indirizzo(), "id", "pc", {}, limitiProva());
  ASSERT_TRUE(e.has_value()) << e.error().messaggio();
  EXPECT_EQ(e->codice, "C1");
}

}  // namespace
}  // namespace lettore
