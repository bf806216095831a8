// mappa --salva-profilo on small dumps: which object becomes the profile, what refuses it (naming
// the counter and why, with nothing written), and how the configuration file is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/comandi/comandi.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

const std::string kBN = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0";
const std::string kColore = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0";
// These two are in a dump only when `parti` is set; kAltro is in every dump and serves as the
// rival that can make a search ambiguous.
const std::string kParte1 = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.8.0";
const std::string kParte2 = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.9.0";
const std::string kAltro = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.10.0";

// A dump of an HP: the printer row names the model (with a firmware tail the reading drops), the
// life count 12340, black and white 9998, colour 2345 or, with `parti`, two objects adding up to
// it; `altro` is one more counter.
std::string dump(std::int64_t vita, std::int64_t bn, std::int64_t colore, std::int64_t altro,
                 bool parti = false, bool rigaStampante = true) {
  // The quotes in the description are escaped, as dump values are written; the test that takes the
  // model from it relies on this.
  std::string s =
      "# Diagnosi lettore Quorin 0.5.0\n"
      "# Stampante 10.0.0.7, SNMP v2c, community \"public\"\n"
      "# Data 05/03/2025 14:07:09\n"
      "# Marca HP, sysObjectID 1.3.6.1.4.1.11.2.3.9.1\n"
      "# Descrizione HP ETHERNET MULTI-ENVIRONMENT\n"
      "#\n"
      "# Annotare qui i contatori letti sul pannello nello stesso momento:\n"
      "#   totale:            bianco e nero:            colore:\n"
      "#\n"
      "\n## Sistema (1.3.6.1.2.1.1): 1 valori\n"
      "1.3.6.1.2.1.1.1.0 = \"HP ETHERNET \\\"MULTI\\\"-ENVIRONMENT\"\n";
  // Device 1 is a storage device and device 2 the printer, told apart by the type ending in 6 or
  // 5. The model must therefore come from the second row and not from "SanDisk", the first name
  // listed.
  if (rigaStampante) {
    s += "\n## Dispositivi (Host Resources) (1.3.6.1.2.1.25.3): 4 valori\n"
         "1.3.6.1.2.1.25.3.2.1.2.1 = \"1.3.6.1.2.1.25.3.1.6\"\n"
         "1.3.6.1.2.1.25.3.2.1.2.2 = \"1.3.6.1.2.1.25.3.1.5\"\n"
         "1.3.6.1.2.1.25.3.2.1.3.1 = \"SanDisk\"\n"
         "1.3.6.1.2.1.25.3.2.1.3.2 = \" HP LaserJet 500 color M551;FW 2309\"\n";
  }
  s += "\n## Printer MIB (1.3.6.1.2.1.43): 1 valori\n"
       "1.3.6.1.2.1.43.10.2.1.4.1.1 = " + std::to_string(vita) + "\n";
  // The count in the heading follows the lines below: three counters, or five with the two parts.
  s += "\n## Ramo privato del produttore (1.3.6.1.4.1.11): " + std::string(parti ? "5" : "3") +
       " valori\n";
  s += kBN + " = " + std::to_string(bn) + "\n";
  // With `parti` this object reads 0, so that a colour count can be reached only by adding the two
  // parts.
  s += kColore + " = " + std::to_string(parti ? 0 : colore) + "\n";
  if (parti) {
    s += kParte1 + " = 1200\n";
    // For a colour count of 2345 the parts are 1200 and 1145. Callers that set `parti` need a
    // count of at least 1200, or this part would go negative.
    s += kParte2 + " = " + std::to_string(colore - 1200) + "\n";
  }
  s += kAltro + " = " + std::to_string(altro) + "\n";
  return s;
}

struct Corsa {
  int codice;
  std::string uscita;
  std::string errori;
};

// The services in the context stay as they are: the runs in these tests are all `mappa` on dump
// files.
Corsa esegui(const std::vector<std::string>& argomenti) {
  std::ostringstream uscita, errori;
  Contesto c{uscita, errori};
  const int codice = avvia(argomenti, c);
  return {codice, uscita.str(), errori.str()};
}

// Gives the text from the profile's heading to the end, its leading newline included, or an empty
// string when no profile was announced, which is what the refusals check for.
std::string dopoLeTabelle(const std::string& uscita) {
  const std::size_t p = uscita.find("\nProfilo del modello");
  return p == std::string::npos ? std::string() : uscita.substr(p);
}

// One run covers three outcomes: the total is recognised as the life count and left out, black and
// white is found as the nearest single object, and colour as a sum of two.
TEST(ProfiloMappa, PerValoreSommaEContatoreDiVitaLasciatoFuori) {
  prova::CartellaTemporanea t;
  const std::string file = t / "diagnosi.txt";
  const std::string config = testoDa(t.percorso() / "dati" / "lettore.json");
  const std::string json = t / "mappa.json";
  ASSERT_TRUE(scriviSostituendo(file, dump(12340, 9998, 2345, 5000, true), 0644));
  // The configuration's other settings and profiles stay; another case of the same model is
  // the same model, and its profile is replaced.
  std::filesystem::create_directories(percorsoDa(t / "dati"));
  // The second profile differs from the dump's model only in its capitals and holds another OID,
  // so a replacement can be told from an addition. The file starts with mode 0644, which the check
  // at the end depends on.
  ASSERT_TRUE(scriviSostituendo(
      config,
      R"({"id": "0123456789abcdef01234567", "community": ["uff"], "porta": 1161,)"
      R"( "profili": [{"modello": "Canon X", "totale": ["1.3.6.1.4.1.1602.1.1"]},)"
      R"( {"modello": "hp laserjet 500 COLOR m551", "bn": ["1.3.6.1.4.1.11.1"]}]})",
      0644));
  // Against the dump, the total is 5 above the life count of 12340, black and white is 8 below
  // 9998, and colour is exactly 1200 + 1145.
  const Corsa e = esegui({"mappa", file, "--totale", "12345", "--bn", "9990", "--colore", "2345",
                          "--salva-profilo", "--config", config, "--json", json});
  ASSERT_EQ(e.codice, 0) << e.errori;
  EXPECT_EQ(dopoLeTabelle(e.uscita),
            "\nProfilo del modello «HP LaserJet 500 color M551» salvato in " + config +
                " (sostituisce il precedente):\n"
                "  totale         non salvato: contatore di vita del Printer MIB, già nella "
                "lettura\n"
                "  bianco e nero  " + kBN + "\n"
                "  colore         " + kParte1 + " + " + kParte2 + "\n");
  // The notice about the JSON file goes to the error stream even when the run succeeds, so that
  // stream is not empty here.
  EXPECT_EQ(e.errori, "Mappa salvata in " + json + "\n");
  auto c = caricaConfigurazione(config);
  ASSERT_FALSE(c.errore) << c.errore->messaggio();
  EXPECT_EQ(c.configurazione.ID, "0123456789abcdef01234567");
  EXPECT_EQ(c.configurazione.Porta, 1161);
  EXPECT_EQ(c.configurazione.Community, std::vector<std::string>{"uff"});
  // Still two profiles: the other model keeps its place and the matching one is replaced, not
  // added again.
  ASSERT_EQ(c.configurazione.Profili.size(), 2u);
  EXPECT_EQ(c.configurazione.Profili[0].Modello, "Canon X");
  const ProfiloSito& p = c.configurazione.Profili[1];
  // The spelling is now the one from the dump, not the one that was in the file.
  EXPECT_EQ(p.Modello, "HP LaserJet 500 color M551");
  EXPECT_EQ(p.BN, std::vector<std::string>{kBN});
  EXPECT_EQ(p.Colore, (std::vector<std::string>{kParte1, kParte2}));
  EXPECT_TRUE(p.Totale.empty());
  // The JSON file is the search's, as without the option.
  const Corsa senza = esegui({"mappa", file, "--totale", "12345", "--bn", "9990", "--colore",
                              "2345", "--json", t / "senza.json"});
  ASSERT_EQ(senza.codice, 0) << senza.errori;
  EXPECT_EQ(*leggiFile(json), *leggiFile(t / "senza.json"));
  // The profile's lines come after the usual output, which must be the same, character for
  // character, as in a run that saves nothing.
  EXPECT_TRUE(e.uscita.starts_with(senza.uscita));
#ifndef _WIN32
  // Saving narrows the file from 0644 to read and write for the owner only. The mask leaves out
  // special bits such as set-user-ID.
  EXPECT_EQ(std::filesystem::status(percorsoDa(config)).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

TEST(ProfiloMappa, ModelloDallaDescrizioneEConfigurazioneCreata) {
  prova::CartellaTemporanea t;
  const std::string file = t / "diagnosi.txt";
  // The folder "nuova" is not made by the test: saving has to create it along with the file.
  const std::string config = testoDa(t.percorso() / "nuova" / "lettore.json");
  ASSERT_TRUE(scriviSostituendo(file, dump(12340, 9998, 2345, 5000, false, false), 0644));
  const Corsa e = esegui({"mappa", file, "--bn", "9998", "--salva-profilo", "--config", config});
  ASSERT_EQ(e.codice, 0) << e.errori;
  auto c = caricaConfigurazione(config);
  ASSERT_FALSE(c.errore) << c.errore->messaggio();
  // No configuration existed to take an identifier from, so a new one of 24 characters is
  // generated.
  EXPECT_EQ(c.configurazione.ID.size(), 24u);
  ASSERT_EQ(c.configurazione.Profili.size(), 1u);
  // Without a printer row the walked description, unescaped, is the model.
  EXPECT_EQ(c.configurazione.Profili[0].Modello, "HP ETHERNET \"MULTI\"-ENVIRONMENT");
}

// Each refusal must leave the configuration byte for byte as it was, write no JSON file and
// announce no profile; the same dumps then serve for a save that succeeds.
TEST(ProfiloMappa, RifiutiSenzaScrivereNulla) {
  prova::CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  const std::string originale = R"({"id": "0123456789abcdef01234567"})";
  const std::string prima = t / "prima.txt";
  const std::string dopo = t / "dopo.txt";
  const std::string valori = t / "valori.txt";
  // Black and white and the other counter both 9998; colour 2345.
  ASSERT_TRUE(scriviSostituendo(valori, dump(12340, 9998, 2345, 9998), 0644));
  ASSERT_TRUE(scriviSostituendo(prima, dump(1000, 700, 300, 5), 0644));
  // +5 total, +2 black and white, +3 colour, and the other counter +2 as well.
  ASSERT_TRUE(scriviSostituendo(dopo, dump(1005, 702, 303, 7), 0644));
  struct Caso {
    std::vector<std::string> argomenti;
    std::string errore;
  };
  // In the first case 9995 is 3 away from both objects at 9998, and the colour, though found, is
  // not saved either. The second has two faults, and the error names both. In the third the only
  // counter asked for is the life count, which leaves nothing to save. The last two go by
  // difference: two objects rose by 2 and none by 4.
  const Caso casi[] = {
      {{"mappa", valori, "--bn", "9995", "--colore", "2345"},
       "bianco e nero: 2 oggetti alla stessa distanza, profilo non salvato"},
      {{"mappa", valori, "--bn", "9990", "--colore", "2000"},
       "bianco e nero: 2 oggetti alla stessa distanza; colore: nessun oggetto vicino al numero "
       "del pannello, profilo non salvato"},
      {{"mappa", valori, "--totale", "12341"},
       "niente da salvare: totale è il contatore di vita del Printer MIB, già nella lettura; "
       "profilo non salvato"},
      {{"mappa", prima, dopo, "--bn", "2", "--colore", "3"},
       "bianco e nero: 2 oggetti aumentati esattamente di 2 pagine, profilo non salvato"},
      {{"mappa", prima, dopo, "--colore", "4"},
       "colore: nessun oggetto è aumentato esattamente di 4 pagine, profilo non salvato"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.errore);
    // Each case starts from the same content, so a file changed by one case cannot affect the
    // next.
    ASSERT_TRUE(scriviSostituendo(config, originale, 0644));
    std::vector<std::string> argomenti = c.argomenti;
    for (const char* a : {"--salva-profilo", "--config"}) argomenti.push_back(a);
    argomenti.push_back(config);
    argomenti.push_back("--json");
    // A refused profile holds back this file as well, although the search itself was carried out.
    argomenti.push_back(t / "mappa.json");
    const Corsa e = esegui(argomenti);
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.errori, "Errore: " + c.errore + "\n");
    EXPECT_EQ(dopoLeTabelle(e.uscita), "");
    EXPECT_EQ(*leggiFile(config), originale);
    EXPECT_FALSE(std::filesystem::exists(percorsoDa(t / "mappa.json")));
  }
  // By difference the total searched for bn + colore was not asked for: the two found are saved.
  ASSERT_TRUE(scriviSostituendo(dopo, dump(1005, 702, 303, 5), 0644));
  const Corsa e = esegui(
      {"mappa", prima, dopo, "--bn", "2", "--colore", "3", "--salva-profilo", "--config", config});
  ASSERT_EQ(e.codice, 0) << e.errori;
  auto caricata = caricaConfigurazione(config);
  ASSERT_FALSE(caricata.errore);
  ASSERT_EQ(caricata.configurazione.Profili.size(), 1u);
  EXPECT_EQ(caricata.configurazione.Profili[0].BN, std::vector<std::string>{kBN});
  EXPECT_EQ(caricata.configurazione.Profili[0].Colore, std::vector<std::string>{kColore});
  // A broken configuration is refused and left as it is.
  ASSERT_TRUE(scriviSostituendo(config, R"({"porta": 70000})", 0644));
  // The colour matches one object exactly, so the configuration is the only reason left for this
  // run to fail.
  const Corsa rotta = esegui(
      {"mappa", valori, "--colore", "2345", "--salva-profilo", "--config", config});
  EXPECT_EQ(rotta.codice, 1);
  EXPECT_TRUE(rotta.errori.starts_with("Errore: " + config + " non è leggibile: ")) << rotta.errori;
  EXPECT_EQ(*leggiFile(config), R"({"porta": 70000})");
}

}  // namespace
}  // namespace lettore
