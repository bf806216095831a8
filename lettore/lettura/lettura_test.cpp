/*
 * Checks the reading of one printer at two levels: functions fed with hand-built values, and whole
 * reads over SNMP from an agent on 127.0.0.1. In the second group a map from object identifier to
 * value is given to the agent, a session is opened on its port, and leggiStampante builds the
 * Stampante that the assertions examine, in most tests after a probe by eStampante. The agent must
 * be running before the session is opened, because its port is asked of the running agent. No
 * agent is shared between tests, so they can run in any order.
 */
#include "lettore/lettura/lettura.h"

#include <gtest/gtest.h>

#include <limits>

#include <chrono>

#include "lettore/prova/agente_finto.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;

// Below 24 hours the text gives hours and minutes, from 24 hours on days and hours. Smaller units
// are cut off, not rounded: 59 s gives 0 minutes, and 25 h 30 min gives 1 day 1 hour. A count of 1
// takes the singular, 0 the plural. The last case is 1,854,485,270 ms, which is 21 days and 40,085
// s, so 21 days 11 hours.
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
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(durata(c.d), c.testo);
  }
}

// Bits are counted from the top bit of the first octet: 0x04 is bit 5, 0xA0 is bits 0 and 2, and
// the pair 0x01, 0x84 sets bits 7, 8 and 13. The texts are expected in bit order, the same order
// as in testiAvvisi. Bit 15 and the whole third octet have no text and add nothing. A short or
// empty list is valid input.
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
  // The index is the part of the object identifier after the column, such as "1.10". An empty
  // optional stands for an object the device does not give, which is a different case from an
  // empty text.
  const char* indice;
  std::optional<Valore> descrizione, tipo, colorante, massimo, livello;
};

// Builds the flat map that consumabiliDa takes, with one key per cell made of table prefix, column
// number and row index. The description of row 1.2 gets the key 1.3.6.1.2.1.43.11.1.1.6.1.2. An
// empty cell gets no key at all.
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

// Negative levels are codes, not amounts: -3 gives "presente", -2 and -1 give "sconosciuto", and
// none of them has a percentage. Otherwise the percentage decides: 0 is "esaurito", 1 and 10 are
// "in esaurimento", 11 and even 150 are "ok". A level of 0 is "esaurito" without a maximum too,
// but 70 without a maximum stays "sconosciuto". A maximum of -2 counts as not given.
TEST(Consumabili, LivelloPercentualeEStato) {
  using I = std::int64_t;
  using O = std::optional<I>;
  struct Caso {
    const char* nome;
    // The inputs are Valore and not plain numbers so that a case can put a text where a number is
    // due. The level "40" given as text counts as missing.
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
      // A level times 100 beyond 64 bits: the percentage is still exact.
      {"livello enorme", I{1'000'000'000'000'000}, I{100'000'000'000'000'000},
       100'000'000'000'000'000, 1'000'000'000'000'000, 10000, "ok"},
      // A percentage that no 64-bit integer holds is left out.
      {"percentuale oltre 64 bit", I{1}, std::numeric_limits<I>::max(),
       std::numeric_limits<I>::max(), 1, {}, "sconosciuto"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // The row needs a description, because a row without one is not listed and the size check
    // would fail. The second argument is the colorant map, left empty since colour plays no part
    // here.
    auto r = consumabiliDa(tabella({{"1.1", std::string("Toner"), I{3}, {}, c.massimo,
                                     c.livello}}),
                           {});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Livello, c.attesoLivello);
    EXPECT_EQ(r[0].Massimo, c.attesoMassimo);
    EXPECT_EQ(r[0].Percentuale, c.percentuale);
    EXPECT_EQ(r[0].Stato, c.stato);
  }
}

// The colorant that a row points to gives the colour; the description is used when there is no
// such colorant. Colorant 3 reads "Cyan" and becomes "ciano". Colorant 4 reads "Light Magenta",
// which has no translation, and is only put in lower case. Type code 12 is not in tipiConsumabile,
// so it gives "sconosciuto", as a missing type does.
TEST(Consumabili, TipoEColoreDaColoranteODescrizione) {
  using I = std::int64_t;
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
  // The rows are expected in numeric index order, not in input order: 1.10 comes after 1.9, where
  // a comparison as text would put it right after 1.1. Row 1.5 is absent, while row 1.1 is listed
  // although its description is empty.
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
  // A mismatch has to stop the test here, because the loop uses positions of r to index attesi.
  ASSERT_EQ(r.size(), std::size(attesi));
  for (std::size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(attesi[i].descrizione);
    EXPECT_EQ(r[i].Descrizione, attesi[i].descrizione);
    EXPECT_EQ(r[i].Tipo, attesi[i].tipo);
    EXPECT_EQ(r[i].Colore, attesi[i].colore);
  }
}


using prova::AgenteFinto;

// A small laser: system group, one marker, one colorant.
AgenteFinto::Valori laserCanon() {
  // The page counter is what lets the probe recognise a printer. The uptime of 360000 is in
  // hundredths of a second, so it is one hour. Tests that need other values add or replace keys in
  // their own copy.
  return {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("Canon LBP9999 /P")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.1602.4.2")},
      {"1.3.6.1.2.1.1.3.0", prova::timeTicks(360000)},
      {"1.3.6.1.2.1.1.5.0", prova::ottetti("CANON-1")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(5000)},
      {"1.3.6.1.2.1.43.12.1.1.4.1.1", prova::ottetti("black")},
  };
}

TEST(LetturaFinta, ProbaDiUnaStampanteConContatore) {
  auto agente = AgenteFinto::avvia(laserCanon());
  ASSERT_NE(agente, nullptr);
  auto s = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 500ms, 0);
  ASSERT_TRUE(s.has_value());
  auto [sistema, stampante] = eStampante(*s);
  ASSERT_TRUE(sistema.has_value());
  EXPECT_TRUE(stampante);
  // The two entries are the description and the object identifier. The agent serves the name and
  // the uptime as well, but the probe does not return them.
  EXPECT_EQ(sistema->size(), 2u);
  // One Get and one walk: the serial number and the device types are not asked for.
  EXPECT_EQ(agente->richieste().size(), 2u);
}

// An empty first result covers both silence and an answer with neither system object. The second
// block does serve a page counter, and the device is still not reported as a printer, so the
// counter alone is not enough.
TEST(LetturaFinta, ProbaSenzaRispostaOSenzaValori) {
  {
    AgenteFinto::Comportamento muto;
    muto.silenzioso = true;
    auto agente = AgenteFinto::avvia(laserCanon(), muto);
    ASSERT_NE(agente, nullptr);
    auto s = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 50ms, 0);
    ASSERT_TRUE(s.has_value());
    auto [sistema, stampante] = eStampante(*s);
    EXPECT_FALSE(sistema.has_value());
    EXPECT_FALSE(stampante);
  }
  {
    // Answers, but with noSuchObject for both system objects.
    auto agente = AgenteFinto::avvia({{"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(1)}});
    ASSERT_NE(agente, nullptr);
    auto s = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 200ms, 0);
    ASSERT_TRUE(s.has_value());
    auto [sistema, stampante] = eStampante(*s);
    EXPECT_FALSE(sistema.has_value());
    EXPECT_FALSE(stampante);
  }
  {
    // A computer that lists a printer among its devices.
    auto agente = AgenteFinto::avvia({
        {"1.3.6.1.2.1.1.1.0", prova::ottetti("Workstation")},
        {"1.3.6.1.2.1.25.3.2.1.2.1", prova::oid("1.3.6.1.2.1.25.3.1.3")},
        {"1.3.6.1.2.1.25.3.2.1.2.7", prova::oid("1.3.6.1.2.1.25.3.1.5")},
    });
    ASSERT_NE(agente, nullptr);
    auto s = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 200ms, 0);
    ASSERT_TRUE(s.has_value());
    auto [sistema, stampante] = eStampante(*s);
    ASSERT_TRUE(sistema.has_value());
    // One of the two system objects is enough for the probe to count as answered.
    EXPECT_EQ(sistema->size(), 1u);
    // This agent has no page counter, so the result rests on the device types. The printer type is
    // in the second entry, so a first entry of another type must not end the search.
    EXPECT_TRUE(stampante);
  }
}

TEST(LetturaFinta, StampanteCheSmetteDiRispondereDopoLaProba) {
  AgenteFinto::Comportamento c;
  c.rispondiPrime = 2;  // the probe's Get and its one walk
  auto agente = AgenteFinto::avvia(laserCanon(), c);
  ASSERT_NE(agente, nullptr);
  auto s = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 30ms, 2);
  ASSERT_TRUE(s.has_value());
  // The probe uses up both answers, and from here on each request runs into the timeout. If the
  // number of requests in the probe changes, rispondiPrime has to change with it.
  auto [sistema, stampante] = eStampante(*s);
  ASSERT_TRUE(sistema.has_value());
  ASSERT_TRUE(stampante);
  // A part that fails adds its line to Errori and the read goes on with the next one, so the list
  // below also fixes the order of the parts. The last argument asks for raw data, which is why
  // "dati del produttore" is among the failures.
  const Stampante st = leggiStampante(*s, "127.0.0.1", *sistema, true);

  const std::string t = ": request timeout (after 2 retries)";
  // No printer row was found, so "stato stampante" is missing; the MAC, colorant and display
  // walks fail silently.
  EXPECT_EQ(st.Errori, (std::vector<std::string>{"sistema" + t, "dispositivi" + t, "matricola" + t,
                                                 "contatori" + t, "consumabili" + t, "avvisi" + t,
                                                 "cassetti" + t, "dati del produttore" + t}));
  EXPECT_EQ(st.IP, "127.0.0.1");
  // The description, object identifier, model and brand can still be filled from the map the probe
  // returned. The name and the uptime depend on the later system read, so they stay empty.
  EXPECT_EQ(st.Descrizione, "Canon LBP9999 /P");
  EXPECT_EQ(st.OggettoSNMP, "1.3.6.1.4.1.1602.4.2");
  EXPECT_EQ(st.Modello, "Canon LBP9999 /P");
  EXPECT_EQ(st.Marca, "Canon");
  EXPECT_EQ(st.Nome, "");
  EXPECT_EQ(st.AccesaDa, "");
  EXPECT_FALSE(st.Contatori.Totale.has_value());
  EXPECT_EQ(st.Colori, 0);
  EXPECT_TRUE(st.Consumabili.empty());
  EXPECT_TRUE(st.Grezzi.empty());
  // The time of reading is set even when the requests of the read fail.
  EXPECT_NE(st.LettaIl, Tempo{});
  // The product is 720, in milliseconds. Only a lower bound can be checked, since the walks that
  // fail silently take time as well.
  EXPECT_GE(st.Durata, 8 * 3 * 30);  // eight failed requests of three attempts each, at least
}

// Probes and reads the printer a fake agent serves, as the scan would (raw data off); nothing when
// the agent cannot start or the probe gets no answer.
std::optional<Stampante> leggiDaAgente(const AgenteFinto::Valori& v) {
  auto agente = AgenteFinto::avvia(v);
  if (agente == nullptr) return std::nullopt;
  auto s = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 500ms, 0);
  if (!s) return std::nullopt;
  // Only the system values are kept. Whether the probe saw a printer is ignored, so the read goes
  // ahead in either case.
  auto sistema = eStampante(*s).first;
  if (!sistema) return std::nullopt;
  return leggiStampante(*s, "127.0.0.1", *sistema, false);
}

// The colour count is the sum of two vendor objects, here 200 + 300 = 500. It is left out when the
// second object is missing, negative or a text, rather than reported as 200. In the last case the
// second object fits in a signed 64-bit number, but adding 200 to it does not.
TEST(LetturaFinta, ContatoriToshiba) {
  struct Caso {
    const char* nome;
    std::optional<prova::ValoreFinto> colore2;
    std::optional<std::int64_t> colore;
  } casi[] = {
      {"entrambi gli oggetti", prova::contatore32(300), 500},
      {"un oggetto manca", std::nullopt, std::nullopt},
      {"un oggetto negativo", prova::intero(-1), std::nullopt},
      {"un oggetto testo", prova::ottetti("300"), std::nullopt},
      {"somma oltre 64 bit", prova::contatore64(std::numeric_limits<std::int64_t>::max()),
       std::nullopt},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    AgenteFinto::Valori v = {
        {"1.3.6.1.2.1.1.1.0", prova::ottetti("TOSHIBA e-STUDIO")},
        {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.1129.2.3.50")},
        {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(5000)},
        {"1.3.6.1.2.1.43.12.1.1.4.1.1", prova::ottetti("black")},  // one colorant
        {"1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.1", prova::contatore32(200)},
        {"1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.3", prova::contatore32(1000)},
    };
    // A case without a value leaves the key out of the agent, which tests a missing object and not
    // one of the wrong type.
    if (c.colore2) v["1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.2"] = *c.colore2;
    const std::optional<Stampante> letta = leggiDaAgente(v);
    ASSERT_TRUE(letta.has_value());
    const Stampante& st = *letta;
    EXPECT_TRUE(st.Errori.empty()) << ::testing::PrintToString(st.Errori);
    EXPECT_EQ(st.Marca, "Toshiba");
    // The total is the standard page counter, not the vendor's own sum of 1000 + 500.
    EXPECT_EQ(st.Contatori.Totale, 5000);
    EXPECT_EQ(st.Contatori.Fonte, "printer-mib");
    // The single-colour rule does not replace the vendor's own black-and-white count.
    EXPECT_EQ(st.Contatori.BN, 1000);
    EXPECT_EQ(st.Contatori.Colore, c.colore);
    EXPECT_TRUE(st.Grezzi.empty());
  }
}

// A device may send any 64-bit number where the MIB has a 32-bit uptime; the time arithmetic must
// not overflow (the sanitizer build would stop here), and such an uptime counts as not given.
TEST(LetturaFinta, TempoDiAccensioneEnormeNonTrabocca) {
  // Both numbers fit in a signed 64-bit integer, so they pass as integers and the danger lies in
  // the conversion. They count hundredths of a second, and turning 2^62 or 2^61 into milliseconds
  // already means a factor of 10, which goes beyond 2^63.
  AgenteFinto::Valori v = laserCanon();
  v["1.3.6.1.2.1.1.3.0"] = prova::contatore64(std::uint64_t{1} << 62);
  v["1.3.6.1.2.1.43.18.1.1.2.1.1"] = prova::intero(4);                 // an alert row
  v["1.3.6.1.2.1.43.18.1.1.9.1.1"] = prova::contatore64(std::uint64_t{1} << 61);  // its time
  const std::optional<Stampante> letta = leggiDaAgente(v);
  ASSERT_TRUE(letta.has_value());
  const Stampante& st = *letta;
  EXPECT_TRUE(st.Errori.empty()) << ::testing::PrintToString(st.Errori);
  EXPECT_EQ(st.AccesaDa, "");
  // The alert stays in the list and only its time is dropped; neither value is reported as an
  // error.
  ASSERT_EQ(st.Allarmi.size(), 1u);
  EXPECT_FALSE(st.Allarmi[0].Dal.has_value());
}

// The first usable address in numeric interface order wins, so index 9 beats index 10 even when 10
// is given first. All-zero addresses, empty values and texts of other lengths, such as "eth0", are
// passed over. Six raw octets are written as upper-case hex pairs, while a 17-byte text address is
// returned with its letters unchanged.
TEST(LetturaFinta, IndirizzoMAC) {
  const std::string col = "1.3.6.1.2.1.2.2.1.6.";
  using B = std::vector<std::uint8_t>;
  struct Caso {
    const char* nome;
    std::vector<std::pair<int, prova::ValoreFinto>> interfacce;
    const char* mac;
  } casi[] = {
      {"zeri poi indirizzo", {{1, prova::ottetti(B{0, 0, 0, 0, 0, 0})},
                              {2, prova::ottetti(B{0x00, 0x1B, 0xA9, 0x12, 0x34, 0x56})}},
       "00:1B:A9:12:34:56"},
      {"indice 10 dopo indice 9", {{10, prova::ottetti(B{0x00, 0x1B, 0xA9, 0x12, 0x34, 0x10})},
                                   {9, prova::ottetti(B{0x00, 0x1B, 0xA9, 0x12, 0x34, 0x09})}},
       "00:1B:A9:12:34:09"},
      // Six octets without a control byte decode as a six-character text; the raw octets are
      // still the address.
      {"sei ottetti stampabili", {{1, prova::ottetti("")},
                                  {2, prova::ottetti(B{0x41, 0x42, 0x43, 0x44, 0x45, 0x46})}},
       "41:42:43:44:45:46"},
      {"ottetti alti stampabili", {{3, prova::ottetti(B{0xAC, 0xDE, 0x48, 0xA0, 0xB1, 0xC2})}},
       "AC:DE:48:A0:B1:C2"},
      {"un nome non è un indirizzo", {{1, prova::ottetti("eth0")},
                                      {2, prova::ottetti("ABCDEFG")}},
       ""},
      {"testo di 17 byte", {{1, prova::ottetti("00:00:00:00:00:00")},
                            {2, prova::ottetti("aa:bb:cc:dd:ee:ff")}},
       "aa:bb:cc:dd:ee:ff"},
      {"nessuna interfaccia", {}, ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    AgenteFinto::Valori v = {{"1.3.6.1.2.1.1.1.0", prova::ottetti("Stampante")}};
    for (const auto& [indice, valore] : c.interfacce) v[col + std::to_string(indice)] = valore;
    auto agente = AgenteFinto::avvia(v);
    ASSERT_NE(agente, nullptr);
    auto s = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 500ms, 0);
    ASSERT_TRUE(s.has_value());
    // No probe is made here: an empty system map is passed instead, and the address is found
    // without it.
    const Stampante st = leggiStampante(*s, "127.0.0.1", {}, false);
    EXPECT_EQ(st.MAC, c.mac);
  }
}

}  // namespace
}  // namespace lettore
