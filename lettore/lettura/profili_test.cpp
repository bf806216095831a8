/*
 * Pins down the lookup tables and the text rules built on them, without a device or a network.
 * Most tests run a table of cases through one function, with rows chosen at the edges: ties, gaps
 * between codes, odd blanks and near matches. The table sizes are checked as well, so a row added
 * or lost shows up even when no sample touches it.
 */
#include "lettore/lettura/profili.h"

#include <gtest/gtest.h>

namespace lettore {
namespace {

// The rows fix the order of the decision. A number with a vendor entry wins over the description
// (1602 with "Ricoh Aficio" is Canon), a name found in the description wins over a number known
// only to marche() (11 with "like a Canon device" is Canon), and such a number decides last,
// giving a brand without an entry.
TEST(Profili, MarcaDa) {
  struct Caso {
    const char* nome;
    const char* oggetto;
    const char* descrizione;
    const char* marca;
    const char* voce;  // marca of the vendor entry, or nullptr for none
  } casi[] = {
      {"numero di un produttore", "1.3.6.1.4.1.1602.1.2.3", "qualsiasi", "Canon", "Canon"},
      {"numero solo in marche", "1.3.6.1.4.1.11.2.3.9.1", "HP LaserJet M404", "HP", nullptr},
      {"nome batte numero solo in marche", "1.3.6.1.4.1.11.2.3.9.1", "like a Canon device",
       "Canon", "Canon"},
      {"numero batte nome", "1.3.6.1.4.1.1602.1", "Ricoh Aficio", "Canon", "Canon"},
      {"senza oggetto, per nome", "", "KYOCERA ECOSYS M2540dn", "Kyocera", "Kyocera"},
      {"ordine della tabella", "1.3.6.1.4.1.99999.1", "Canon and Toshiba", "Toshiba", "Toshiba"},
      {"numero senza componenti dopo", "1.3.6.1.4.1.1129", "", "Toshiba", "Toshiba"},
      {"nessuno", "1.3.6.1.4.1.99999.1.1", "Generic printer", "", nullptr},
      {"konica minolta con un blank", "", "KONICA MINOLTA bizhub C250i", "Konica Minolta",
       "Konica Minolta"},
      {"konica e minolta separate", "", "Konica  Minolta", "", nullptr},
      {"prefisso di un numero più lungo", "1.3.6.1.4.1.16020.1", "", "", nullptr},
      {"fuori dall'arco enterprises", "1.3.6.1.2.1.1602", "", "", nullptr},
      {"OKI per numero", "1.3.6.1.4.1.2001.1.1.1.1", "C332", "OKI", nullptr},
      {"Konica Minolta per numero", "1.3.6.1.4.1.18334.1.2", "", "Konica Minolta",
       "Konica Minolta"},
  };
  for (const Caso& c : casi) {
    // A failed EXPECT does not stop the loop, so the trace tells which row it belongs to.
    SCOPED_TRACE(c.nome);
    auto [marca, voce] = marcaDa(c.oggetto, c.descrizione);
    EXPECT_EQ(marca, c.marca);
    if (c.voce == nullptr) {
      EXPECT_EQ(voce, nullptr);
    } else {
      // Stops the test here on a null entry, because the next check reads through the pointer.
      ASSERT_NE(voce, nullptr);
      EXPECT_EQ(voce->marca, c.voce);
    }
    // Compares addresses: both functions must point at the same table entry, not at equal copies.
    EXPECT_EQ(profiloDi(c.oggetto, c.descrizione), voce);
  }
}

TEST(Profili, TabelleDeiProduttori) {
  // Every vendor entry is known to marche() under the same number, and has one private subtree
  // under its own enterprise arc.
  ASSERT_EQ(produttori().size(), 9u);
  EXPECT_EQ(marche().size(), 13u);
  for (const produttore& p : produttori()) {
    SCOPED_TRACE(p.marca);
    auto it = marche().find(p.enterprise);
    ASSERT_NE(it, marche().end());
    EXPECT_EQ(it->second, p.marca);
    ASSERT_EQ(p.radici.size(), 1u);
    // The closing dot matters: without it a root under 16020 would pass for enterprise 1602.
    EXPECT_TRUE(p.radici[0].starts_with("1.3.6.1.4.1." + p.enterprise + "."));
  }
  const produttore& toshiba = produttori().front();
  // The sizes are asserted first because the lines below index into the list. The first entry
  // takes bn from one object and colore from two.
  ASSERT_EQ(toshiba.contatori.size(), 2u);
  EXPECT_EQ(toshiba.contatori[0].nome, "bn");
  EXPECT_EQ(toshiba.contatori[0].oid.size(), 1u);
  EXPECT_EQ(toshiba.contatori[1].nome, "colore");
  EXPECT_EQ(toshiba.contatori[1].oid.size(), 2u);
}

// The text is trimmed before the first ";" is sought, and a ";" in first place cuts nothing: "
// ;Canon ; x " keeps both of its semicolons, while "A;B;C" becomes "A".
TEST(Profili, PulisciModello) {
  struct Caso {
    const char* dentro;
    const char* fuori;
  } casi[] = {
      {"  Canon iR-ADV C5535; 1.0  ", "Canon iR-ADV C5535"},
      {"Canon iR-ADV C5535;V1.2", "Canon iR-ADV C5535"},
      {";Canon", ";Canon"},
      {"  ;Canon ; x ", ";Canon ; x"},
      {"", ""},
      {"HP LaserJet 500 color M551", "HP LaserJet 500 color M551"},
      {"A;B;C", "A"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.dentro);
    EXPECT_EQ(pulisciModello(c.dentro), c.fuori);
  }
}

// Codes absent from a table, such as 0 and 6 for the device statuses, must give an empty word and
// not an error.
TEST(Profili, ParoleDeiCodici) {
  struct Caso {
    const std::map<std::int64_t, std::string>* tabella;
    std::int64_t codice;
    const char* parola;
  } casi[] = {
      {&statiDispositivo(), 2, "in funzione"}, {&statiDispositivo(), 5, "ferma"},
      {&statiDispositivo(), 0, ""},             {&statiDispositivo(), 6, ""},
      {&statiStampante(), 3, "pronta"},         {&statiStampante(), 5, "in riscaldamento"},
      {&statiStampante(), 6, ""},               {&unitaContatore(), 7, "impressioni"},
      {&unitaContatore(), 3, "decimillesimi di pollice"},
      {&unitaContatore(), 10, ""},              {&unitaContatore(), 99, ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.codice);
    EXPECT_EQ(parolaDi(*c.tabella, c.codice), c.parola);
  }
  EXPECT_EQ(tipiConsumabile().size(), 19u);
  EXPECT_EQ(testiAvvisi().size(), 15u);
}

// Codes 12 and 16 are gaps between known kinds, while -1 and 35 lie outside them; both sorts fall
// back to the same word.
TEST(Profili, TipoConsumabile) {
  struct Caso {
    std::int64_t codice;
    const char* tipo;
  } casi[] = {
      {3, "toner"},  {4, "toner di scarto"}, {9, "tamburo"},
      {12, "sconosciuto"}, {15, "fusore"}, {16, "sconosciuto"},
      {21, "cinghia di trasferimento"}, {32, "unità tamburo"}, {34, "pulitore"},
      {35, "sconosciuto"}, {-1, "sconosciuto"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.codice);
    EXPECT_EQ(tipoConsumabile(c.codice), c.tipo);
  }
}

// The whole name has to match after trimming and lower-casing: "M" is magenta but "MK" is black,
// and "Blackish" or a doubled blank inside "photo  black" finds nothing.
TEST(Profili, TraduciColore) {
  struct Caso {
    const char* nome;
    const char* parola;
  } casi[] = {
      {"", ""},
      {"   ", ""},
      {"black", "nero"},
      {" Black ", "nero"},
      {"K", "nero"},
      {"MK", "nero"},
      {"PK", "nero"},
      {"MatteBlack", "nero"},
      {"Photo Black", "nero"},
      {"photo  black", "photo  black"},
      {"Cyan", "ciano"},
      {"c", "ciano"},
      {"MAGENTA", "magenta"},
      {"M", "magenta"},
      {"Yellow", "giallo"},
      {"y", "giallo"},
      {"Light Magenta", "light magenta"},
      {"Blackish", "blackish"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(traduciColore(c.nome), c.parola);
  }
}

// Here the colour is searched for within a longer text, in English or Italian. Unlike
// traduciColore, a text without a known colour gives an empty string instead of its own
// lower-cased form.
TEST(Profili, ColoreDaDescrizione) {
  struct Caso {
    const char* descrizione;
    const char* parola;
  } casi[] = {
      {"Black and Yellow Toner", "nero"},
      {"Yellow and Black Toner", "nero"},  // list order, not position in the text
      {"TONER CIANO", "ciano"},
      {"Toner Nero", "nero"},
      {"Cartuccia giallo", "giallo"},
      {"Magenta Cartridge HP CF403A", "magenta"},
      {"Waste Toner Box", ""},
      {"", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.descrizione);
    EXPECT_EQ(coloreDaDescrizione(c.descrizione), c.parola);
  }
}

}  // namespace
}  // namespace lettore
