// The send run: its one activity-log line for every kind of outcome, over a real queue and the
// test receiver.
#include "lettore/comandi/invio_letture.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/invio/coda.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/registro_prova.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace invio_letture_test {

namespace fs = std::filesystem;
using prova::Ricevitore;
using prova::RispostaFinta;
using prova::vociDelRegistro;

// Drives the send run against a local test receiver and a temporary data folder, then checks it
// from three sides: the counts it returns, the files still in the queue folder and the lines of
// the activity log. The builder of the log line is first tested alone, on outcomes put together by
// hand. The receiver's answers have to be set before `invia` is called, because the whole upload
// happens inside that call.
const std::string kChiave = "qr_" + std::string(40, 'K');

// Without an error `e.esito` keeps its default, which counts as success. The four counts share one
// type, so swapping two of them still compiles.
EsitoInvio esito(std::int64_t inviate, std::int64_t gia, std::int64_t scartate,
                 std::int64_t restano, std::optional<Errore> errore = std::nullopt) {
  EsitoInvio e;
  e.inviate = inviate;
  e.giaRicevute = gia;
  e.scartate = scartate;
  e.restano = restano;
  if (errore) e.esito = fallimento(*errore);
  return e;
}

TEST(InvioLetture, RigaDelRegistro) {
  const Errore rete("ricevitore non raggiungibile: connessione rifiutata");
  struct Caso {
    const char* nome;
    EsitoInvio esito;
    std::optional<std::string> riga;
  };
  // An error gets a line even when the counts add up to zero. The waiting outcome is recognised
  // first and drops the counts: with 2 sent and 7 left, only the 7 appears. The last case shows
  // that the waiting error is also found inside a wrapping one.
  const Caso casi[] = {
      {"niente da fare", esito(0, 0, 0, 0), std::nullopt},
      {"tutto inviato", esito(3, 1, 2, 0), "invio: 3 inviate, 1 già ricevute, 2 scartate"},
      {"tutto già ricevuto", esito(0, 4, 0, 0), "invio: 0 inviate, 4 già ricevute, 0 scartate"},
      {"ricevitore caduto", esito(3, 0, 0, 5, rete),
       "invio: 3 inviate, 0 già ricevute, 0 scartate; 5 restano in coda: ricevitore non "
       "raggiungibile: connessione rifiutata"},
      {"errore al primo file", esito(0, 0, 0, 2, Errore::chiave("chiave non riconosciuta")),
       "invio: 0 inviate, 0 già ricevute, 0 scartate; 2 restano in coda: chiave non riconosciuta"},
      {"in attesa", esito(2, 0, 0, 7, Errore::inAttesa("QR-7K4P")),
       "in attesa di aggancio (codice QR-7K4P): 7 letture in coda"},
      {"in attesa, avvolto",
       esito(0, 0, 0, 1, Errore::avvolgi("x: %w", Errore::inAttesa("AB"))),
       "in attesa di aggancio (codice AB): 1 letture in coda"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(rigaRegistroInvio(c.esito), c.riga);
  }
}

// A data folder with `n` queued readings whose bodies say which one they are.
struct Dati {
  prova::CartellaTemporanea cartella;
  std::vector<std::string> nomi;
  explicit Dati(int n) {
    fs::create_directories(cartella.percorso() / "coda");
    for (int i = 0; i < n; ++i) {
      // The single digit keeps the names in queue order: i = 0 gives 20250301T, i = 7 gives
      // 20250308T. Keep `n` at 9 or below, since i = 9 would give 202503010T, which sorts before
      // 20250301T.
      nomi.push_back("2025030" + std::to_string(i + 1) + "T071530Z_id" + std::to_string(i) +
                     ".json.gz");
      // The temporary stream closes at the end of the statement, so the file is complete before a
      // send run reads it. The body is plain text in spite of the ".json.gz" name.
      std::ofstream(cartella.percorso() / "coda" / nomi.back(), std::ios::binary)
          << "lettura " << i;
    }
  }
  std::string percorso() const { return testoDa(cartella.percorso()); }
  // Counts with the same listing the send run uses, so the lock file in the folder does not add to
  // it.
  std::size_t inCoda() const { return elencoCoda(testoDa(cartella.percorso() / "coda")).size(); }
};

Configurazione configurazione(const std::string& indirizzo, const std::string& chiave = kChiave) {
  Configurazione c;
  c.Invio.Indirizzo = indirizzo;
  c.Invio.Chiave = chiave;
  return c;
}

TEST(InvioLetture, IlRicevitoreSmetteDiRispondereAMeta) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  // Three uploads are accepted and the fourth answer is cut off, so its 201 must not count. Of 8
  // readings 5 remain, and the boundary falls between `nomi[2]`, gone, and `nomi[3]`, kept. A
  // failed pass is not repeated, hence the single log line.
  r->sequenza("/v1/letture", {{.stato = 201},
                              {.stato = 201},
                              {.stato = 201},
                              {.stato = 201, .chiudiDopo = std::size_t{0}}});
  Dati d(8);
  EsitoInvio e = invia(d.percorso(), configurazione(r->indirizzo()));
  ASSERT_FALSE(e.esito);
  EXPECT_EQ(e.inviate, 3);
  EXPECT_EQ(e.restano, 5);
  EXPECT_EQ(d.inCoda(), 5u);
  EXPECT_FALSE(fs::exists(d.cartella.percorso() / "coda" / d.nomi[2]));
  EXPECT_TRUE(fs::exists(d.cartella.percorso() / "coda" / d.nomi[3]));
  const std::vector<std::string> registro = vociDelRegistro(d.cartella.percorso());
  ASSERT_EQ(registro.size(), 1u);
  const std::string inizio =
      "invio: 3 inviate, 0 già ricevute, 0 scartate; 5 restano in coda: ricevitore non "
      "raggiungibile: ";
  // `rfind` from position 0 is a prefix test. What follows is the network cause, whose wording is
  // left open; only its presence is checked.
  EXPECT_EQ(registro[0].rfind(inizio, 0), 0u) << registro[0];
  EXPECT_GT(registro[0].size(), inizio.size()) << "the network cause is named";
}

TEST(InvioLetture, EsitiDelPassaggio) {
  struct Caso {
    const char* nome;
    int file;
    std::vector<RispostaFinta> risposte;
    std::vector<std::string> registro;
    std::size_t restano;
  };
  // One scripted answer serves several uploads: the single 409 settles all three files. With no
  // files the `coda` folder still exists, so the run goes through an upload pass instead of
  // returning early, yet it logs nothing and opens no connection.
  const Caso casi[] = {
      {"coda vuota", 0, {{.stato = 201}}, {}, 0},
      {"tutto già ricevuto", 3, {{.stato = 409}}, {"invio: 0 inviate, 3 già ricevute, 0 scartate"},
       0},
      {"in attesa al primo file", 4, {{.stato = 202, .corpo = R"({"codice":"QR-7K4P"})"}},
       {"in attesa di aggancio (codice QR-7K4P): 4 letture in coda"}, 4},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = Ricevitore::avvia();
    ASSERT_TRUE(r);
    r->sequenza("/v1/letture", c.risposte);
    Dati d(c.file);
    EsitoInvio e = invia(d.percorso(), configurazione(r->indirizzo()));
    EXPECT_EQ(e.restano, static_cast<std::int64_t>(c.restano));
    EXPECT_EQ(d.inCoda(), c.restano);
    EXPECT_EQ(vociDelRegistro(d.cartella.percorso()), c.registro);
    if (c.file == 0) {
      EXPECT_EQ(r->connessioni(), 0);
    }
  }
}

// The client is refused before the queue is looked at, so all counts are zero, `restano` included,
// although both files are still there. The second case uses the receiver's own address, so that
// only the key can be at fault.
TEST(InvioLetture, ConfigurazioneNonValidaNonSpedisceNulla) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  struct Caso {
    std::string indirizzo;
    std::string chiave;
    std::string messaggio;
  };
  const Caso casi[] = {
      {"http://192.168.1.5", kChiave, "l'indirizzo del ricevitore deve essere https://"},
      {r->indirizzo(), "qr_corta", "chiave non valida: deve iniziare con qr_ ed essere quella "
                                   "fornita da Quorin"},
      {"", kChiave, "indirizzo del ricevitore non valido: \"\""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.indirizzo + " " + c.chiave);
    Dati d(2);
    EsitoInvio e = invia(d.percorso(), configurazione(c.indirizzo, c.chiave));
    ASSERT_FALSE(e.esito);
    EXPECT_EQ(e.esito.error().messaggio(), c.messaggio);
    EXPECT_EQ(e.inviate + e.giaRicevute + e.scartate + e.restano, 0);
    EXPECT_EQ(vociDelRegistro(d.cartella.percorso()),
              std::vector<std::string>{"invio: " + c.messaggio});
    EXPECT_EQ(d.inCoda(), 2u);
  }
  EXPECT_EQ(r->connessioni(), 0);
}


// Readings that another run queued while this one was sending (that run found the lock taken and
// left them here) go out before the lock is let go; the lock file itself is never taken for a
// reading, by the listing or by the pruning.
TEST(InvioLetture, SpedisceAncheLeLettureAccodateNelFrattempo) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  Dati d(3);
  int richieste = 0;
  r->gestore([&](const prova::RichiestaRicevuta&) {
    // True on the second request, in the middle of the first pass. The new reading adds to the 3
    // queued ones, and since the counts of all passes are summed, the result is 4 sent and one log
    // line. The check inside must be an EXPECT: an ASSERT returns without a value and would not
    // compile in a lambda that returns an answer.
    if (richieste++ == 1) {
      Lettura l;
      l.Formato = 1;
      l.IDLettura = "arrivata";
      // 2025-03-04 07:15:30 UTC, one day after the last of the three queued names.
      l.Inizio = Tempo(std::chrono::seconds(1741072530));
      l.Fine = l.Inizio;
      EXPECT_TRUE(accoda(d.percorso(), l));
    }
    return RispostaFinta{.stato = 201};
  });
  EsitoInvio e = invia(d.percorso(), configurazione(r->indirizzo()));
  ASSERT_TRUE(e.esito) << e.esito.error().messaggio();
  EXPECT_FALSE(e.inCorsoAltrove);
  EXPECT_EQ(e.inviate, 4);
  EXPECT_EQ(d.inCoda(), 0u);
  EXPECT_EQ(vociDelRegistro(d.cartella.percorso()),
            std::vector<std::string>{"invio: 4 inviate, 0 già ricevute, 0 scartate"});

  const fs::path blocco = d.cartella.percorso() / "coda" / std::string(kBloccoInvio);
  EXPECT_TRUE(fs::exists(blocco));
  // The queue is empty here, so 2001 files are exactly one over the 2000 that pruning leaves. The
  // lock file must neither count towards the limit nor be removed.
  for (int i = 0; i < 2001; ++i)
    std::ofstream(d.cartella.percorso() / "coda" / ("2025" + std::to_string(100000 + i) + ".json.gz"))
        << "x";
  EXPECT_TRUE(potaCoda(testoDa(d.cartella.percorso() / "coda")));
  EXPECT_EQ(d.inCoda(), 2000u);
  EXPECT_TRUE(fs::exists(blocco));
}

}  // namespace
}  // namespace lettore
