/*
 * Checks how octets and typed values become text and numbers, how OIDs are ordered, and how
 * sessions behave against an agent inside the test process. The first tests feed tables of cases
 * straight to the conversion helpers. The later ones mostly use `apri`, which starts an
 * `AgenteFinto` with the values of `valoriProva` and a chosen misbehaviour, then opens a session
 * on its port. They look at both ends: what the session returns and counts, and which requests the
 * agent recorded. The expected numbers follow from batches of ten OIDs, 20 repetitions per GetBulk
 * and the further attempts, so changing one of these changes the results here.
 */
#include "lettore/snmp/snmp.h"

#include <gtest/gtest.h>

#include <chrono>

#include "lettore/prova/agente_finto.h"
#include "lettore/snmp/snmp_client.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;
using prova::AgenteFinto;

// A plain literal passed here ends at its first NUL. Inputs that must contain NULs are therefore
// built as `std::string` with an explicit length.
std::vector<std::uint8_t> byte(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Testo, TestoOByteEsadecimali) {
  struct Caso {
    const char* nome;
    std::string ottetti;
    std::string atteso;
  };
  // Trailing NULs and surrounding blanks are removed, so the 14 octets of the first case shrink to
  // 11. After that one control character turns the whole string into hex, though line breaks and
  // an inner NUL are let through. Bytes 0x80-0x9F count as controls when the text is not UTF-8 but
  // are ordinary inside a UTF-8 character, which is why the Chinese cases stay text and
  // `Caff\xE8\x85` does not.
  const Caso casi[] = {
      {"nome con spazio e due NUL finali", std::string("HP LaserJet \0\0", 14), "HP LaserJet"},
      {"indirizzo MAC", std::string("\x00\x1B\xA9\x12\x34\x56", 6), "00:1B:A9:12:34:56"},
      {"testo ABCDEF", "ABCDEF", "ABCDEF"},
      {"a capo dentro il testo", "riga 1\nriga 2", "riga 1\nriga 2"},
      {"spazi ai lati", " \t pronto \r\n", "pronto"},
      {"0x85 isolato in Latin-1", "Caff\xE8\x85", "43:61:66:66:E8:85"},
      {"0xE8 in Latin-1", "Caff\xE8", "Caff\xE8"},
      {"cinese in UTF-8", "黑色碳粉", "黑色碳粉"},
      {"cinese con byte di continuazione 0x80-0x9F", "墨粉盒", "墨粉盒"},
      {"É in UTF-8", "ÉPSILON", "ÉPSILON"},
      {"carattere di controllo U+0085 in UTF-8", "a\xC2\x85z", "61:C2:85:7A"},
      {"ESC in UTF-8 valido", "a\x1b[0m", "61:1B:5B:30:6D"},
      {"NUL interno resta", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"solo NUL", std::string("\0\0", 2), ""},
      {"vuoto", "", ""},
      {"DEL", "a\x7F", "61:7F"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(testo(byte(c.ottetti)), c.atteso);
  }
}

TEST(Valore, DecodificaPerTipo) {
  struct Caso {
    const char* nome;
    ValoreClient v;
    std::uint8_t tipo;
    std::optional<Valore> atteso;
  };
  // An empty optional means there is nothing to store, as for Null and the three exception types.
  // A value that does not suit its type still yields something: an empty text for octets and OIDs,
  // 0 where a number is expected. The text `4x` gives 0 and not 4, so a partly numeric text is not
  // read up to the first bad character.
  const Caso casi[] = {
      {"ottetti", byte("Toner \0"), tipo_snmp::Ottetti, Valore("Toner")},
      {"ottetti senza ottetti", std::int64_t{5}, tipo_snmp::Ottetti, Valore("")},
      {"NULL", {}, tipo_snmp::Nullo, std::nullopt},
      {"noSuchObject", {}, tipo_snmp::NessunOggetto, std::nullopt},
      {"noSuchInstance", {}, tipo_snmp::NessunaIstanza, std::nullopt},
      {"endOfMibView", {}, tipo_snmp::FineMib, std::nullopt},
      {"OID senza punto iniziale", std::string(".1.3.6.1.4.1.1602.4.1"), tipo_snmp::OID,
       Valore("1.3.6.1.4.1.1602.4.1")},
      {"OID non testo", std::int64_t{1}, tipo_snmp::OID, Valore("")},
      {"indirizzo IP", std::string("192.0.2.7"), tipo_snmp::IndirizzoIP, Valore("192.0.2.7")},
      {"intero negativo", std::int64_t{-2}, tipo_snmp::Intero, Valore(std::int64_t{-2})},
      {"Counter64 2^64-1", std::uint64_t{UINT64_MAX}, tipo_snmp::Contatore64,
       Valore(std::int64_t{-1})},
      {"TimeTicks", std::uint64_t{123456}, tipo_snmp::TimeTicks, Valore(std::int64_t{123456})},
      {"Opaque", byte("\x9f\x78"), tipo_snmp::Opaco, Valore(std::int64_t{0})},
      {"testo decimale", std::string("42"), tipo_snmp::Misura32, Valore(std::int64_t{42})},
      {"testo non numerico", std::string("4x"), tipo_snmp::Misura32, Valore(std::int64_t{0})},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(valore(c.v, "1.3", c.tipo), c.atteso);
  }
}

TEST(Valori, ColonnaChiaviOrdinateEConfronto) {
  // The keys ending in `.6` and `.60.1.1` both begin with the text of column 6 and must still be
  // left out: a row needs a dot after the column and an index behind it.
  Mappa m = {{"1.3.6.1.2.1.43.11.1.1.6.1.1", Valore("nero")},
             {"1.3.6.1.2.1.43.11.1.1.6.1.2", Valore("ciano")},
             {"1.3.6.1.2.1.43.11.1.1.60.1.1", Valore(std::int64_t{60})},
             {"1.3.6.1.2.1.43.11.1.1.6", Valore("colonna stessa")},
             {"1.3.6.1.2.1.43.11.1.1.5.1.1", Valore(std::int64_t{5})}};
  EXPECT_EQ(colonna(m, "1.3.6.1.2.1.43.11.1.1.6"),
            (Mappa{{"1.1", Valore("nero")}, {"1.2", Valore("ciano")}}));

  Mappa k = {{"1.3.6.1.2.1.43.10", Valore("")}, {"1.3.6.1.2.1.43.9", Valore("")},
             {"1.3.6", Valore("")}, {"1.3.6.1", Valore("")}, {"10.0.0.10", Valore("")},
             {"10.0.0.2", Valore("")}};
  // The order is numeric part by part: 9 comes before 10, where a comparison as text would put
  // `43.10` before `43.9`. A shorter OID comes before the ones that extend it.
  EXPECT_EQ(chiaviOrdinate(k), (std::vector<std::string>{"1.3.6", "1.3.6.1", "1.3.6.1.2.1.43.9",
                                                         "1.3.6.1.2.1.43.10", "10.0.0.2",
                                                         "10.0.0.10"}));
  struct Caso {
    const char* a;
    const char* b;
    int atteso;
  };
  // When one OID begins the other, the result is the difference in length: five parts against
  // three give 2. At a differing part it is just the sign, so 2 against 10 gives -1 and not -8.
  // Parts compare as numbers, so `01` equals `1`, and a part that is not a number counts as 0.
  const Caso casi[] = {{"1.3.6.1.2.1.43.9", "1.3.6.1.2.1.43.10", -1},
                       {"1.3.6", "1.3.6.1", -1},
                       {"1.3.6.1.2", "1.3.6", 2},
                       {"1.3.6", "1.3.6", 0},
                       {"1.01", "1.1", 0},
                       {"1.x", "1.0", 0},
                       {"10.0.0.2", "10.0.0.10", -1},
                       {"2", "10", -1}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(confrontaOID(c.a, c.b), c.atteso);
  }

  // `stringa` turns an integer into text and an absent key into an empty string. `intero` does not
  // convert text: it returns 0 with `false`, and that flag is what separates a missing number from
  // a real zero.
  EXPECT_EQ(stringa(m, "1.3.6.1.2.1.43.11.1.1.5.1.1"), "5");
  EXPECT_EQ(stringa(std::optional<Valore>(Valore(std::int64_t{-3}))), "-3");
  EXPECT_EQ(stringa(m, "assente"), "");
  EXPECT_EQ(intero(m, "1.3.6.1.2.1.43.11.1.1.60.1.1"), std::make_pair(std::int64_t{60}, true));
  EXPECT_EQ(intero(m, "1.3.6.1.2.1.43.11.1.1.6.1.1"), std::make_pair(std::int64_t{0}, false));
  EXPECT_EQ(intero(m, "assente"), std::make_pair(std::int64_t{0}, false));
}

// --- Sessions against the in-process agent ---

AgenteFinto::Valori valoriProva() {
  // Several tests count on this layout: three objects under `1.3.6.1.2.1.1`, nothing under
  // `1.3.6.1.2.1.25`, and the Counter64 as the last object of all. Adding a value in one of those
  // places changes the expected sizes and request counts.
  AgenteFinto::Valori v = {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("Stampante di prova")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.1602.4.1")},
      {"1.3.6.1.2.1.1.3.0", prova::timeTicks(4200)},
      {"1.3.6.1.2.1.2.2.1.6.1", prova::ottetti(std::vector<std::uint8_t>{0, 0x1B, 0xA9, 0x12, 0x34, 0x56})},
      {"1.3.6.1.4.1.99.1.0", prova::contatore64(UINT64_MAX)},
  };
  // Row i holds i * 10, so row 10 reads 100. With 45 rows a full walk needs three GetBulk answers:
  // 20, 20 and the last 5.
  for (int i = 1; i <= 45; ++i)
    v["1.3.6.1.2.1.43.11.1.1.9.1." + std::to_string(i)] = prova::intero(i * 10);
  return v;
}

// Members are destroyed in reverse order, so the session goes away before the agent it talks to.
struct Sessione {
  std::unique_ptr<AgenteFinto> agente;
  sessione s;
};

Sessione apri(AgenteFinto::Comportamento c = {}, const std::string& versione = "2c",
              int tentativi = 1, std::chrono::milliseconds attesa = 1000ms) {
  auto agente = AgenteFinto::avvia(valoriProva(), c);
  // Not a fatal assertion, because googletest allows those only in functions that return void.
  EXPECT_NE(agente, nullptr);
  auto s = sessione::apri("127.0.0.1", agente->porta(), "public", versione, attesa, tentativi);
  EXPECT_TRUE(s);
  return {std::move(agente), std::move(*s)};
}

// Both ends are included: `oidColonna(11, 20)` gives ten OIDs.
std::vector<std::string> oidColonna(int da, int a) {
  std::vector<std::string> v;
  for (int i = da; i <= a; ++i) v.push_back("1.3.6.1.2.1.43.11.1.1.9.1." + std::to_string(i));
  return v;
}

TEST(Sessione, LeggiDecodificaESaltaGliAssenti) {
  auto [agente, s] = apri();
  // One OID is asked for with a leading dot, and its key comes back without it. The last one does
  // not exist on the agent; it is left out of the map and is not an error.
  auto r = s.leggi({"1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.3.0",
                    "1.3.6.1.2.1.2.2.1.6.1", "1.3.6.1.4.1.99.1.0", "1.3.6.1.2.1.1.9.0"});
  EXPECT_FALSE(r.errore);
  EXPECT_EQ(r.mappa, (Mappa{{"1.3.6.1.2.1.1.1.0", Valore("Stampante di prova")},
                            {"1.3.6.1.2.1.1.2.0", Valore("1.3.6.1.4.1.1602.4.1")},
                            {"1.3.6.1.2.1.1.3.0", Valore(std::int64_t{4200})},
                            {"1.3.6.1.2.1.2.2.1.6.1", Valore("00:1B:A9:12:34:56")},
                            {"1.3.6.1.4.1.99.1.0", Valore(std::int64_t{-1})}}));
  EXPECT_EQ(stringa(r.mappa, "1.3.6.1.2.1.1.9.0"), "");
  EXPECT_FALSE(s.v1());
  EXPECT_EQ(s.scambi(), 1);
  // An empty list sends nothing, so the exchange count checked next is still 1.
  EXPECT_TRUE(s.leggi({}).mappa.empty());
  EXPECT_EQ(s.scambi(), 1);
}

TEST(Sessione, LeggiALottiDiDieciESiFermaAlLottoFallito) {
  AgenteFinto::Comportamento c;
  // The agent answers the first request and then falls silent, so the ten values already read must
  // be returned together with the error of the second batch.
  c.rispondiPrime = 1;
  auto [agente, s] = apri(c, "2c", 1, 300ms);
  auto r = s.leggi(oidColonna(1, 25));
  ASSERT_TRUE(r.errore);
  EXPECT_EQ(r.errore->messaggio(), "request timeout (after 1 retries)");
  EXPECT_EQ(r.mappa.size(), 10u);
  EXPECT_EQ(intero(r.mappa, "1.3.6.1.2.1.43.11.1.1.9.1.10").first, 100);
  auto richieste = agente->richieste();
  ASSERT_EQ(richieste.size(), 3u);  // first batch, second batch twice, third never
  EXPECT_EQ(richieste[0].oids, oidColonna(1, 10));
  EXPECT_EQ(richieste[1].oids, oidColonna(11, 20));
  EXPECT_EQ(richieste[2].oids, oidColonna(11, 20));

  // The same agent now answers everything and its record keeps growing: the 3 requests from before
  // and the batches of 10, 10 and 5 make 6.
  agente->imposta({});
  auto tutto = s.leggi(oidColonna(1, 25));
  EXPECT_FALSE(tutto.errore);
  EXPECT_EQ(tutto.mappa.size(), 25u);
  richieste = agente->richieste();
  ASSERT_EQ(richieste.size(), 6u);
  EXPECT_EQ(richieste[3].oids.size(), 10u);
  EXPECT_EQ(richieste[4].oids.size(), 10u);
  EXPECT_EQ(richieste[5].oids, oidColonna(21, 25));
  for (const auto& q : richieste) EXPECT_EQ(q.pdu, ber::PduGet);
}

TEST(Sessione, SilenzioDaTimeoutDopoTuttiITentativi) {
  // Zero further attempts still means one datagram, and the error text then says `after 0
  // retries`.
  for (int tentativi : {0, 2}) {
    SCOPED_TRACE(tentativi);
    AgenteFinto::Comportamento c;
    c.silenzioso = true;
    auto [agente, s] = apri(c, "2c", tentativi, 100ms);
    auto inizio = std::chrono::steady_clock::now();
    auto r = s.leggi({"1.3.6.1.2.1.1.1.0"});
    auto durata = std::chrono::steady_clock::now() - inizio;
    ASSERT_TRUE(r.errore);
    EXPECT_EQ(r.errore->messaggio(),
              "request timeout (after " + std::to_string(tentativi) + " retries)");
    EXPECT_EQ(s.scambi(), tentativi + 1);
    EXPECT_EQ(agente->richieste().size(), static_cast<std::size_t>(tentativi + 1));
    // The lower bound proves that each attempt waits its full time: two further attempts of 100 ms
    // take at least 300 ms. The upper bound leaves 1500 ms of slack for a slow machine.
    EXPECT_GE(durata, (tentativi + 1) * 100ms);
    EXPECT_LT(durata, (tentativi + 1) * 100ms + 1500ms);
  }
}

TEST(Sessione, RisposteDaScartare) {
  struct Caso {
    const char* nome;
    AgenteFinto::Comportamento c;
    bool risponde;
  };
  AgenteFinto::Comportamento idSbagliati;
  idSbagliati.idSbagliatiPrima = 3;
  AgenteFinto::Comportamento tronche;
  tronche.guastiPrima = 2;
  AgenteFinto::Comportamento spazzatura;
  spazzatura.guastiPrima = 2;
  spazzatura.guasto = AgenteFinto::Guasto::Spazzatura;
  AgenteFinto::Comportamento altraPorta;
  // A connected UDP socket receives only from the address and port it is connected to, so this
  // answer does not reach the client and the request times out.
  altraPorta.daAltraPorta = true;
  AgenteFinto::Comportamento soloV1;
  soloV1.soloV1 = true;
  AgenteFinto::Comportamento altraCommunity;
  altraCommunity.community = "segreta";
  const Caso casi[] = {{"id sbagliati prima di quello giusto", idSbagliati, true},
                       {"risposte troncate prima di quella giusta", tronche, true},
                       {"spazzatura prima della risposta giusta", spazzatura, true},
                       {"risposta da un'altra porta", altraPorta, false},
                       {"agente solo v1 a una richiesta v2c", soloV1, false},
                       {"community sconosciuta", altraCommunity, false}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto [agente, s] = apri(c.c, "2c", 1, 300ms);
    auto r = s.leggi({"1.3.6.1.2.1.1.1.0"});
    if (c.risponde) {
      EXPECT_FALSE(r.errore);
      EXPECT_EQ(stringa(r.mappa, "1.3.6.1.2.1.1.1.0"), "Stampante di prova");
      // One exchange shows that the bad answers were passed over within the same wait, without a
      // second datagram.
      EXPECT_EQ(s.scambi(), 1);
    } else {
      ASSERT_TRUE(r.errore);
      EXPECT_EQ(r.errore->messaggio(), "request timeout (after 1 retries)");
      // When nothing acceptable arrives, the first attempt and the one further attempt are both
      // spent.
      EXPECT_EQ(s.scambi(), 2);
    }
  }
}

TEST(Sessione, V1LeggeEPercorreConGetNext) {
  AgenteFinto::Comportamento c;
  c.soloV1 = true;
  auto [agente, s] = apri(c, "1");
  EXPECT_TRUE(s.v1());
  auto r = s.leggi({"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.9.0"});
  // A v1 agent refuses the whole Get (noSuchName) and echoes NULLs: nothing to store, no error.
  EXPECT_FALSE(r.errore);
  EXPECT_TRUE(r.mappa.empty());
  // Each GetNext yields one value, so three objects take three requests, and a fourth finds the
  // first object outside the subtree.
  auto p = s.percorri("1.3.6.1.2.1.1", 0);
  EXPECT_FALSE(p.errore);
  EXPECT_EQ(p.mappa.size(), 3u);
  auto richieste = agente->richieste();
  ASSERT_EQ(richieste.size(), 5u);  // 1 Get + 4 GetNext (the last one leaves the subtree)
  for (std::size_t i = 1; i < richieste.size(); ++i) {
    EXPECT_EQ(richieste[i].pdu, ber::PduGetNext);
    // SNMPv1 is written as version 0 in the message.
    EXPECT_EQ(richieste[i].versione, 0);
  }
  // At the end of the MIB a v1 agent answers noSuchName: a normal end.
  auto fine = s.percorri("1.3.6.1.4.1.99", 0);
  EXPECT_FALSE(fine.errore);
  // The value was delivered before the agent refused to go on, so the walk ends there without the
  // extra Get for a single instance.
  EXPECT_EQ(fine.mappa.size(), 1u);
}

TEST(Sessione, PercorriConGetBulkELimite) {
  auto [agente, s] = apri();
  auto tutto = s.percorri("1.3.6.1.2.1.43.11.1.1.9", 0);
  EXPECT_FALSE(tutto.errore);
  EXPECT_EQ(tutto.mappa.size(), 45u);
  auto richieste = agente->richieste();
  ASSERT_EQ(richieste.size(), 3u);  // 20 + 20 + 5 and the binding past the end
  for (const auto& q : richieste) {
    EXPECT_EQ(q.pdu, ber::PduGetBulk);
    EXPECT_EQ(q.ripetizioni, 20);
  }
  // The second request continues from the last OID delivered, row 20, and not from the prefix.
  EXPECT_EQ(richieste[1].oids, std::vector<std::string>{"1.3.6.1.2.1.43.11.1.1.9.1.20"});

  // A limit of 1 stops inside the first answer and 22 stops two rows into the second; neither is
  // an error. The limit of 5 further down exceeds what its subtree holds, so the walk ends by
  // itself with three values.
  auto uno = s.percorri("1.3.6.1.2.1.43.11.1.1.9", 1);
  EXPECT_FALSE(uno.errore);
  EXPECT_EQ(uno.mappa.size(), 1u);
  auto ventidue = s.percorri("1.3.6.1.2.1.43.11.1.1.9", 22);
  EXPECT_FALSE(ventidue.errore);
  EXPECT_EQ(ventidue.mappa.size(), 22u);
  auto cinque = s.percorri("1.3.6.1.2.1.1", 5);
  EXPECT_FALSE(cinque.errore);
  EXPECT_EQ(cinque.mappa.size(), 3u);
}

TEST(Sessione, PercorriUnaIstanzaSingolaOUnSottoalberoVuoto) {
  auto [agente, s] = apri();
  // A GetBulk returns what comes after the OID it is given, which here lies outside the prefix, so
  // the value must come from the Get that follows.
  auto scalare = s.percorri("1.3.6.1.2.1.1.1.0", 0);
  EXPECT_FALSE(scalare.errore);
  EXPECT_EQ(scalare.mappa, (Mappa{{"1.3.6.1.2.1.1.1.0", Valore("Stampante di prova")}}));
  // The last object of the MIB: the GetBulk meets endOfMibView, the Get still finds it.
  auto ultimo = s.percorri("1.3.6.1.4.1.99.1.0", 0);
  EXPECT_EQ(ultimo.mappa, (Mappa{{"1.3.6.1.4.1.99.1.0", Valore(std::int64_t{-1})}}));
  // The earlier walks have already filled the record, so the requests are counted from here: an
  // empty subtree costs one GetBulk and one Get of the prefix.
  auto prima = agente->richieste().size();
  auto vuoto = s.percorri("1.3.6.1.2.1.25", 0);
  EXPECT_FALSE(vuoto.errore);
  EXPECT_TRUE(vuoto.mappa.empty());
  auto richieste = agente->richieste();
  ASSERT_EQ(richieste.size(), prima + 2);
  EXPECT_EQ(richieste.back().pdu, ber::PduGet);
  EXPECT_EQ(richieste.back().oids, std::vector<std::string>{"1.3.6.1.2.1.25"});
}

TEST(Sessione, PercorsoCheNonAvanzaFinisceConErrore) {
  struct Caso {
    const char* nome;
    AgenteFinto::Percorso percorso;
    const char* versione;
    std::size_t valori;
    const char* errore;
  };
  // In v2c the first answer delivers rows 1 to 20. The second then starts again at row 20, or at
  // row 19 for the agent that goes back, so the walk fails and keeps its 20 values. In v1 an
  // answer holds one value, so the repetition is noticed after a single one.
  const Caso casi[] = {
      {"ripete, v2c", AgenteFinto::Percorso::Ripete, "2c", 20,
       "OID not increasing: .1.3.6.1.2.1.43.11.1.1.9.1.20"},
      {"torna indietro, v2c", AgenteFinto::Percorso::Indietro, "2c", 20,
       "OID not increasing: .1.3.6.1.2.1.43.11.1.1.9.1.19"},
      {"ripete, v1", AgenteFinto::Percorso::Ripete, "1", 1,
       "OID not increasing: .1.3.6.1.2.1.43.11.1.1.9.1.1"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    AgenteFinto::Comportamento comp;
    comp.percorso = c.percorso;
    auto [agente, s] = apri(comp, c.versione);
    auto r = s.percorri("1.3.6.1.2.1.43.11.1.1.9", 0);
    ASSERT_TRUE(r.errore);
    EXPECT_EQ(r.errore->messaggio(), c.errore);
    EXPECT_EQ(r.mappa.size(), c.valori);
  }
}

TEST(Sessione, AgenteCheSiFermaAMetaPercorso) {
  AgenteFinto::Comportamento c;
  // Two answers of 20 bindings give the 40 values. The third request goes unanswered for all three
  // of its attempts, which makes the 2 + 3 exchanges below.
  c.rispondiPrime = 2;
  auto [agente, s] = apri(c, "2c", 2, 300ms);
  auto r = s.percorri("1.3.6.1.2.1.43.11.1.1.9", 0);
  ASSERT_TRUE(r.errore);
  EXPECT_EQ(r.errore->messaggio(), "request timeout (after 2 retries)");
  EXPECT_EQ(r.mappa.size(), 40u);
  EXPECT_EQ(s.scambi(), 2 + 3);
}

TEST(Sessione, LeggiByteERifiutoOltreSessantaOid) {
  auto [agente, s] = apri();
  // The octets come back raw: the same object that `leggi` shows as `00:1B:A9:12:34:56` is six
  // bytes here. Another type, an absent object and a malformed OID all give an empty optional.
  EXPECT_EQ(s.leggiByte("1.3.6.1.2.1.2.2.1.6.1"),
            (std::vector<std::uint8_t>{0, 0x1B, 0xA9, 0x12, 0x34, 0x56}));
  EXPECT_EQ(s.leggiByte("1.3.6.1.2.1.1.3.0"), std::nullopt);  // not an octet string
  EXPECT_EQ(s.leggiByte("1.3.6.1.2.1.1.9.0"), std::nullopt);  // noSuchObject
  EXPECT_EQ(s.leggiByte("non un OID"), std::nullopt);

  auto client = ClientSNMP::apri({"127.0.0.1", agente->porta(), "public", false, 1000ms, 0, std::nullopt});
  ASSERT_TRUE(client);
  // The same OID 61 times: the limit counts entries, not distinct OIDs.
  std::vector<ber::Oid> sessantuno(61, *ber::analizzaOid("1.3.6.1.2.1.1.1.0"));
  auto r = (*client)->get(sessantuno);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messaggio(), "troppi OID in una richiesta: 61 (massimo 60)");
  // No exchange counted means the request was refused before a datagram was sent.
  EXPECT_EQ((*client)->scambi(), 0);
  // Removing one entry lands exactly on the limit, which is still accepted, and each repeated OID
  // gets its own binding in the answer.
  sessantuno.pop_back();
  auto sessanta = (*client)->get(sessantuno);
  ASSERT_TRUE(sessanta);
  EXPECT_EQ(sessanta->binding.size(), 60u);
}

TEST(Sessione, ErroreDellaCallbackFermaIlPercorsoEdERestituitoTalQuale) {
  auto agente = AgenteFinto::avvia(valoriProva());
  ASSERT_NE(agente, nullptr);
  auto client = ClientSNMP::apri({"127.0.0.1", agente->porta(), "public", false, 1000ms, 0, std::nullopt});
  ASSERT_TRUE(client);
  Errore basta("basta così");
  int chiamate = 0;
  Esito e = (*client)->percorri(*ber::analizzaOid("1.3.6.1.2.1.43"),
                                [&](const ber::Binding&) -> Esito {
                                  // Fails on the third binding of an answer that holds 20. The
                                  // count of 3 at the end shows that the rest of that answer was
                                  // not handed over.
                                  if (++chiamate == 3) return fallimento(basta);
                                  return {};
                                });
  ASSERT_FALSE(e);
  // The walk must hand back this very error, so it is not compared by its message alone.
  EXPECT_TRUE(e.error().stesso(basta));
  EXPECT_EQ(chiamate, 3);
}

TEST(Sessione, PortaChiusaDaLoStessoTimeout) {
  // Nobody listens: the system may report "port unreachable", which ends each attempt early but
  // still reads as an unanswered request.
  std::uint16_t porta = 0;
  {
    // Port 0 lets the system pick a free port. The socket closes at the end of the block, which
    // leaves a number that was just free and has no listener of its own.
    auto libera = piattaforma::SocketUdpServizio::apri("127.0.0.1", 0);
    ASSERT_TRUE(libera);
    porta = libera->porta();
  }
  auto s = sessione::apri("127.0.0.1", porta, "public", "2c", 300ms, 1);
  ASSERT_TRUE(s);
  auto r = s->leggi({"1.3.6.1.2.1.1.1.0"});
  ASSERT_TRUE(r.errore);
  EXPECT_EQ(r.errore->messaggio(), "request timeout (after 1 retries)");
  // An attempt is counted before its send is tried, so both appear here even if the system reports
  // the closed port at once.
  EXPECT_EQ(s->scambi(), 2);
}

}  // namespace
}  // namespace lettore
