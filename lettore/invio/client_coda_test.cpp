// The upload pass (inviaCoda) over a queue folder against the test receiver.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/invio/client.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace client_coda_test {

namespace fs = std::filesystem;
using prova::Ricevitore;
using prova::RispostaFinta;
using namespace std::chrono_literals;

// Exactly 40 characters follow the prefix, the shortest length `controllaChiave` accepts. With one
// fewer, `nuovoClientInvio` would refuse the key and every test here would fail before its first
// upload.
const std::string kChiave = "qr_" + std::string(40, 'K');

RegolazioniInvio regolazioniProva() {
  RegolazioniInvio r;
  r.http.connessione = 2s;
  r.http.handshake = 2s;
  // Must stay below the 2500 ms delay of the "silenzio" case, and the overall limit of 3 s above
  // it: the wait for headers then ends the exchange after one second, before the late 201 can
  // arrive.
  r.http.intestazioni = 1s;
  r.http.totale = 3s;
  // Every variable reads as empty, so a proxy configured on the build machine cannot change the
  // outcome.
  r.http.ambiente = [](const char*) { return std::string(); };
  return r;
}

// Binary mode keeps the bytes as they lie on disk for the comparisons with `contenuti`. A missing
// file gives an empty string instead of an error, so a failed comparison is the only sign of it.
std::string leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A data folder whose queue holds `n` files with distinct contents, oldest first.
struct Coda {
  prova::CartellaTemporanea cartella;
  // Entry `i` here and entry `i` of `contenuti` describe the same file; the tests use one index
  // for both.
  std::vector<std::string> nomi;
  std::vector<std::string> contenuti;

  explicit Coda(int n) {
    fs::create_directories(cartella.percorso() / "coda");
    for (int i = 0; i < n; ++i) {
      // The day digit grows with `i`, so name order is also age order:
      // 20250101T080000Z_abcdef0.json.gz, then 20250102T080000Z_abcdef1.json.gz. Keep `n` at 9 or
      // less: the tenth name would begin 202501010T and sort ahead of the first.
      std::string nome = "2025010" + std::to_string(i + 1) + "T080000Z_abcdef" +
                         std::to_string(i) + ".json.gz";
      // Starts like gzip but does not decompress, so the upload has to pass the bytes on unread.
      // The explicit length 4 keeps the zero byte that would otherwise end the literal; the later
      // zero and the 0xff show up any handling of the body as text.
      std::string contenuto = std::string("\x1f\x8b\x08\x00", 4) + "lettura " +
                              std::to_string(i) + std::string(1, '\0') + "\xff";
      // The stream is a temporary, closed at the end of this statement, so the file is complete on
      // disk before any pass reads the folder.
      std::ofstream(cartella.percorso() / "coda" / nome, std::ios::binary) << contenuto;
      nomi.push_back(nome);
      contenuti.push_back(contenuto);
    }
  }
  std::string dati() const { return testoDa(cartella.percorso()); }
  fs::path coda() const { return cartella.percorso() / "coda"; }
  // Looks in the queue folder itself and not in its subfolders: a file moved to "scartate" counts
  // as absent, just like a deleted one.
  bool presente(int i) const { return fs::exists(coda() / nomi[static_cast<std::size_t>(i)]); }
  std::string registro() const { return leggi(cartella.percorso() / "lettore.log"); }
};

// The settings are taken by value, so each client gets its own and a test can alter them first. A
// refused client is reported with its message, but the test is not stopped here, because gtest's
// ASSERT macros cannot be used in a function that returns a value.
clientInvio clientPer(const Ricevitore& r, RegolazioniInvio reg = regolazioniProva()) {
  auto c = nuovoClientInvio(r.indirizzo(), kChiave, std::move(reg));
  EXPECT_TRUE(c.has_value()) << c.error().messaggio();
  return std::move(*c);
}

TEST(InvioCoda, CodaVuotaSenzaContattareIlRicevitore) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  prova::CartellaTemporanea vuota;
  auto c = clientPer(*r);
  for (bool conCartella : {false, true}) {
    // The first turn runs with no queue folder at all, the second with a queue that holds nothing
    // but an empty "scartate". Both must count as an empty queue and not as an error.
    if (conCartella) fs::create_directories(vuota.percorso() / "coda" / "scartate");
    EsitoInvio e = c.inviaCoda(testoDa(vuota.percorso()));
    EXPECT_TRUE(e.esito.has_value());
    EXPECT_EQ(e.inviate + e.giaRicevute + e.scartate + e.restano, 0);
  }
  // Counts connections, not requests: an empty queue must not even open a socket to the receiver.
  EXPECT_EQ(r->connessioni(), 0);
}

// One answer per file, in order. 201 counts as sent, 200 and 409 as already received, 400, 413 and
// 422 as refused; that makes 2 + 2 + 3 = 7. The closing 201 proves that three refusals in a row do
// not stop the pass.
TEST(InvioCoda, OgniFileSistematoSecondoLoStato) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->sequenza("/v1/letture",
              {{.stato = 201},
               {.stato = 200},
               {.stato = 409},
               {.stato = 400, .corpo = R"({"errore":"formato\nsconosciuto"})"},
               {.stato = 413},
               {.stato = 422, .corpo = R"({"errore":"campi mancanti"})"},
               {.stato = 201}});
  Coda coda(7);
  auto c = clientPer(*r);
  EsitoInvio e = c.inviaCoda(coda.dati());
  ASSERT_TRUE(e.esito.has_value()) << e.esito.error().messaggio();
  EXPECT_EQ(e.inviate, 2);
  EXPECT_EQ(e.giaRicevute, 2);
  EXPECT_EQ(e.scartate, 3);
  EXPECT_EQ(e.restano, 0);

  // Sent oldest first, byte for byte, over one connection.
  auto q = r->richieste();
  // Has to stop the test on a mismatch, since the loop uses the request index to read
  // `coda.contenuti`.
  ASSERT_EQ(q.size(), 7u);
  for (std::size_t i = 0; i < q.size(); ++i) {
    EXPECT_EQ(q[i].metodo, "POST");
    EXPECT_EQ(q[i].percorso, "/v1/letture");
    EXPECT_EQ(q[i].corpo, coda.contenuti[i]) << i;
  }
  EXPECT_EQ(r->connessioni(), 1);

  // Only the refused ones remain, set aside under their own names.
  std::vector<std::string> resta;
  // Walks into "scartate" too and keeps paths relative to the queue, so the check sees both which
  // files remain and in which folder they lie.
  for (const auto& v : fs::recursive_directory_iterator(coda.coda()))
    if (v.is_regular_file()) resta.push_back(testoDa(fs::relative(v.path(), coda.coda())));
  // Directory iteration has no defined order; sorting gives the list the age order that the names
  // carry.
  std::sort(resta.begin(), resta.end());
  EXPECT_THAT(resta, testing::ElementsAre(testoDa(fs::path("scartate") / coda.nomi[3]),
                                          testoDa(fs::path("scartate") / coda.nomi[4]),
                                          testoDa(fs::path("scartate") / coda.nomi[5])));
  EXPECT_EQ(leggi(coda.coda() / "scartate" / coda.nomi[3]), coda.contenuti[3]);
  std::string log = coda.registro();
  // The line break inside the receiver's reason has become a space, so one refusal stays one line
  // of the log.
  EXPECT_THAT(log, testing::HasSubstr(" lettura " + coda.nomi[3] +
                                      " rifiutata dal ricevitore (400 formato sconosciuto)\n"));
  // An answer without a reason still leaves the space after the status, hence "(413 )".
  EXPECT_THAT(log, testing::HasSubstr(" lettura " + coda.nomi[4] +
                                      " rifiutata dal ricevitore (413 )\n"));
  EXPECT_THAT(log, testing::HasSubstr(" lettura " + coda.nomi[5] +
                                      " rifiutata dal ricevitore (422 campi mancanti)\n"));

  // A set-aside reading is never sent again.
  EsitoInvio ancora = c.inviaCoda(coda.dati());
  EXPECT_TRUE(ancora.esito.has_value());
  // The receiver keeps counting over both passes, so the total staying at 7 means that the second
  // one sent nothing, although three files still lie below the queue folder.
  EXPECT_EQ(r->richieste().size(), 7u);
}

// Two files are settled first (201, then 409), so each case expects one sent, one already received
// and three remaining: the third file, which was not settled, plus the two after it.
TEST(InvioCoda, IlTerzoFileFermaIlPassaggio) {
  struct Caso {
    const char* nome;
    // The answer to the third upload. Of the two flags below, `chiave` and `inAttesa`, at most one
    // is set in a case; with both false the error must be of neither special type.
    RispostaFinta terza;
    std::string messaggio{};
    bool chiave = false;
    bool inAttesa = false;
  } casi[] = {
      {"202 in attesa", {.stato = 202, .corpo = R"({"codice":"QR-7K4P"})"},
       "in attesa di aggancio da Quorin Office (codice QR-7K4P): le letture restano in coda",
       false, true},
      {"202 illeggibile", {.stato = 202, .corpo = "no"},
       "in attesa di aggancio da Quorin Office (codice ): le letture restano in coda", false, true},
      {"401", {.stato = 401}, "chiave non riconosciuta dal ricevitore", true},
      {"403 senza distinzione di scadenza",
       {.stato = 403, .corpo = R"({"errore":"installazione scaduta"})"},
       "chiave disattivata: contattare Quorin Office", true},
      {"500", {.stato = 500, .corpo = R"({"errore":"guasto"})"},
       "il ricevitore ha risposto 500 guasto"},
      {"302 non seguito", {.stato = 302, .intestazioni = {{"Location", "/v1/altrove"}}},
       "il ricevitore ha risposto 302 "},
      {"silenzio", {.stato = 201, .ritardo = 2500ms},
       "ricevitore non raggiungibile: tempo scaduto"},
  };
  for (const Caso& k : casi) {
    SCOPED_TRACE(k.nome);
    // A new receiver for each case, so that the scripted answers and the request count start
    // afresh.
    auto r = Ricevitore::avvia();
    ASSERT_TRUE(r);
    r->sequenza("/v1/letture", {{.stato = 201}, {.stato = 409}, k.terza});
    // The target of the 302 case would answer 201. If the client followed the redirect, the third
    // file would pass for sent and the case would fail.
    r->risposta("/v1/altrove", {.stato = 201});
    Coda coda(5);
    auto c = clientPer(*r);
    EsitoInvio e = c.inviaCoda(coda.dati());
    ASSERT_FALSE(e.esito.has_value());
    EXPECT_EQ(e.esito.error().messaggio(), k.messaggio);
    EXPECT_EQ(e.esito.error().e<ErroreChiave>(), k.chiave);
    EXPECT_EQ(e.esito.error().e<ErroreInAttesa>(), k.inAttesa);
    EXPECT_EQ(e.inviate, 1);
    EXPECT_EQ(e.giaRicevute, 1);
    EXPECT_EQ(e.scartate, 0);
    EXPECT_EQ(e.restano, 3);
    // Settled files are gone; the third and the rest stay queued.
    EXPECT_FALSE(coda.presente(0));
    EXPECT_FALSE(coda.presente(1));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(coda.presente(i)) << i;
    // Three requests and no more: the third file is not tried again within the pass, and the last
    // two are not offered once it has stopped.
    EXPECT_EQ(r->richieste().size(), 3u);
  }
}

// For the third upload the connection closes before a single byte of the answer, so the scripted
// 201 does not reach the client. Without a status the file must stay queued, and of 4 files 2
// remain.
TEST(InvioCoda, RicevitoreCheChiudeAMetaPassaggio) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->sequenza("/v1/letture", {{.stato = 201}, {.stato = 201}, {.stato = 201, .chiudiDopo = 0}});
  Coda coda(4);
  auto c = clientPer(*r);
  EsitoInvio e = c.inviaCoda(coda.dati());
  ASSERT_FALSE(e.esito.has_value());
  EXPECT_THAT(e.esito.error().messaggio(), testing::StartsWith("ricevitore non raggiungibile: "));
  EXPECT_EQ(e.inviate, 2);
  EXPECT_EQ(e.restano, 2);
  EXPECT_FALSE(coda.presente(0));
  EXPECT_FALSE(coda.presente(1));
  EXPECT_TRUE(coda.presente(2));
  EXPECT_TRUE(coda.presente(3));
}

TEST(InvioCoda, BudgetDiTempoTraUnFileEIlSuccessivo) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  r->risposta("/v1/letture", {.stato = 201});
  Coda coda(5);
  // Each look at the clock finds two minutes gone: the deadline (start + 300 s) passes before
  // the third file.
  auto reg = regolazioniProva();
  auto inizio = std::chrono::steady_clock::now();
  auto letture = std::make_shared<std::atomic<int>>(0);
  // The first look returns the start itself and later ones 2, 4 and 6 minutes. The deadline lies
  // at 5 minutes, so the looks at 2 and 4 let two files through and the one at 6 stops the pass.
  // The counter sits behind a shared pointer because `std::function` needs a copyable callable and
  // an atomic cannot be copied; copies thus share one count.
  reg.orologio = [inizio, letture] { return inizio + std::chrono::minutes(2) * (*letture)++; };
  auto c = clientPer(*r, std::move(reg));
  EsitoInvio e = c.inviaCoda(coda.dati());
  ASSERT_FALSE(e.esito.has_value());
  EXPECT_EQ(e.esito.error().messaggio(),
            "tempo d'invio esaurito, si riprende alla prossima lettura");
  EXPECT_EQ(e.inviate, 2);
  EXPECT_EQ(e.restano, 3);
  EXPECT_EQ(r->richieste().size(), 2u);
  EXPECT_TRUE(coda.presente(2));

  // Exactly at the deadline the pass still goes on: only "after" stops it.
  Coda altra(2);
  auto reg2 = regolazioniProva();
  auto letture2 = std::make_shared<std::atomic<int>>(0);
  // The first look fixes the deadline at 300 s, and every later one lands exactly on it, so a
  // comparison with "at or after" would stop this pass with nothing sent.
  reg2.orologio = [inizio, letture2] {
    int n = (*letture2)++;
    return inizio + (n == 0 ? std::chrono::seconds(0) : std::chrono::seconds(300));
  };
  auto c2 = clientPer(*r, std::move(reg2));
  EsitoInvio e2 = c2.inviaCoda(altra.dati());
  EXPECT_TRUE(e2.esito.has_value());
  EXPECT_EQ(e2.inviate, 2);
}

}  // namespace
}  // namespace lettore
