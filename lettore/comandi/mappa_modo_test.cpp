// The counter mapping as a mode: arguments and options reach the search, the console tables and
// the JSON file have their fixed layout, and every refusal ends the run through the common exit
// with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/comandi/comandi.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace mappa_modo_test {

// Runs the `mappa` mode through the common dispatcher, with string streams in place of the console
// and diagnosis files written to a temporary folder. Each diagnosis is assembled as text: this
// header, with the printer's identity and the line for numbers read on its panel, then sections of
// "object = value" lines. One diagnosis leads to a search by value, two to a search by difference,
// and the numbers sought come from the options or from the header line. Tables and JSON are
// compared character by character, so a change of layout, even of one space, has to be repeated
// here.
std::string intestazione(const std::string& indirizzo, const std::string& oggetto,
                         const std::string& annotazione) {
  return "# Diagnosi lettore Quorin 0.5.0\n"
         "# Stampante " +
         indirizzo +
         ", SNMP v2c, community \"public\"\n"
         "# Data 05/03/2025 14:07:09\n"
         "# Marca HP, sysObjectID " +
         oggetto +
         "\n"
         "# Descrizione HP LaserJet 500 color M551\n"
         "#\n"
         "# Annotare qui i contatori letti sul pannello nello stesso momento:\n" +
         annotazione + "\n#\n";
}

// Serves both in the generated headers and in the expected errors, so the two cannot drift apart.
const std::string kHP = "1.3.6.1.4.1.11.2.3.9.1";
// The three labels with no numbers after them: a diagnosis with this line offers nothing to search
// for, and the numbers have to come from the options.
const std::string kSenzaNumeri = "#   totale:            bianco e nero:            colore:";

// Life count 12340, a maker's black-and-white counter 9998 and a colour counter kept as two
// objects of one table (1200 + 1145); a text that looks like the colour count.
std::string valori(const std::string& annotazione) {
  // The quoted "2345" has the digits of the colour count but is text. Searching for 2345 must
  // therefore find only the sum 1200 + 1145; if quoted values were taken as numbers, the expected
  // table would gain a row.
  return intestazione("10.0.0.7", kHP, annotazione) +
         "\n## Printer MIB (1.3.6.1.2.1.43): 1 valori\n"
         "1.3.6.1.2.1.43.10.2.1.4.1.1 = 12340\n"
         "\n## Ramo privato del produttore (1.3.6.1.4.1.11): 4 valori\n"
         "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0 = 9998\n"
         "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0 = \"2345\"\n"
         "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.8.0 = 1200\n"
         "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.9.0 = 1145\n";
}

// Gives one side of a before and after pair: two calls differ only in what is passed in. The
// system value 72 stays the same on both sides, so it never counts as changed, while `altro`
// stands for an object that changes without being one of the counters sought. The four numbers
// share a type, so their order at the call matters.
std::string differenza(const std::string& indirizzo, const std::string& oggetto, std::int64_t vita,
                       std::int64_t bn, std::int64_t colore, std::int64_t altro) {
  return intestazione(indirizzo, oggetto, kSenzaNumeri) +
         "\n## Sistema (1.3.6.1.2.1.1): 1 valori\n"
         "1.3.6.1.2.1.1.7.0 = 72\n"
         "\n## Printer MIB (1.3.6.1.2.1.43): 1 valori\n"
         "1.3.6.1.2.1.43.10.2.1.4.1.1 = " +
         std::to_string(vita) + "\n" +
         "\n## Ramo privato del produttore (1.3.6.1.4.1.11): 3 valori\n"
         "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0 = " +
         std::to_string(bn) + "\n" +
         "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0 = " + std::to_string(colore) + "\n" +
         "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.10.0 = " + std::to_string(altro) + "\n";
}

// `esegui` fills this by position, so the order of the fields has to match its return statement.
struct Corsa {
  int codice;
  std::string uscita;
  std::string errori;
};

// The argument list starts with the mode, without a program name. The streams belong to this call,
// and their text is copied out before they go away.
Corsa esegui(const std::vector<std::string>& argomenti) {
  std::ostringstream uscita, errori;
  Contesto c{uscita, errori};
  const int codice = avvia(argomenti, c);
  return {codice, uscita.str(), errori.str()};
}

TEST(MappaModo, ArgomentiENumeriMancanti) {
  prova::CartellaTemporanea t;
  const std::string a = t / "a.txt";
  const std::string b = t / "b.txt";
  // Both diagnoses exist and are readable, so each refusal in the table comes from the arguments
  // or from the missing numbers.
  ASSERT_TRUE(scriviSostituendo(a, valori(kSenzaNumeri), 0644));
  ASSERT_TRUE(scriviSostituendo(b, valori(kSenzaNumeri), 0644));
  const std::string manca = t / "manca.txt";
  struct Caso {
    std::vector<std::string> argomenti;
    std::string errori;
  };
  // The three-file case also passes a valid total, which leaves the number of files as its only
  // fault. 9223372036854775808 is one more than a signed 64-bit integer can hold.
  // 9223372036854775807 still fits, but black and white plus colour gives the total, and adding 1
  // overflows it.
  const Caso casi[] = {
      {{"mappa"}, "Errore: indica uno o due file di diagnosi\n"},
      {{"mappa", a, b, a, "--totale", "5"}, "Errore: indica uno o due file di diagnosi\n"},
      {{"mappa", a},
       "Errore: " + a +
           ": nessun contatore da cercare: annotarli nella diagnosi («totale:», «bianco e nero:», "
           "«colore:») o indicarli con --totale, --bn o --colore\n"},
      {{"mappa", a, b, "--scarto", "3"},
       "Errore: indica le pagine stampate tra le due diagnosi con --totale, --bn o --colore\n"},
      {{"mappa", a, "--totale", "9223372036854775808"}, "Errore: --totale: numero troppo grande\n"},
      {{"mappa", a, b, "--bn", "9223372036854775807", "--colore", "1"},
       "Errore: --bn e --colore: la somma è troppo grande\n"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.argomenti.size());
    const Corsa e = esegui(c.argomenti);
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita, R"()");
    EXPECT_EQ(e.errori, c.errori);
  }
  // Only the start of the message is compared, because the rest gives the reason for the failed
  // read. This failure ends with code 1 like the refusals above, whereas the option parser ends
  // with 2.
  const Corsa mancante = esegui({"mappa", manca, "--totale", "5"});
  EXPECT_EQ(mancante.codice, 1);
  EXPECT_TRUE(mancante.errori.starts_with("Errore: lettura di " + manca + ": ")) << mancante.errori;
  // A negative number is no number of pages: the option parser refuses it.
  EXPECT_EQ(esegui({"mappa", a, "--totale", "-5"}).codice, 2);
}

TEST(MappaModo, PerValoreConTabelleEJSON) {
  prova::CartellaTemporanea t;
  const std::string file = t / "diagnosi.txt";
  const std::string json = t / "mappa.json";
  // Dots and spaces inside a number are both read as thousands separators: "12.345" is 12345 and
  // "2 345" is 2345. The 10.000 for black and white is there to be overruled by the option below.
  ASSERT_TRUE(scriviSostituendo(
      file, valori("#   totale: 12.345     bianco e nero: 10.000     colore: 2 345"), 0644));
  // The option wins over the number written on the line.
  const Corsa e = esegui({"mappa", file, "--bn", "9990", "--json", json});
  EXPECT_EQ(e.codice, 0) << e.errori;
  // The notice about the saved file goes to the error stream, so the standard output holds nothing
  // but the tables.
  EXPECT_EQ(e.errori, "Mappa salvata in " + json + "\n");
  // Column widths follow the longest cell of each table, so a longer object name or reason shifts
  // the columns after it. Numbers carry thousands dots here and none in the JSON.
  EXPECT_EQ(
      e.uscita,
      R"(Stampante 10.0.0.7 (HP, sysObjectID 1.3.6.1.4.1.11.2.3.9.1): ricerca per valore, scarto ammesso 20 pagine

Totale 12.345:
  OGGETTO                      SEZIONE      VALORE  SCARTO  MOTIVO
  1.3.6.1.2.1.43.10.2.1.4.1.1  Printer MIB  12.340  -5      a 5 pagine dal numero cercato; contatore di vita del Printer MIB

Bianco e nero 9.990:
  OGGETTO                               SEZIONE                      VALORE  SCARTO  MOTIVO
  1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0  Ramo privato del produttore  9.998   +8      a 8 pagine dal numero cercato; ramo privato del produttore

Colore 2.345:
  OGGETTO                                                                      SEZIONE                      VALORE  SCARTO  MOTIVO
  1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.8.0 + 1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.9.0  Ramo privato del produttore  2.345   0       somma di due oggetti della stessa tabella, uguale al numero cercato
)");
  auto scritto = leggiFile(json);
  ASSERT_TRUE(scritto);
  // For a sum, "oid" holds the first of the two objects, "valore" the total of both, and
  // "somma_di" lists the pair. A candidate made of one object has no "somma_di" at all. The text
  // ends at the closing brace, without a newline.
  EXPECT_EQ(*scritto, R"({
  "metodo": "valori",
  "stampante": {
    "indirizzo": "10.0.0.7",
    "oggetto_snmp": "1.3.6.1.4.1.11.2.3.9.1",
    "marca": "HP"
  },
  "contatori": [
    {
      "contatore": "totale",
      "cercato": 12345,
      "candidati": [
        {
          "oid": "1.3.6.1.2.1.43.10.2.1.4.1.1",
          "sezione": "Printer MIB",
          "valore": 12340,
          "scarto": -5,
          "motivo": "a 5 pagine dal numero cercato; contatore di vita del Printer MIB"
        }
      ]
    },
    {
      "contatore": "bianco e nero",
      "cercato": 9990,
      "candidati": [
        {
          "oid": "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0",
          "sezione": "Ramo privato del produttore",
          "valore": 9998,
          "scarto": 8,
          "motivo": "a 8 pagine dal numero cercato; ramo privato del produttore"
        }
      ]
    },
    {
      "contatore": "colore",
      "cercato": 2345,
      "candidati": [
        {
          "oid": "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.8.0",
          "sezione": "Ramo privato del produttore",
          "valore": 2345,
          "scarto": 0,
          "somma_di": [
            "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.8.0",
            "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.9.0"
          ],
          "motivo": "somma di due oggetti della stessa tabella, uguale al numero cercato"
        }
      ]
    }
  ]
})");
}

TEST(MappaModo, NienteTrovatoNonEUnErrore) {
  prova::CartellaTemporanea t;
  const std::string file = t / "diagnosi.txt";
  const std::string json = t / "mappa.json";
  ASSERT_TRUE(scriviSostituendo(file, valori(kSenzaNumeri), 0644));
  // The number nearest to 777 is 1145, which is 368 away and far outside the 20 pages allowed. An
  // empty search is still a result: the exit code is 0, the console suggests the other method and
  // the JSON is written.
  const Corsa e = esegui({"mappa", file, "--colore", "777", "--json", json});
  EXPECT_EQ(e.codice, 0) << e.errori;
  EXPECT_EQ(
      e.uscita,
      R"(Stampante 10.0.0.7 (HP, sysObjectID 1.3.6.1.4.1.11.2.3.9.1): ricerca per valore, scarto ammesso 20 pagine

Colore 777:
  Nessun oggetto trovato. Provare il metodo differenziale: una diagnosi prima e una dopo la stampa di poche pagine note, poi
  lettore mappa prima.txt dopo.txt --bn N --colore N
)");
  auto scritto = leggiFile(json);
  ASSERT_TRUE(scritto);
  // Only the counter asked for is listed, and its empty "candidati" array is kept rather than left
  // out.
  EXPECT_EQ(*scritto, R"({
  "metodo": "valori",
  "stampante": {
    "indirizzo": "10.0.0.7",
    "oggetto_snmp": "1.3.6.1.4.1.11.2.3.9.1",
    "marca": "HP"
  },
  "contatori": [
    {
      "contatore": "colore",
      "cercato": 777,
      "candidati": []
    }
  ]
})");
}

TEST(MappaModo, PerDifferenza) {
  prova::CartellaTemporanea t;
  const std::string prima = t / "prima.txt";
  const std::string dopo = t / "dopo.txt";
  const std::string json = t / "mappa.json";
  // From one diagnosis to the other the life count rises by 5, black and white by 2, colour by 3
  // and the unrelated object by 4, an amount that matches none of the counters.
  ASSERT_TRUE(scriviSostituendo(prima, differenza("10.0.0.7", kHP, 1000, 700, 300, 5), 0644));
  ASSERT_TRUE(scriviSostituendo(dopo, differenza("10.0.0.7", kHP, 1005, 702, 303, 9), 0644));
  // No total is given: it is worked out as 2 + 3 = 5 and gets a table of its own, ahead of the
  // other two.
  const Corsa e = esegui({"mappa", prima, dopo, "--bn", "2", "--colore", "3", "--json", json});
  EXPECT_EQ(e.codice, 0) << e.errori;
  // Four objects change in all, so each table shows its one match and counts the other 3. Black
  // and white and colour together also rise by 5, yet the total lists only the life count and no
  // sum of the two.
  EXPECT_EQ(
      e.uscita,
      R"(Stampante 10.0.0.7 (HP, sysObjectID 1.3.6.1.4.1.11.2.3.9.1): ricerca per differenza tra le due diagnosi

Totale +5 pagine:
  OGGETTO                      SEZIONE      PRIMA  DOPO   DIFFERENZA  MOTIVO
  1.3.6.1.2.1.43.10.2.1.4.1.1  Printer MIB  1.000  1.005  +5          aumentato esattamente di 5 pagine; contatore di vita del Printer MIB
  Altri oggetti cambiati: 3

Bianco e nero +2 pagine:
  OGGETTO                               SEZIONE                      PRIMA  DOPO  DIFFERENZA  MOTIVO
  1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0  Ramo privato del produttore  700    702   +2          aumentato esattamente di 2 pagine; ramo privato del produttore
  Altri oggetti cambiati: 3

Colore +3 pagine:
  OGGETTO                               SEZIONE                      PRIMA  DOPO  DIFFERENZA  MOTIVO
  1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0  Ramo privato del produttore  300    303   +3          aumentato esattamente di 3 pagine; ramo privato del produttore
  Altri oggetti cambiati: 3
)");
  auto scritto = leggiFile(json);
  ASSERT_TRUE(scritto);
  // In this method "cercato" is the expected increase, not a counter reading. "valore" is the
  // reading after and "prima" the one before, and "scarto" is how far the increase is from the
  // expected one: 1005 - 1000 - 5 = 0.
  EXPECT_EQ(*scritto, R"({
  "metodo": "differenza",
  "stampante": {
    "indirizzo": "10.0.0.7",
    "oggetto_snmp": "1.3.6.1.4.1.11.2.3.9.1",
    "marca": "HP"
  },
  "contatori": [
    {
      "contatore": "totale",
      "cercato": 5,
      "candidati": [
        {
          "oid": "1.3.6.1.2.1.43.10.2.1.4.1.1",
          "sezione": "Printer MIB",
          "valore": 1005,
          "prima": 1000,
          "scarto": 0,
          "motivo": "aumentato esattamente di 5 pagine; contatore di vita del Printer MIB"
        }
      ],
      "altri_cambiati": 3
    },
    {
      "contatore": "bianco e nero",
      "cercato": 2,
      "candidati": [
        {
          "oid": "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0",
          "sezione": "Ramo privato del produttore",
          "valore": 702,
          "prima": 700,
          "scarto": 0,
          "motivo": "aumentato esattamente di 2 pagine; ramo privato del produttore"
        }
      ],
      "altri_cambiati": 3
    },
    {
      "contatore": "colore",
      "cercato": 3,
      "candidati": [
        {
          "oid": "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0",
          "sezione": "Ramo privato del produttore",
          "valore": 303,
          "prima": 300,
          "scarto": 0,
          "motivo": "aumentato esattamente di 3 pagine; ramo privato del produttore"
        }
      ],
      "altri_cambiati": 3
    }
  ]
})");
}

// Two diagnoses belong together only when both the address and the sysObjectID agree. Each case
// changes just one of them, so a check that looked at only one would let a case through.
TEST(MappaModo, StampantiDiverseNonScrivonoNulla) {
  prova::CartellaTemporanea t;
  const std::string prima = t / "prima.txt";
  const std::string json = t / "mappa.json";
  ASSERT_TRUE(scriviSostituendo(prima, differenza("10.0.0.7", kHP, 1000, 700, 300, 5), 0644));
  struct Caso {
    std::string indirizzo, oggetto;
  };
  for (const Caso& c : {Caso{"10.0.0.8", kHP}, Caso{"10.0.0.7", "1.3.6.1.4.1.11.2.3.9.2"}}) {
    SCOPED_TRACE(c.indirizzo + " " + c.oggetto);
    // The same file is replaced in each round, while the first diagnosis stays as it is.
    const std::string dopo = t / "dopo.txt";
    ASSERT_TRUE(
        scriviSostituendo(dopo, differenza(c.indirizzo, c.oggetto, 1005, 702, 303, 9), 0644));
    // The life count does rise by the 5 pages asked for, so without the identity check this search
    // would find a match and write the JSON file.
    const Corsa e = esegui({"mappa", prima, dopo, "--totale", "5", "--json", json});
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita, R"()");
    EXPECT_EQ(e.errori, "Errore: " + prima + " e " + dopo +
                            " sono diagnosi di stampanti diverse (10.0.0.7, sysObjectID " + kHP +
                            "; " + c.indirizzo + ", sysObjectID " + c.oggetto + ")\n");
    // The refusal has to come before any output. Neither round may create the file, so what the
    // first one does cannot hide a failure of the second.
    EXPECT_FALSE(std::filesystem::exists(percorsoDa(json)));
  }
}

}  // namespace
}  // namespace lettore
