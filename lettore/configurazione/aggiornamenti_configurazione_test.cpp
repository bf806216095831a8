// The trust root of the updates in lettore.json: what is accepted, what is refused and where the
// error points, and where the key stands when the file is written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lettore/configurazione/configurazione.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

// Two different valid keys, so that a list can hold a pair without tripping the check for repeats.
// The closing "==" matters too: one case below cuts it off to get invalid base64.
const std::string kUna =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEugopX1qervcHfV9FNZQ70tIeSrpQXMOzd6R4IUkWCq+bPDdCCwLQjiDp"
    "z/TkCgBEnPYOHRXRQkF+FrwkHT3jJQ==";
const std::string kAltra =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEY7jWgINggiEQWRZ9K43AQ2+qeelGWD+qwoN5YnwBuNp4wNP+YH9T97b/"
    "qYApVAP+Y5i8dZbxLbAf2yklpCc0wg==";

TEST(ConfigurazioneAggiornamenti, ChiaviAccettateERifiutate) {
  // The same key with its last point byte changed: off the curve.
  std::string fuori = kUna;
  // The fourth character from the end is the last one before the closing group's final digit and
  // padding. Choosing between 'A' and 'B' guarantees a change, here from 'J' to 'A', while length
  // and padding stay valid, so the refusal comes from the curve check and not from base64.
  fuori[fuori.size() - 4] = fuori[fuori.size() - 4] == 'A' ? 'B' : 'A';
  struct Caso {
    std::string nome;
    std::string valore;
    std::string errore;  // "" accepted
  };
  // Positions in the expected errors count from zero: in "ripetuta" and "non testo" the first key
  // is good, so the error points at chiavi[1]. The list limits are tried from both sides, with
  // none and with five.
  const std::vector<Caso> casi = {
      {"una", R"({"chiavi": [")" + kUna + R"("]})", ""},
      {"due affiancate", R"({"chiavi": [")" + kUna + R"(", ")" + kAltra + R"("]})", ""},
      {"null", "null", ""},
      {"non oggetto", "[]", "aggiornamenti: deve essere un oggetto con la sola chiave \"chiavi\""},
      {"altra chiave", R"({"chiavi": [")" + kUna + R"("], "url": "x"})",
       "aggiornamenti: deve essere un oggetto con la sola chiave \"chiavi\""},
      {"elenco vuoto", R"({"chiavi": []})",
       "aggiornamenti: \"chiavi\" deve essere un elenco da 1 a 4 chiavi pubbliche"},
      {"cinque", R"({"chiavi": ["a","b","c","d","e"]})",
       "aggiornamenti: \"chiavi\" deve essere un elenco da 1 a 4 chiavi pubbliche"},
      {"ripetuta", R"({"chiavi": [")" + kUna + R"(", ")" + kUna + R"("]})",
       "aggiornamenti.chiavi[1]: chiave ripetuta"},
      {"non testo", R"({"chiavi": [")" + kUna + R"(", 5]})",
       "aggiornamenti.chiavi[1]: deve essere un testo base64"},
      {"base64 senza riempimento", R"({"chiavi": [")" + kUna.substr(0, kUna.size() - 2) + R"("]})",
       "aggiornamenti.chiavi[0]: non è un testo base64 valido"},
      {"fuori dalla curva", R"({"chiavi": [")" + fuori + R"("]})",
       "aggiornamenti.chiavi[0]: il punto non appartiene alla curva P-256"},
      {"non P-256", R"({"chiavi": ["AAAA"]})",
       "aggiornamenti.chiavi[0]: non è una chiave pubblica ECDSA P-256 con punto non compresso"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = analizzaConfigurazione(R"({"id": "x", "aggiornamenti": )" + c.valore + "}");
    if (c.errore.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().messaggio();
      // Holds for null as well: the key was present, so the field is set, though it carries no
      // keys.
      ASSERT_TRUE(r->Aggiornamenti.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().messaggio(), c.errore);
    }
  }
  // The loader's wording around it, as for every other key.
  prova::CartellaTemporanea cartella;
  const std::string file = cartella / "lettore.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is loaded.
  std::ofstream(percorsoDa(file), std::ios::binary) << R"({"aggiornamenti": {"chiavi": [1]}})";
  auto caricata = caricaConfigurazione(file);
  ASSERT_TRUE(caricata.errore);
  EXPECT_EQ(caricata.errore->messaggio(),
            file + " non è leggibile: aggiornamenti.chiavi[0]: deve essere un testo base64");
}

TEST(ConfigurazioneAggiornamenti, ScritteDopoInvioSoloConChiavi) {
  Configurazione c = predefinita();
  c.ID = "abc";
  EXPECT_EQ(testoConfigurazione(c).find("aggiornamenti"), std::string::npos);
  // Present but without keys, which must be written just like absent: no "aggiornamenti" in the
  // text.
  c.Aggiornamenti = Aggiornamenti{};
  EXPECT_EQ(testoConfigurazione(c).find("aggiornamenti"), std::string::npos);
  c.Aggiornamenti->Chiavi = {kUna};
  // Profiles are left out when empty, so one is needed for "profili" to appear and its place to be
  // compared.
  c.Profili.push_back(ProfiloSito{"Modello", {"1.3.6.1.2.1.43.10.2.1.4.1.1"}, {}, {}});
  const std::string testo = testoConfigurazione(c);
  const std::size_t invio = testo.find("\"invio\""),
                    aggiornamenti = testo.find("\"aggiornamenti\""),
                    profili = testo.find("\"profili\"");
  // A missing "invio" or "aggiornamenti" yields npos, the largest value, and so fails one of these
  // two comparisons.
  EXPECT_LT(invio, aggiornamenti);
  EXPECT_LT(aggiornamenti, profili);
  // Reads back what was written, to show that the key survives a save and a load unchanged.
  auto letta = analizzaConfigurazione(testo);
  ASSERT_TRUE(letta.has_value()) << letta.error().messaggio() << "\n" << testo;
  EXPECT_EQ(chiaviAggiornamento(*letta), std::vector<std::string>{kUna});
  // Absent: the built-in keys (none in a default build); null: none at all.
  Configurazione senza = predefinita();
  EXPECT_EQ(chiaviAggiornamento(senza), chiaviIncorporate());
  // Set by hand to the state that null leaves after parsing. It must not fall back to the built-in
  // keys as the absent field does.
  senza.Aggiornamenti = Aggiornamenti{};
  EXPECT_TRUE(chiaviAggiornamento(senza).empty());
}

}  // namespace
}  // namespace lettore
