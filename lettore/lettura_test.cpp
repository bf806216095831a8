/*
 * Checks how raw readings become what the user sees: a duration as words, an error bit string as
 * warnings, and rows of the supplies table as supplies with level, percentage, state, kind and
 * colour. No agent is involved; the supply tests build the map of OIDs and values by hand through
 * Riga and tabella, then pass it to consumabiliDa. An unset field of a Riga leaves that object out
 * of the map, as if it had not been answered.
 */
#include "lettore/lettura.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lettore {
namespace {

using namespace std::chrono_literals;

// Two units are shown and the rest is cut off, not rounded: 59 s is still 0 minutes, and 25 h 30
// min drops the minutes because from 24 h on the units are days and hours.
TEST(Durata, Testi) {
  struct Caso {
    std::chrono::nanoseconds d;
    const char* testo;
  } casi[] = {
      {0s, "0 ore 0 minuti"},
      {59s, "0 ore 0 minuti"},
      {1min, "0 ore 1 minuto"},
      {1h + 1min, "1 ora 1 minuto"},
      {2h + 5min, "2 ore 5 minuti"},
      {23h + 59min + 59s, "23 ore 59 minuti"},
      {24h, "1 giorno 0 ore"},
      {25h + 30min, "1 giorno 1 ora"},
      {49h + 30min, "2 giorni 1 ora"},
      {std::chrono::milliseconds(185448527LL * 10), "21 giorni 11 ore"},
  };
  // The last row counts in steps of 10 ms: 185448527 of them are 1854485.27 s, of which 21 days
  // take 1814400 s, and the 40085.27 s left hold 11 full hours.
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(durata(c.d), c.testo);
  }
}

// Bits count from the top of each octet: 0xA0 sets bits 0 and 2, and {0x01, 0x84} sets bits 7, 8
// and 13. Bit 15 and the whole third octet have no text and are passed over.
TEST(Avvisi, BitInOrdine) {
  struct Caso {
    const char* nome;
    std::vector<std::uint8_t> ottetti;
    std::vector<std::string> testi;
  } casi[] = {
      {"inceppamento", {0x04}, {"inceppamento"}},
      {"due bit", {0xA0}, {"carta in esaurimento", "toner in esaurimento"}},
      {"solo il bit 15", {0x00, 0x01}, {}},
      {"vuoto", {}, {}},
      {"secondo ottetto", {0x01, 0x84}, {"assistenza richiesta", "cassetto mancante",
                                         "cassetto vuoto"}},
      {"tutti i bit", {0xFF, 0xFF, 0xFF}, {"carta in esaurimento", "carta esaurita",
                                           "toner in esaurimento", "toner esaurito",
                                           "sportello aperto", "inceppamento", "fuori linea",
                                           "assistenza richiesta", "cassetto mancante",
                                           "vassoio di uscita mancante", "consumabile mancante",
                                           "vassoio di uscita quasi pieno",
                                           "vassoio di uscita pieno", "cassetto vuoto",
                                           "manutenzione scaduta"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(avvisi(c.ottetti), c.testi);
  }
}

// One supply row of the supplies table.
struct Riga {
  const char* indice;
  std::optional<Valore> descrizione, tipo, colorante, massimo, livello;
};

// The column number comes before the row index in an OID, so one row is spread over five keys that
// share their ending.
Mappa tabella(std::initializer_list<Riga> righe) {
  Mappa m;
  const std::string t = "1.3.6.1.2.1.43.11.1.1.";
  for (const Riga& r : righe) {
    if (r.descrizione) m[t + "6." + r.indice] = *r.descrizione;
    if (r.tipo) m[t + "5." + r.indice] = *r.tipo;
    if (r.colorante) m[t + "3." + r.indice] = *r.colorante;
    if (r.massimo) m[t + "8." + r.indice] = *r.massimo;
    if (r.livello) m[t + "9." + r.indice] = *r.livello;
  }
  return m;
}

// The state follows the percentage, not the raw level: 5 of 1000 comes to 0 percent and counts as
// empty, 10 percent is still low and 11 is fine. A level of 0 means empty even without a maximum.
// Negative levels are kept as read but give no percentage.
TEST(Consumabili, LivelloPercentualeEStato) {
  using I = std::int64_t;
  using O = std::optional<I>;
  struct Caso {
    const char* nome;
    std::optional<Valore> massimo, livello;
    O attesoLivello, attesoMassimo, percentuale;
    const char* stato;
  } casi[] = {
      {"40 di 100", I{100}, I{40}, 40, 100, 40, "ok"},
      {"10 di 100", I{100}, I{10}, 10, 100, 10, "in esaurimento"},
      {"11 di 100", I{100}, I{11}, 11, 100, 11, "ok"},
      {"1 di 100", I{100}, I{1}, 1, 100, 1, "in esaurimento"},
      {"5 di 1000, arrotondato a 0", I{1000}, I{5}, 5, 1000, 0, "esaurito"},
      {"0 di 100", I{100}, I{0}, 0, 100, 0, "esaurito"},
      {"0 senza massimo", I{-2}, I{0}, 0, {}, {}, "esaurito"},
      {"150 di 100", I{100}, I{150}, 150, 100, 150, "ok"},
      {"-3 qualcosa resta", I{100}, I{-3}, -3, 100, {}, "presente"},
      {"-2 sconosciuto", I{-2}, I{-2}, -2, {}, {}, "sconosciuto"},
      {"-1 altro", I{100}, I{-1}, -1, 100, {}, "sconosciuto"},
      {"nessun livello", I{100}, {}, {}, 100, {}, "sconosciuto"},
      {"livello positivo senza massimo", {}, I{70}, 70, {}, {}, "sconosciuto"},
      {"livello come testo", I{100}, std::string("40"), {}, 100, {}, "sconosciuto"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = consumabiliDa(tabella({{"1.1", std::string("Toner"), I{3}, {}, c.massimo,
                                     c.livello}}),
                           {});
    // The checks below read r[0], so an empty result has to end the test here.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Livello, c.attesoLivello);
    EXPECT_EQ(r[0].Massimo, c.attesoMassimo);
    EXPECT_EQ(r[0].Percentuale, c.percentuale);
    EXPECT_EQ(r[0].Stato, c.stato);
  }
}

// Rows come back by numeric index, so 1.10 is last; sorting the indexes as text would put it
// before 1.2. An empty description is still listed, an absent one is not.
TEST(Consumabili, TipoEColoreDaColoranteODescrizione) {
  using I = std::int64_t;
  // The last arc is the colorant number a supply row refers to: row 1.2 names colorant 3, finds
  // "Cyan" and becomes "ciano". Rows with number 0 or 7 find nothing here and fall back to their
  // description.
  const Mappa coloranti = {
      {"1.3.6.1.2.1.43.12.1.1.4.1.1", std::string("black")},
      {"1.3.6.1.2.1.43.12.1.1.4.1.3", std::string("Cyan")},
      {"1.3.6.1.2.1.43.12.1.1.4.1.4", std::string("Light Magenta")},
  };
  auto r = consumabiliDa(
      tabella({
          {"1.10", std::string("Black and Yellow Toner"), I{12}, {}, {}, {}},
          {"1.2", std::string("Toner X"), I{3}, I{3}, {}, {}},
          {"1.9", std::string("Waste Toner Box"), I{4}, I{0}, {}, {}},
          {"1.3", std::string("Toner Y"), I{21}, I{4}, {}, {}},
          {"1.4", std::string("Toner nero"), I{3}, I{7}, {}, {}},  // no such colorant
          {"1.5", {}, I{3}, I{1}, I{100}, I{50}},                  // no description: not listed
          {"1.1", std::string(""), {}, {}, {}, {}},
      }),
      coloranti);
  struct Atteso {
    const char* descrizione;
    const char* tipo;
    const char* colore;
  } attesi[] = {
      {"", "sconosciuto", ""},
      {"Toner X", "toner", "ciano"},
      {"Toner Y", "cinghia di trasferimento", "light magenta"},
      {"Toner nero", "toner", "nero"},
      {"Waste Toner Box", "toner di scarto", ""},
      {"Black and Yellow Toner", "sconosciuto", "nero"},
  };
  // Equal sizes are required before the loop uses one index for both lists.
  ASSERT_EQ(r.size(), std::size(attesi));
  for (std::size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(attesi[i].descrizione);
    EXPECT_EQ(r[i].Descrizione, attesi[i].descrizione);
    EXPECT_EQ(r[i].Tipo, attesi[i].tipo);
    EXPECT_EQ(r[i].Colore, attesi[i].colore);
  }
}

}  // namespace
}  // namespace lettore
