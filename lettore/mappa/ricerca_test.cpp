// The order of the candidates: nearest first, then the life count, the maker's branch, the rest
// and numeric OID order; sums of two objects of one table only when nothing equals; by difference
// exact rises only, with the count of the other changes.
#include "lettore/mappa/ricerca.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lettore {
namespace {

struct Sezione {
  std::string nome;
  std::string oid;
  std::vector<std::string> righe;  // "<oid> = <value>", in OID order
};

// A dump with the given sections, parsed; the test fails when the fixture is not a valid dump.
DiagnosiLetta diagnosiDi(const std::vector<Sezione>& sezioni,
                         const std::string& oggetto = "1.3.6.1.4.1.11.2.3.9.1") {
  std::string t = fmt::format(
      "# Diagnosi lettore Quorin 0.5.0\n# Stampante 10.0.0.7, SNMP v2c, community \"public\"\n"
      "# Data 05/03/2025 14:07:09\n# Marca HP, sysObjectID {}\n# Descrizione prova\n#\n"
      "# Annotare qui i contatori letti sul pannello nello stesso momento:\n"
      "#   totale:            bianco e nero:            colore:\n#\n",
      oggetto);
  for (const Sezione& s : sezioni) {
    t += fmt::format("\n## {} ({}): {} valori\n", s.nome, s.oid, s.righe.size());
    for (const std::string& r : s.righe) t += r + "\n";
  }
  auto d = analizzaDiagnosi("prova.txt", t);
  EXPECT_TRUE(d) << d.error().messaggio();
  return d ? std::move(*d) : DiagnosiLetta{};
}

const std::string kPrivato = "Ramo privato del produttore";

std::vector<std::pair<std::string, std::int64_t>> oidEScarti(const ContatoreMappa& c) {
  std::vector<std::pair<std::string, std::int64_t>> r;
  for (const CandidatoMappa& k : c.Candidati) r.emplace_back(k.Oid, k.Scarto);
  return r;
}

TEST(RicercaMappa, OrdineDeiCandidatiPerValore) {
  const DiagnosiLetta d = diagnosiDi({
      {"Dispositivi (Host Resources)",
       "1.3.6.1.2.1.25.3",
       {"1.3.6.1.2.1.25.3.2.1.3.1 = \"1000\"",  // a text, never a candidate
        "1.3.6.1.2.1.25.3.5.1.2.1 = 1000", "1.3.6.1.2.1.25.3.5.1.2.2 = 995"}},
      {"Printer MIB",
       "1.3.6.1.2.1.43",
       {"1.3.6.1.2.1.43.10.2.1.4.1.1 = 1000", "1.3.6.1.2.1.43.10.2.1.5.1.1 = -9223372036854775808",
        "1.3.6.1.2.1.43.10.2.1.6.1.1 = 9223372036854775807"}},
      {kPrivato,
       "1.3.6.1.4.1.11",
       {"1.3.6.1.4.1.11.2.9.0 = 1005", "1.3.6.1.4.1.11.2.10.0 = 1000",
        "1.3.6.1.4.1.11.2.11.0 = 1020", "1.3.6.1.4.1.11.2.12.0 = 1021",
        "1.3.6.1.4.1.11.2.100.0 = 1005"}},
  });
  const ContatoreMappa c = cercaPerValore(d, "totale", 1000, 20);
  EXPECT_EQ(c.Contatore, "totale");
  EXPECT_EQ(c.Cercato, 1000);
  EXPECT_EQ(oidEScarti(c), (std::vector<std::pair<std::string, std::int64_t>>{
                               {"1.3.6.1.2.1.43.10.2.1.4.1.1", 0},  // life count
                               {"1.3.6.1.4.1.11.2.10.0", 0},        // private branch
                               {"1.3.6.1.2.1.25.3.5.1.2.1", 0},     // the rest
                               {"1.3.6.1.4.1.11.2.9.0", 5},         // 9 before 100: numeric order
                               {"1.3.6.1.4.1.11.2.100.0", 5},
                               {"1.3.6.1.2.1.25.3.5.1.2.2", -5},
                               {"1.3.6.1.4.1.11.2.11.0", 20},  // the tolerance is inclusive
                           }));
  ASSERT_EQ(c.Candidati.size(), 7u);
  const CandidatoMappa& primo = c.Candidati[0];
  EXPECT_EQ(primo.Sezione, "Printer MIB");
  EXPECT_EQ(primo.Valore, 1000);
  EXPECT_FALSE(primo.Prima);
  EXPECT_TRUE(primo.SommaDi.empty());
  EXPECT_EQ(primo.Motivo, "uguale al numero cercato; contatore di vita del Printer MIB");
  EXPECT_EQ(c.Candidati[1].Sezione, kPrivato);
  EXPECT_EQ(c.Candidati[1].Motivo, "uguale al numero cercato; ramo privato del produttore");
  EXPECT_EQ(c.Candidati[5].Motivo, "a 5 pagine dal numero cercato; altro oggetto");
  EXPECT_FALSE(c.AltriCambiati);

  // Tolerance 0: the exact ones only; no sums, since single objects equal the number.
  EXPECT_EQ(cercaPerValore(d, "totale", 1000, 0).Candidati.size(), 3u);
  // Extreme numbers neither overflow nor match.
  EXPECT_EQ(
      oidEScarti(cercaPerValore(d, "colore", INT64_MIN + 3, 20)),
      (std::vector<std::pair<std::string, std::int64_t>>{{"1.3.6.1.2.1.43.10.2.1.5.1.1", -3}}));
}

TEST(RicercaMappa, SommeDiDueOggettiDellaStessaTabella) {
  const DiagnosiLetta d = diagnosiDi({
      {"Printer MIB", "1.3.6.1.2.1.43", {"1.3.6.1.2.1.43.10.2.1.4.1.1 = 5000"}},
      {kPrivato,
       "1.3.6.1.4.1.11",
       {// one table (1.3.6.1.4.1.11.5.1): one- and two-sided, printer and copier
        "1.3.6.1.4.1.11.5.1.1.1 = 600", "1.3.6.1.4.1.11.5.1.1.2 = 400",
        "1.3.6.1.4.1.11.5.1.2.1 = 300", "1.3.6.1.4.1.11.5.1.2.2 = 700",
        "1.3.6.1.4.1.11.5.1.10.1 = 500", "1.3.6.1.4.1.11.5.1.10.2 = \"500\"",
        // another table: its 400 does not pair with the 600 above
        "1.3.6.1.4.1.11.6.1.1.1 = 400", "1.3.6.1.4.1.11.6.1.1.2 = 1"}},
  });
  const ContatoreMappa c = cercaPerValore(d, "bianco e nero", 1000, 20);
  ASSERT_EQ(c.Candidati.size(), 2u);
  // No single object within the tolerance; the 500 is not summed with itself nor with a text.
  std::vector<std::vector<std::string>> somme;
  for (const CandidatoMappa& k : c.Candidati) {
    somme.push_back(k.SommaDi);
    EXPECT_EQ(k.Oid, k.SommaDi.front());
    EXPECT_EQ(k.Valore, 1000);
    EXPECT_EQ(k.Scarto, 0);
    EXPECT_EQ(k.Sezione, kPrivato);
    EXPECT_EQ(k.Motivo, "somma di due oggetti della stessa tabella, uguale al numero cercato");
  }
  EXPECT_EQ(somme, (std::vector<std::vector<std::string>>{
                       {"1.3.6.1.4.1.11.5.1.1.1", "1.3.6.1.4.1.11.5.1.1.2"},
                       {"1.3.6.1.4.1.11.5.1.2.1", "1.3.6.1.4.1.11.5.1.2.2"},
                   }));

  // Singles within the tolerance come first; the sums follow while nothing equals exactly.
  const ContatoreMappa vicini = cercaPerValore(d, "bianco e nero", 900, 200);
  ASSERT_EQ(vicini.Candidati.size(), 3u);
  EXPECT_EQ(vicini.Candidati[0].Oid, "1.3.6.1.4.1.11.5.1.2.2");
  EXPECT_EQ(vicini.Candidati[0].Scarto, -200);
  EXPECT_TRUE(vicini.Candidati[0].SommaDi.empty());
  EXPECT_EQ(vicini.Candidati[1].SommaDi,
            (std::vector<std::string>{"1.3.6.1.4.1.11.5.1.1.1", "1.3.6.1.4.1.11.5.1.2.1"}));
  EXPECT_EQ(vicini.Candidati[2].SommaDi,
            (std::vector<std::string>{"1.3.6.1.4.1.11.5.1.1.2", "1.3.6.1.4.1.11.5.1.10.1"}));
  // 700 is an object of its own: 300 + 400 is not offered.
  const ContatoreMappa esatto = cercaPerValore(d, "colore", 700, 0);
  ASSERT_EQ(esatto.Candidati.size(), 1u);
  EXPECT_TRUE(esatto.Candidati[0].SommaDi.empty());
  // The pair of the other table.
  const ContatoreMappa altra = cercaPerValore(d, "totale", 401, 0);
  ASSERT_EQ(altra.Candidati.size(), 1u);
  EXPECT_EQ(altra.Candidati[0].SommaDi,
            (std::vector<std::string>{"1.3.6.1.4.1.11.6.1.1.1", "1.3.6.1.4.1.11.6.1.1.2"}));
}

TEST(RicercaMappa, AlPiuVentiCandidati) {
  Sezione s{kPrivato, "1.3.6.1.4.1.11", {}};
  for (int i = 1; i <= 30; ++i) s.righe.push_back(fmt::format("1.3.6.1.4.1.11.1.{}.0 = 50", i));
  for (int i = 1; i <= 30; ++i) s.righe.push_back(fmt::format("1.3.6.1.4.1.11.2.1.{} = 25", i));
  const DiagnosiLetta d = diagnosiDi({s});
  const ContatoreMappa uguali = cercaPerValore(d, "totale", 50, 0);
  ASSERT_EQ(uguali.Candidati.size(), kMassimoCandidati);
  EXPECT_EQ(uguali.Candidati.back().Oid, "1.3.6.1.4.1.11.1.20.0");
  // 435 pairs of 25 + 25 in one table; only the first twenty, by their first OID.
  const ContatoreMappa coppie =
      cercaPerValore(diagnosiDi({{kPrivato, "1.3.6.1.4.1.11",
                                  std::vector<std::string>(s.righe.begin() + 30, s.righe.end())}}),
                     "totale", 50, 0);
  ASSERT_EQ(coppie.Candidati.size(), kMassimoCandidati);
  EXPECT_EQ(coppie.Candidati[0].SommaDi,
            (std::vector<std::string>{"1.3.6.1.4.1.11.2.1.1", "1.3.6.1.4.1.11.2.1.2"}));
  EXPECT_EQ(coppie.Candidati[19].SommaDi,
            (std::vector<std::string>{"1.3.6.1.4.1.11.2.1.1", "1.3.6.1.4.1.11.2.1.21"}));
}

TEST(RicercaMappa, Differenza) {
  const DiagnosiLetta prima = diagnosiDi({
      {"Sistema", "1.3.6.1.2.1.1", {"1.3.6.1.2.1.1.3.0 = 1000", "1.3.6.1.2.1.1.7.0 = 72"}},
      {"Printer MIB", "1.3.6.1.2.1.43", {"1.3.6.1.2.1.43.10.2.1.4.1.1 = 1000"}},
      {kPrivato,
       "1.3.6.1.4.1.11",
       {"1.3.6.1.4.1.11.2.9.0 = 500", "1.3.6.1.4.1.11.2.10.0 = 200", "1.3.6.1.4.1.11.2.11.0 = 300",
        "1.3.6.1.4.1.11.2.12.0 = \"7\"", "1.3.6.1.4.1.11.2.13.0 = 9",
        "1.3.6.1.4.1.11.2.14.0 = -9223372036854775808"}},
  });
  const DiagnosiLetta dopo = diagnosiDi({
      {"Sistema", "1.3.6.1.2.1.1", {"1.3.6.1.2.1.1.3.0 = 1005", "1.3.6.1.2.1.1.7.0 = 72"}},
      {"Printer MIB", "1.3.6.1.2.1.43", {"1.3.6.1.2.1.43.10.2.1.4.1.1 = 1005"}},
      {kPrivato,
       "1.3.6.1.4.1.11",
       {"1.3.6.1.4.1.11.2.9.0 = 502",                   // black and white
        "1.3.6.1.4.1.11.2.10.0 = 203",                  // colour
        "1.3.6.1.4.1.11.2.11.0 = 305",                  // total
        "1.3.6.1.4.1.11.2.12.0 = \"12\"",               // a text that changed: no object
        "1.3.6.1.4.1.11.2.13.0 = 8",                    // went down
        "1.3.6.1.4.1.11.2.14.0 = 9223372036854775807",  // a change beyond 64 bits
        "1.3.6.1.4.1.11.2.15.0 = 5"}},                  // only in the second dump
  });
  const std::vector<Cambiamento> c = cambiamenti(prima, dopo);
  ASSERT_EQ(c.size(), 7u);

  const ContatoreMappa totale = cercaPerDifferenza(dopo, c, "totale", 5);
  EXPECT_EQ(oidEScarti(totale), (std::vector<std::pair<std::string, std::int64_t>>{
                                    {"1.3.6.1.2.1.43.10.2.1.4.1.1", 0},
                                    {"1.3.6.1.4.1.11.2.11.0", 0},
                                    {"1.3.6.1.2.1.1.3.0", 0},
                                }));
  EXPECT_EQ(totale.AltriCambiati, 4);
  EXPECT_EQ(totale.Candidati[1].Prima, 300);
  EXPECT_EQ(totale.Candidati[1].Valore, 305);
  EXPECT_EQ(totale.Candidati[1].Motivo,
            "aumentato esattamente di 5 pagine; ramo privato del produttore");

  const ContatoreMappa bn = cercaPerDifferenza(dopo, c, "bianco e nero", 2);
  EXPECT_EQ(oidEScarti(bn),
            (std::vector<std::pair<std::string, std::int64_t>>{{"1.3.6.1.4.1.11.2.9.0", 0}}));
  EXPECT_EQ(bn.AltriCambiati, 6);
  const ContatoreMappa nessuno = cercaPerDifferenza(dopo, c, "colore", 4);
  EXPECT_TRUE(nessuno.Candidati.empty());
  EXPECT_EQ(nessuno.AltriCambiati, 7);
}

}  // namespace
}  // namespace lettore
