// The site's counter profiles in lettore.json: every fault of a profile refuses the file naming the
// place, the file stays as it was, and profiles are written last and only when there is one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

// A well-formed OID spliced into the cases whose fault lies elsewhere, such as an unknown key or a
// missing model, so that the list itself gives no second reason to refuse. The round trip below
// expects it back unchanged.
const std::string kBN = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0";

// Each text goes through three ways in: caricaConfigurazione and caricaProfili read it from the
// file, analizzaConfigurazione takes the string. The first two put the file's path and " non è
// leggibile: " before the reason, the third returns the bare reason, so one expected text serves
// them all.
TEST(ProfiliConfigurazione, ErroriConIlPosto) {
  struct Caso {
    // A whole member of the JSON object, key included but without the outer braces, which the loop
    // adds together with the id.
    std::string profili;
    // The place counts from zero: profili[1].colore[0] is the first colour OID of the second
    // profile. A fault of the profile as a whole, such as an unknown key, stops at profili[0].
    std::string motivo;
  };
  // The OID cases mark the edges of what is accepted: at least two numbers ("1" fails), a first
  // number no higher than 2 ("3.1" fails), no leading dot, no leading zero ("06"), and numbers
  // that fit 32 bits (4294967296 is one too many). The last case shows that models are compared
  // without regard to case or outer blanks, while the message quotes the model as written.
  const Caso casi[] = {
      {R"("profili": {})", R"(il campo "profili" deve essere un elenco di profili)"},
      {R"("profili": ["HP"])", "profili[0]: deve essere un oggetto"},
      {R"("profili": [{"modello": "A", "bn": [")" + kBN + R"("], "colour": []}])",
       R"(profili[0]: chiave "colour" sconosciuta (ammesse: modello, bn, colore, totale))"},
      {R"("profili": [{"bn": [")" + kBN + R"("]}])",
       "profili[0].modello: manca il modello della stampante"},
      {R"("profili": [{"modello": "  ", "bn": [")" + kBN + R"("]}])", "profili[0].modello: è vuoto"},
      {R"("profili": [{"modello": 5, "bn": [")" + kBN + R"("]}])",
       "profili[0].modello: deve essere un testo"},
      {R"("profili": [{"modello": "A"}])",
       R"(profili[0]: nessun contatore (indicare "bn", "colore" o "totale"))"},
      {R"("profili": [{"modello": "A", "totale": []}])", "profili[0].totale: l'elenco è vuoto"},
      {R"("profili": [{"modello": "A", "bn": ")" + kBN + R"("}])",
       "profili[0].bn: deve essere un elenco di OID (da 1 a 4)"},
      {R"("profili": [{"modello": "A", "bn": ["1.1", "1.2", "1.3", "1.4", "1.5"]}])",
       "profili[0].bn: 5 OID, al massimo 4"},
      {R"("profili": [{"modello": "A", "bn": ["1.1"]}, {"modello": "B", "colore": ["1.3.6.1.x"]}])",
       R"(profili[1].colore[0]: "1.3.6.1.x" non è un OID numerico)"},
      {R"("profili": [{"modello": "A", "colore": ["1.1", ".1.3.6.1"]}])",
       R"(profili[0].colore[1]: ".1.3.6.1" non è un OID numerico)"},
      {R"("profili": [{"modello": "A", "colore": ["1.3.06.1"]}])",
       R"(profili[0].colore[0]: "1.3.06.1" non è un OID numerico)"},
      {R"("profili": [{"modello": "A", "colore": ["1.3.6.4294967296"]}])",
       R"(profili[0].colore[0]: "1.3.6.4294967296" non è un OID numerico)"},
      {R"("profili": [{"modello": "A", "colore": ["1"]}])",
       R"(profili[0].colore[0]: "1" non è un OID numerico)"},
      {R"("profili": [{"modello": "A", "colore": ["3.1"]}])",
       R"(profili[0].colore[0]: "3.1" non è un OID numerico)"},
      {R"("profili": [{"modello": "A", "colore": [7]}])",
       "profili[0].colore[0]: 7 non è un OID numerico"},
      {R"("profili": [{"modello": "HP LaserJet 500", "bn": ["1.1"]},
                      {"modello": " hp laserjet 500 ", "colore": ["1.2"]}])",
       R"(profili[1].modello: il modello " hp laserjet 500 " ha già un profilo in profili[0])"},
  };
  prova::CartellaTemporanea t;
  const std::string file = t / "lettore.json";
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.profili);
    // The id is present and well formed, which leaves the profile as the one thing to refuse.
    const std::string testo = R"({"id": "0123456789abcdef01234567", )" + c.profili + "}";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the load below. Truncation removes the longer text of an earlier case.
    std::ofstream(percorsoDa(file), std::ios::binary | std::ios::trunc) << testo;
    ConfigurazioneCaricata r = caricaConfigurazione(file);
    // Must be an ASSERT, since the next line dereferences the error; a case wrongly accepted ends
    // the test there.
    ASSERT_TRUE(r.errore);
    EXPECT_EQ(r.errore->messaggio(), file + " non è leggibile: " + c.motivo);
    // Compares the whole content, so a load that rewrote or reformatted a refused file would show
    // here.
    EXPECT_EQ(*leggiFile(file), testo);
    // The status report and the interactive modes refuse it the same way.
    auto analizzata = analizzaConfigurazione(testo);
    ASSERT_FALSE(analizzata);
    EXPECT_EQ(analizzata.error().messaggio(), c.motivo);
    auto profili = caricaProfili(file);
    ASSERT_FALSE(profili);
    EXPECT_EQ(profili.error().messaggio(), file + " non è leggibile: " + c.motivo);
  }
}

// One file is followed through load, writing, removal of the profiles and a reload with null; r
// carries the state from step to step, so the order matters.
TEST(ProfiliConfigurazione, LettiScrittiInFondoESoloSeCiSono) {
  prova::CartellaTemporanea t;
  const std::string file = t / "lettore.json";
  // Keys without regard to case, as everywhere in the file; null is no profiles.
  std::ofstream(percorsoDa(file), std::ios::binary)
      << R"({"id": "0123456789abcdef01234567", "Profili": [)"
      << R"({"Modello": "HP LaserJet 500 color M551", "BN": [")" << kBN
      << R"("], "colore": ["1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0"]},)"
      << R"({"modello": "Canon X", "totale": ["1.3.6.1.4.1.1602.1.11.1.3.1.4.101", "1.3.6.1.4.1.1602.1.11.1.3.1.4.102"]}]})";
  ConfigurazioneCaricata r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  ASSERT_EQ(r.configurazione.Profili.size(), 2u);
  EXPECT_EQ(r.configurazione.Profili[0].Modello, "HP LaserJet 500 color M551");
  EXPECT_EQ(r.configurazione.Profili[0].BN, std::vector<std::string>{kBN});
  // An absent counter key loads as an empty list, and the text expected below has no "totale" for
  // this profile: empty lists are left out when writing.
  EXPECT_TRUE(r.configurazione.Profili[0].Totale.empty());
  EXPECT_EQ(r.configurazione.Profili[1].Totale.size(), 2u);

  // Comparing the end of the text checks at once that the profiles come after "invio", that their
  // order is kept and that the keys return in lower case.
  const std::string testo = testoConfigurazione(r.configurazione);
  EXPECT_TRUE(testo.ends_with(R"(  "invio": {
    "indirizzo": "",
    "chiave": ""
  },
  "profili": [
    {
      "modello": "HP LaserJet 500 color M551",
      "bn": [
        "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0"
      ],
      "colore": [
        "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0"
      ]
    },
    {
      "modello": "Canon X",
      "totale": [
        "1.3.6.1.4.1.1602.1.11.1.3.1.4.101",
        "1.3.6.1.4.1.1602.1.11.1.3.1.4.102"
      ]
    }
  ]
})")) << testo;
  r.configurazione.Profili.clear();
  EXPECT_EQ(testoConfigurazione(r.configurazione).find("profili"), std::string::npos);
  // Without profiles the text must equal the default one but for the id. The 24 characters of the
  // id are cut from one copy at the position found in another, identical copy; were the id not
  // there, replace would throw and the test would fail.
  EXPECT_EQ(testoConfigurazione(predefinita()), testoConfigurazione(r.configurazione).replace(
                                                    testoConfigurazione(r.configurazione).find(
                                                        "0123456789abcdef01234567"),
                                                    24, ""));

  std::ofstream(percorsoDa(file), std::ios::binary | std::ios::trunc)
      << R"({"id": "0123456789abcdef01234567", "profili": null})";
  r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  EXPECT_TRUE(r.configurazione.Profili.empty());
}

// First with no file at all, then with a file that has profiles but no id; neither call may touch
// the disk.
TEST(ProfiliConfigurazione, CaricaProfiliNonCreaNulla) {
  prova::CartellaTemporanea t;
  const std::string file = t / "lettore.json";
  auto nessuno = caricaProfili(file);
  ASSERT_TRUE(nessuno) << nessuno.error().messaggio();
  EXPECT_TRUE(nessuno->profili.empty());
  // An absent file is an ordinary state: no error, no profiles, and nonLetto stays false.
  EXPECT_FALSE(nessuno->nonLetto);
  EXPECT_FALSE(std::filesystem::exists(percorsoDa(file)));

  std::ofstream(percorsoDa(file), std::ios::binary)
      << R"({"profili": [{"modello": "A", "bn": ["1.3.6.1.4.1.11.1"]}]})";
  auto letti = caricaProfili(file);
  ASSERT_TRUE(letti) << letti.error().messaggio();
  ASSERT_EQ(letti->profili.size(), 1u);
  // Read only: the file without an id is not given one.
  EXPECT_EQ(*leggiFile(file), R"({"profili": [{"modello": "A", "bn": ["1.3.6.1.4.1.11.1"]}]})");
}

}  // namespace
}  // namespace lettore
