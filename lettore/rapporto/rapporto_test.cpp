#include "lettore/rapporto/rapporto.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lettore/comandi/comandi.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/letture_prova.h"
#include "lettore/rapporto/lettura_salvata.h"
#include "lettore/uscita/letture_salvate.h"

namespace lettore {
namespace rapporto_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prova::istante;
using prova::stampanteProva;
using rapporto::Pagine;
using Numero = std::optional<std::int64_t>;

// Noon UTC: the same local day in every zone from UTC-11 to UTC+11, so that these tests mean the
// same under Wine, whatever zone its prefix has.
Tempo giorno(int n) { return istante("2026-03-01T12:00:00Z") + std::chrono::days(n); }

// A data folder whose saved readings the test writes with the program's own writer.
struct Sito {
  prova::CartellaTemporanea t;
  std::string dati() const { return testoDa(t.percorso()); }
  void salva(const Lettura& l) const {
    auto fatto = salvaLettura(dati(), 0, l);
    ASSERT_TRUE(fatto) << fatto.error().messaggio();
  }
  void file(const std::string& nome, const std::string& contenuto) const {
    fs::create_directories(t.percorso() / "letture");
    std::ofstream(t.percorso() / "letture" / nome, std::ios::binary) << contenuto;
  }
  rapporto::Rapporto calcola(Tempo ora, std::int64_t giorni = 31) const {
    auto r = rapporto::calcola(dati(), giorni, ora, "0.5.0");
    EXPECT_TRUE(r) << r.error().messaggio();
    return r ? *r : rapporto::Rapporto{};
  }
};

const rapporto::FiguraStampante* cerca(const rapporto::Rapporto& r, const std::string& chiave) {
  for (const auto& f : r.Stampanti)
    if (f.Chiave == chiave) return &f;
  return nullptr;
}

std::string testo(const Pagine& p) {
  auto n = [](const Numero& v) { return v ? std::to_string(*v) : std::string("null"); };
  return n(p.Totale) + "/" + n(p.BN) + "/" + n(p.Colore);
}

TEST(RapportoPagine, SommaDelleSaliteGiornoPerGiorno) {
  struct Caso {
    const char* nome;
    std::vector<std::array<Numero, 3>> valori;  // one reading a day from 1 March
    std::string pagine;
    std::size_t azzeramenti;
    std::vector<std::pair<std::string, std::string>> alGiorno;
  };
  const Numero n;
  const Caso casi[] = {
      {"costante",
       {{100, 80, 20}, {110, 85, 25}, {125, 95, 30}},
       "25/15/10",
       0,
       {{"2026-03-02", "10/5/5"}, {"2026-03-03", "15/10/5"}}},
      {"azzeramento",
       {{1000, n, n}, {1010, n, n}, {5, n, n}, {20, n, n}},
       "25/null/null",
       1,
       {{"2026-03-02", "10/null/null"}, {"2026-03-04", "15/null/null"}}},
      {"assenti saltati",
       {{100, n, n}, {n, 50, n}, {130, n, n}, {n, 60, n}},
       "30/10/null",
       0,
       {{"2026-03-03", "30/0/null"}, {"2026-03-04", "0/10/null"}}},
      {"una lettura", {{100, 50, 50}}, "null/null/null", 0, {}},
      {"ferma", {{100, 60, 40}, {100, 60, 40}, {100, 60, 40}}, "0/0/0", 0, {}},
      {"nuova scheda, due cadute",
       {{500, n, n}, {10, n, n}, {8, n, n}, {30, n, n}},
       "22/null/null",
       2,
       {{"2026-03-04", "22/null/null"}}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    Sito s;
    for (std::size_t i = 0; i < c.valori.size(); ++i) {
      const Tempo t = giorno(static_cast<int>(i));
      s.salva(prova::letturaProva(t, {stampanteProva("127.0.0.1", "A", t, c.valori[i][0],
                                                     c.valori[i][1], c.valori[i][2])}));
    }
    const auto r = s.calcola(giorno(10));
    ASSERT_EQ(r.Stampanti.size(), 1u);
    const auto& f = r.Stampanti[0];
    EXPECT_EQ(testo(f.Pagine), c.pagine);
    EXPECT_EQ(f.Azzeramenti.size(), c.azzeramenti);
    std::vector<std::pair<std::string, std::string>> giorni;
    std::array<std::int64_t, 3> somme{};
    for (const auto& g : f.AlGiorno) {
      giorni.emplace_back(g.Quando, testo(g.Pagine));
      somme[0] += g.Pagine.Totale.value_or(0);
      somme[1] += g.Pagine.BN.value_or(0);
      somme[2] += g.Pagine.Colore.value_or(0);
    }
    EXPECT_EQ(giorni, c.alGiorno);
    // The days add up to the period, exactly.
    EXPECT_EQ(somme[0], f.Pagine.Totale.value_or(0));
    EXPECT_EQ(somme[1], f.Pagine.BN.value_or(0));
    EXPECT_EQ(somme[2], f.Pagine.Colore.value_or(0));
    EXPECT_EQ(testo(r.Pagine), c.pagine);
    EXPECT_EQ(f.Contatore.size(), c.valori.size());
  }
}

// A reset is listed at the reading after the fall.
TEST(RapportoPagine, AzzeramentoAlMomentoDellaLetturaDopoLaCaduta) {
  Sito s;
  const std::int64_t valori[] = {1000, 1010, 5, 20};
  for (int i = 0; i < 4; ++i)
    s.salva(prova::letturaProva(giorno(i),
                                {stampanteProva("127.0.0.1", "A", giorno(i) + 1s, valori[i])}));
  const auto r = s.calcola(giorno(10));
  ASSERT_EQ(r.Stampanti.size(), 1u);
  EXPECT_EQ(r.Stampanti[0].Azzeramenti, std::vector<Tempo>{giorno(2) + 1s});
}

// Eight site readings; A, B, C and D come and go.
TEST(RapportoPresenze, MancateEAssenteDa) {
  Sito s;
  auto p = [](const char* m, int d) { return stampanteProva("127.0.0.1", m, giorno(d), 100); };
  const std::vector<std::vector<const char*>> presenti = {
      {"A", "B"}, {"A", "B"}, {"A", "C"}, {"A", "B", "C"}, {"A", "C"}, {"A", "D"}, {}, {"A"}};
  for (int d = 0; d < static_cast<int>(presenti.size()); ++d) {
    std::vector<Stampante> v;
    for (const char* m : presenti[d]) v.push_back(p(m, d));
    s.salva(prova::letturaProva(giorno(d), std::move(v)));  // day 6: stampanti null
  }
  const auto r = s.calcola(giorno(10));
  EXPECT_EQ(r.Letture, 8);
  struct Atteso {
    const char* chiave;
    std::int64_t letture, mancate;
    std::optional<Tempo> assenteDa;
    Tempo prima, ultima;
  };
  const Atteso attesi[] = {
      {"matricola:A", 7, 1, std::nullopt, giorno(0), giorno(7)},
      {"matricola:B", 3, 5, giorno(4), giorno(0), giorno(3)},
      {"matricola:C", 3, 3, giorno(5), giorno(2), giorno(4)},
      {"matricola:D", 1, 2, giorno(6), giorno(5), giorno(5)},
  };
  for (const Atteso& a : attesi) {
    SCOPED_TRACE(a.chiave);
    const auto* f = cerca(r, a.chiave);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Letture, a.letture);
    EXPECT_EQ(f->Mancate, a.mancate);
    EXPECT_EQ(f->AssenteDa, a.assenteDa);
    EXPECT_EQ(f->Prima, a.prima);
    EXPECT_EQ(f->Ultima, a.ultima);
  }
}

TEST(RapportoIdentita, MatricolaPoiMacPoiIndirizzo) {
  Sito s;
  {
    Stampante x = stampanteProva("127.0.0.1", "X1", giorno(0), 100);
    x.Nome = "vecchio";
    Stampante m = stampanteProva("127.0.0.2", "", giorno(0), 10);
    m.MAC = "00:11:22:33:44:55";
    Stampante i = stampanteProva("127.0.0.3", "", giorno(0), 5);
    // The same serial again in one reading: ignored, its counter with it.
    Stampante doppia = stampanteProva("127.0.0.9", "X1", giorno(0), 900000);
    s.salva(prova::letturaProva(giorno(0), {x, m, i, doppia}));
  }
  {
    Stampante x = stampanteProva("127.0.0.10", "X1", giorno(1), 150);
    x.Nome = "nuovo";
    x.Protocollo = "ipps";
    Stampante m = stampanteProva("127.0.0.2", "", giorno(1), 20);
    m.MAC = "00:11:22:33:44:55";
    Stampante i = stampanteProva("127.0.0.3", "", giorno(1), 7);
    Stampante sei = stampanteProva("fe80::1", "", giorno(1), 1);
    s.salva(prova::letturaProva(giorno(1), {x, m, i, sei}));
  }
  const auto r = s.calcola(giorno(10));
  std::vector<std::string> chiavi;
  for (const auto& f : r.Stampanti) chiavi.push_back(f.Chiave);
  // By address as a number (.2 < .3 < .10), an address that is no IPv4 last.
  EXPECT_EQ(chiavi, (std::vector<std::string>{"mac:00:11:22:33:44:55", "ip:127.0.0.3",
                                              "matricola:X1", "ip:fe80::1"}));
  const auto* x = cerca(r, "matricola:X1");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->IP, "127.0.0.10");
  EXPECT_EQ(x->Nome, "nuovo");
  EXPECT_EQ(x->Protocollo, "ipps");
  EXPECT_EQ(x->Pagine.Totale, 50);
  EXPECT_EQ(x->Letture, 2);
  EXPECT_EQ(cerca(r, "mac:00:11:22:33:44:55")->Protocollo, "snmp");
  EXPECT_EQ(cerca(r, "mac:00:11:22:33:44:55")->Pagine.Totale, 10);
  EXPECT_EQ(cerca(r, "ip:127.0.0.3")->Pagine.Totale, 2);
  EXPECT_EQ(r.Pagine.Totale, 62);
}

TEST(RapportoConsumabili, CambiEPrevisione) {
  struct Caso {
    const char* nome;
    std::vector<std::pair<int, Numero>> punti;  // (hours after 1 March noon, percentage)
    std::size_t cambi;
    std::string esaurimento;
    Numero giorniRimasti;
  };
  const Numero n;
  // Now is 11 March, 12:00 UTC.
  const Caso casi[] = {
      {"toner nuovo e previsione",
       {{0, 40}, {24, 30}, {48, 20}, {96, 90}, {120, 85}, {144, 80}, {168, 75}},
       1,
       "2026-03-23",
       12},
      {"salita sotto i 20 punti",
       {{0, 50}, {24, 40}, {48, 55}, {72, 45}, {96, 35}},
       0,
       "2026-03-21",
       10},
      {"piatto", {{0, 50}, {24, 50}, {48, 50}, {72, 50}}, 0, "", n},
      {"in salita", {{0, 50}, {24, 55}, {48, 60}}, 0, "", n},
      {"due punti", {{0, 90}, {48, 80}}, 0, "", n},
      {"meno di 48 ore", {{0, 90}, {12, 80}, {24, 70}, {47, 60}}, 0, "", n},
      {"esattamente 48 ore", {{192, 90}, {216, 80}, {240, 70}}, 0, "2026-03-18", 7},
      {"già finito ieri", {{0, 30}, {24, 20}, {48, 10}}, 0, "2026-03-04", 0},
      {"a zero", {{0, 30}, {24, 20}, {48, 10}, {72, 0}}, 0, "2026-03-04", 0},
      {"a zero da sempre", {{0, 0}, {24, 0}, {48, 0}}, 0, "", 0},
      {"oltre un anno", {{0, 100}, {72, 100}, {144, 100}, {168, 99}, {216, 99}}, 0, "", n},
      {"percentuale assente saltata",
       {{0, 60}, {24, n}, {48, 50}, {72, n}, {96, 40}},
       0,
       "2026-03-13",
       2},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    Sito s;
    for (std::size_t i = 0; i < c.punti.size(); ++i) {
      const Tempo t = giorno(0) + std::chrono::hours(c.punti[i].first);
      Stampante st = stampanteProva("127.0.0.1", "A", t, 100);
      st.Consumabili = {prova::consumabileProva("Toner nero", "nero", c.punti[i].second)};
      // A supply the printer listed once and no longer: not in the report.
      if (i == 0) st.Consumabili.push_back(prova::consumabileProva("Vaschetta", "", 30));
      s.salva(prova::letturaProva(t, {st}));
    }
    const auto r = s.calcola(giorno(10));
    ASSERT_EQ(r.Stampanti.size(), 1u);
    const auto& cs = r.Stampanti[0].Consumabili;
    ASSERT_EQ(cs.size(), c.punti.size() == 1 ? 2u : 1u);
    const auto& f = cs[0];
    EXPECT_EQ(f.Descrizione, "Toner nero");
    EXPECT_EQ(f.Percentuale, c.punti.back().second);
    EXPECT_EQ(f.Cambi.size(), c.cambi);
    EXPECT_EQ(f.EsaurimentoPrevisto, c.esaurimento);
    EXPECT_EQ(f.GiorniRimasti, c.giorniRimasti);
  }
}

// What cannot be read is named and listed, never fatal; what is not named *.json is not looked at.
TEST(RapportoFile, IgnorateConIlMotivo) {
  Sito s;
  s.salva(prova::letturaProva(giorno(0), {stampanteProva("127.0.0.1", "A", giorno(0), 100)}));
  const std::string inizio = R"("inizio": "2026-03-02T12:00:00Z")";
  s.file("a-rotto.json", "{" + inizio + R"(, "stampanti": [)");
  s.file("b-vuoto.json", "");
  s.file("c-lista.json", "[1, 2]");
  s.file("d-senza-inizio.json", R"({"stampanti": null})");
  s.file("e-stampanti-testo.json", "{" + inizio + R"(, "stampanti": "nessuna"})");
  s.file("f-stampante-numero.json", "{" + inizio + R"(, "stampanti": [1]})");
  s.file("g-ora-locale.json", R"({"inizio": "2026-03-02T13:00:00+01:00"})");
  s.file("h-latin1.json", "{" + inizio + ", \"pc\": \"caff\xE8\"}");
  s.file("i-grande.json", std::string(rapporto::kLetturaMassima + 1, ' '));
  s.file("j-numero.json", "42");
  // Exactly at the bound: read.
  std::string alLimite = "{" + inizio + R"(, "stampanti": null})";
  alLimite.resize(rapporto::kLetturaMassima, ' ');
  s.file("l-al-limite.json", alLimite);
  fs::create_directories(s.t.percorso() / "letture" / "k-cartella.json");
  // A write cut short and a stray file: never read, never listed.
  s.file("2026-03-02_120000.json.tmp", "{" + inizio + R"(, "stampanti": null})");
  s.file("note.txt", "{}");
  const auto r = s.calcola(giorno(10));
  std::vector<std::pair<std::string, std::string>> ignorate;
  for (const auto& i : r.Ignorate) ignorate.emplace_back(i.File, i.Motivo);
  EXPECT_EQ(ignorate,
            (std::vector<std::pair<std::string, std::string>>{
                {"a-rotto.json", "JSON non valido"},
                {"b-vuoto.json", "file vuoto"},
                {"c-lista.json", "non è una lettura: non è un oggetto JSON"},
                {"d-senza-inizio.json", "non è una lettura: manca inizio"},
                {"e-stampanti-testo.json", "non è una lettura: stampanti non è un elenco"},
                {"f-stampante-numero.json", "non è una lettura: una stampante non è un oggetto"},
                {"g-ora-locale.json", "non è una lettura: inizio non è un istante UTC"},
                {"h-latin1.json", "JSON non valido"},
                {"i-grande.json", "file troppo grande (oltre 16 MiB)"},
                {"j-numero.json", "non è una lettura: non è un oggetto JSON"},
                {"k-cartella.json", "non è un file"},
            }));
  EXPECT_EQ(r.Letture, 2);
  ASSERT_EQ(r.Stampanti.size(), 1u);
}

// A file's own instants may be centuries apart, at the ends of the years the reader takes: the
// figures still come out (a line over 230 years forecasts nothing).
TEST(RapportoFile, IstantiEstremiDelleStampanti) {
  Sito s;
  const char* lette[] = {"1970-01-01T00:00:00Z", "2026-03-02T12:00:00Z", "2200-12-31T00:00:00Z"};
  for (int i = 0; i < 3; ++i) {
    Stampante st = stampanteProva("127.0.0.1", "A", istante(lette[i]), 100 - i);
    st.Consumabili = {prova::consumabileProva("Toner", "nero", 90 - 10 * i)};
    s.salva(prova::letturaProva(giorno(i), {st}));
  }
  const auto r = s.calcola(giorno(10));
  ASSERT_EQ(r.Stampanti.size(), 1u);
  EXPECT_EQ(r.Stampanti[0].Prima, istante(lette[0]));
  EXPECT_EQ(r.Stampanti[0].Azzeramenti.size(), 2u);
  EXPECT_EQ(r.Stampanti[0].Consumabili[0].GiorniRimasti, std::nullopt);
}

// Fields of the wrong kind count as absent; the rest of the reading stands.
TEST(RapportoFile, CampiDelTipoSbagliatoSonoAssenti) {
  auto l = rapporto::leggiLetturaSalvata(
      R"({"inizio": "2026-03-02T12:00:00Z", "pc": 5, "cliente": "C", "stampanti": [)"
      R"({"ip": "127.0.0.1", "matricola": ["x"], "nome": {"a": "b"}, "contatori": )"
      R"({"totale": 1.5, "bn": "10", "colore": 18446744073709551615}, "letta_il": "ieri"},)"
      R"({"ip": "127.0.0.2", "contatori": {"totale": -3}, "consumabili": [7, {"percentuale": 40}],)"
      R"( "allarmi": [{"testo": "Carta"}], "stato": {"avvisi": ["a", 1, "b"]}}]})");
  ASSERT_TRUE(l) << l.error().messaggio();
  EXPECT_EQ(l->PC, "");
  EXPECT_EQ(l->Cliente, "C");
  ASSERT_TRUE(l->Stampanti);
  ASSERT_EQ(l->Stampanti->size(), 2u);
  const Stampante& a = (*l->Stampanti)[0];
  EXPECT_EQ(a.Matricola, "");
  EXPECT_EQ(a.Nome, "");
  EXPECT_FALSE(a.Contatori.Totale || a.Contatori.BN || a.Contatori.Colore);
  EXPECT_EQ(a.LettaIl, istante("2026-03-02T12:00:00Z"));
  const Stampante& b = (*l->Stampanti)[1];
  EXPECT_EQ(b.Contatori.Totale, -3);
  ASSERT_EQ(b.Consumabili.size(), 1u);
  EXPECT_EQ(b.Consumabili[0].Percentuale, 40);
  ASSERT_EQ(b.Allarmi.size(), 1u);
  EXPECT_EQ(b.Allarmi[0].Testo, "Carta");
  EXPECT_EQ(b.Stato.Avvisi, (std::vector<std::string>{"a", "b"}));
}

// The period is the last N×24 hours up to now, both ends included; a reading from the future
// (a clock set wrong) is not in it.
TEST(RapportoPeriodo, EstremiEGiorni) {
  Sito s;
  const Tempo ora = giorno(40);
  for (Tempo t : {ora - 31 * 24h - 1s, ora - 31 * 24h, ora, ora + 1h})
    s.salva(prova::letturaProva(t, {stampanteProva("127.0.0.1", "A", t, 100)}));
  EXPECT_EQ(s.calcola(ora).Letture, 2);
  EXPECT_EQ(s.calcola(ora, 1).Letture, 1);
  EXPECT_EQ(s.calcola(ora, 3660).Letture, 3);
  for (std::int64_t g : {0, -1, 3661}) {
    auto r = rapporto::calcola(s.dati(), g, ora, "0.5.0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio(), "--giorni deve essere tra 1 e 3660");
  }
  auto r = rapporto::calcola(s.dati() + "/manca", 31, ora, "0.5.0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messaggio(), "cartella dati inesistente: " + s.dati() + "/manca");
  EXPECT_FALSE(fs::exists(s.t.percorso() / "manca"));
}

// Two printers over a month's end, as JSON and CSV. The same text on Linux and, from the same
// folder, under Wine.
TEST(RapportoFormati, JsonECsv) {
  Sito s;
  for (int d = 0; d < 3; ++d) {
    const Tempo t = istante("2026-03-30T12:00:00Z") + std::chrono::days(d);
    Stampante a = stampanteProva("127.0.0.10", "A;1", t + 2s, 100 + 10 * d + 10 * (d == 2),
                                 60 + 5 * d + 5 * (d == 2), 40 + 5 * d + 5 * (d == 2));
    a.Nome = "Sala \"grande\"; 2° piano";
    a.Posizione = "<b>";
    a.MAC = "AA:BB:CC:DD:EE:FF";
    a.Stato = {"in funzione", "inattiva", {"carta in esaurimento"}};
    Allarme allarme;
    allarme.Gravita = 4;
    allarme.Testo = "Carta esaurita";
    a.Allarmi = {allarme};
    a.Consumabili = {prova::consumabileProva("Toner nero", "nero", 50 - 5 * d)};
    std::vector<Stampante> v = {a};
    if (d < 2) {
      Stampante b = stampanteProva("127.0.0.9", "", t + 1s, 5 - 2 * d);
      b.MAC = "00:11:22:33:44:55";
      v.insert(v.begin(), b);
    }
    s.salva(prova::letturaProva(t, std::move(v)));
  }
  s.file("rotto.json", "{");
  const Tempo ora = istante("2026-04-02T18:00:00Z");
  const auto r = s.calcola(ora);
  // The mode writes the very same text to --json.
  std::ostringstream uscita, errori;
  Contesto c{uscita, errori};
  c.servizi.adesso = [ora] { return ora; };
  ASSERT_EQ(avvia({"rapporto", "--config", s.t / "lettore.json", "--json", s.t / "r.json"}, c), 0)
      << errori.str();
  EXPECT_EQ(leggiFile(s.t / "r.json").value_or(""), rapporto::jsonRapporto(r));
  EXPECT_EQ(rapporto::jsonRapporto(r), R"({
  "formato": 1,
  "generato_il": "2026-04-02T18:00:00Z",
  "lettore": "0.5.0",
  "cliente": "Studio Rossi",
  "pc": "UFFICIO-1",
  "id_lettore": "0123456789abcdef01234567",
  "dal": "2026-03-02T18:00:00Z",
  "al": "2026-04-02T18:00:00Z",
  "giorni": 31,
  "letture": 3,
  "ignorate": [
    {
      "file": "rotto.json",
      "motivo": "JSON non valido"
    }
  ],
  "pagine": {
    "totale": 30,
    "bn": 15,
    "colore": 15
  },
  "stampanti": [
    {
      "chiave": "mac:00:11:22:33:44:55",
      "ip": "127.0.0.9",
      "mac": "00:11:22:33:44:55",
      "marca": "Kyocera",
      "modello": "ECOSYS M5526cdn",
      "matricola": "",
      "nome": "",
      "posizione": "",
      "protocollo": "snmp",
      "prima": "2026-03-30T12:00:01Z",
      "ultima": "2026-03-31T12:00:01Z",
      "letture": 2,
      "mancate": 1,
      "assente_da": "2026-04-01T12:00:00Z",
      "pagine": {
        "totale": 0,
        "bn": null,
        "colore": null
      },
      "azzeramenti": [
        "2026-03-31T12:00:01Z"
      ],
      "al_giorno": [],
      "stato": {
        "dispositivo": "",
        "stampante": "",
        "avvisi": []
      },
      "allarmi": [],
      "consumabili": []
    },
    {
      "chiave": "matricola:A;1",
      "ip": "127.0.0.10",
      "mac": "AA:BB:CC:DD:EE:FF",
      "marca": "Kyocera",
      "modello": "ECOSYS M5526cdn",
      "matricola": "A;1",
      "nome": "Sala \"grande\"; 2° piano",
      "posizione": "\u003cb\u003e",
      "protocollo": "snmp",
      "prima": "2026-03-30T12:00:02Z",
      "ultima": "2026-04-01T12:00:02Z",
      "letture": 3,
      "mancate": 0,
      "assente_da": null,
      "pagine": {
        "totale": 30,
        "bn": 15,
        "colore": 15
      },
      "azzeramenti": [],
      "al_giorno": [
        {
          "giorno": "2026-03-31",
          "totale": 10,
          "bn": 5,
          "colore": 5
        },
        {
          "giorno": "2026-04-01",
          "totale": 20,
          "bn": 10,
          "colore": 10
        }
      ],
      "stato": {
        "dispositivo": "in funzione",
        "stampante": "inattiva",
        "avvisi": [
          "carta in esaurimento"
        ]
      },
      "allarmi": [
        "Carta esaurita"
      ],
      "consumabili": [
        {
          "descrizione": "Toner nero",
          "colore": "nero",
          "tipo": "toner",
          "percentuale": 40,
          "stato": "disponibile",
          "cambi": [],
          "esaurimento_previsto": "2026-04-09",
          "giorni_rimasti": 6
        }
      ]
    }
  ]
})");
  EXPECT_EQ(rapporto::csvRapporto(r),
            "\xEF\xBB\xBFmese;chiave;marca;modello;matricola;ip;nome;totale;bn;colore\r\n"
            "2026-03;\"matricola:A;1\";Kyocera;ECOSYS M5526cdn;\"A;1\";127.0.0.10;"
            "\"Sala \"\"grande\"\"; 2° piano\";10;5;5\r\n"
            "2026-04;\"matricola:A;1\";Kyocera;ECOSYS M5526cdn;\"A;1\";127.0.0.10;"
            "\"Sala \"\"grande\"\"; 2° piano\";20;10;10\r\n");
  // Every line ends in CRLF, and a line end inside a field is quoted.
  rapporto::Rapporto vuoto;
  EXPECT_EQ(rapporto::csvRapporto(vuoto),
            "\xEF\xBB\xBFmese;chiave;marca;modello;matricola;ip;nome;totale;bn;colore\r\n");
  rapporto::FiguraStampante f;
  f.Chiave = "ip:1";
  f.Nome = "due\r\nrighe";
  f.AlMese = {{"2026-03", {std::nullopt, 4, std::nullopt}}};
  vuoto.Stampanti = {f};
  EXPECT_TRUE(rapporto::csvRapporto(vuoto).ends_with("2026-03;ip:1;;;;;\"due\r\nrighe\";;4;\r\n"));
  // A printer's text that a spreadsheet would run as a formula stays text.
  f.Marca = "=HYPERLINK(\"http://x\";\"clic\")";
  f.Modello = "+1";
  f.Matricola = "-2+3";
  f.Nome = "@SUM(A1)";
  f.IP = "\t=1";
  vuoto.Stampanti = {f};
  EXPECT_TRUE(rapporto::csvRapporto(vuoto).ends_with(
      "2026-03;ip:1;\"'=HYPERLINK(\"\"http://x\"\";\"\"clic\"\")\";'+1;'-2+3;'\t=1;'@SUM(A1);;4;\r\n"))
      << rapporto::csvRapporto(vuoto);
}

}  // namespace rapporto_test
}  // namespace lettore
