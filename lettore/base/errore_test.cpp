/*
 * Checks what callers of the error type rely on: the exact text after wrapping, the cause kept
 * below it, kinds found at depth, and identity that follows copies and not wording.
 */
#include "lettore/base/errore.h"

#include <gtest/gtest.h>

namespace lettore {
namespace {

TEST(Errore, MessaggioSemplice) {
  Errore e("qualcosa non va");
  EXPECT_EQ(e.messaggio(), "qualcosa non va");
  EXPECT_EQ(e.causa(), nullptr);
  EXPECT_FALSE(e.e<ErroreChiave>());
  EXPECT_FALSE(e.e<ErroreInAttesa>());
}

TEST(Errore, AvvolgiStampaLaCausaELaConserva) {
  Errore interno("file o cartella inesistente");
  Errore e = Errore::avvolgi("/dati/lettore.json non è leggibile: %w", interno);
  EXPECT_EQ(e.messaggio(), "/dati/lettore.json non è leggibile: file o cartella inesistente");
  ASSERT_NE(e.causa(), nullptr);
  // The wrapper stores a copy of `interno`, and copies share one node, so identity holds across
  // the wrapping.
  EXPECT_TRUE(e.causa()->stesso(interno));
  EXPECT_EQ(Errore::avvolgi("100%% fatto, %w", interno).messaggio(),
            "100% fatto, file o cartella inesistente");
}

TEST(Errore, TipiRiconosciutiAttraversoGliAvvolgimenti) {
  Errore chiave = Errore::chiave("chiave non riconosciuta dal ricevitore");
  EXPECT_EQ(chiave.messaggio(), "chiave non riconosciuta dal ricevitore");
  // Two wrappers without a kind of their own lie above the key error, so the search must pass both
  // before it finds a match.
  Errore profondo = Errore::avvolgi("invio: %w", Errore::avvolgi("coda d'invio: %w", chiave));
  ASSERT_TRUE(profondo.e<ErroreChiave>());
  EXPECT_EQ(profondo.come<ErroreChiave>()->Messaggio, "chiave non riconosciuta dal ricevitore");
  EXPECT_FALSE(profondo.e<ErroreInAttesa>());

  Errore attesa = Errore::inAttesa("K7Q2-M4");
  EXPECT_EQ(attesa.messaggio(),
            "in attesa di aggancio da Quorin Office (codice K7Q2-M4): le letture restano in coda");
  Errore avvolto = Errore::avvolgi("invio: %w", attesa);
  ASSERT_TRUE(avvolto.e<ErroreInAttesa>());
  EXPECT_EQ(avvolto.come<ErroreInAttesa>()->Codice, "K7Q2-M4");
}

TEST(Errore, IdentitaSopravviveAlleCopie) {
  Errore sentinella("massimo raggiunto");
  Errore copia = sentinella;
  // The error is copied once more on its way into the result, and must still point to the node of
  // `sentinella`.
  Risultato<int> r = fallimento(copia);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().stesso(sentinella));
  // Equal text but a node of its own: comparing messages instead of nodes would fail here.
  EXPECT_FALSE(Errore("massimo raggiunto").stesso(sentinella));
}

}  // namespace
}  // namespace lettore
