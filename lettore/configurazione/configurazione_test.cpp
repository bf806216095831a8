/*
 * Exercises loading, completing and saving lettore.json on real files, comparing what is on disk
 * with exact expected text. In the typical path `scrivi` puts raw text in the fixture's folder,
 * `caricaConfigurazione` turns it into a record, and `leggi` and `altriFile` then look at what the
 * load or save left behind. A load writes only when the file is missing or has no id; otherwise
 * the bytes must stay as they were, unknown keys included. The expected texts fix key order,
 * indentation and escaping, so a change in the written format fails here even when the values
 * still load correctly.
 */
#include "lettore/configurazione/configurazione.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A read failure becomes a marker text holding the error instead of stopping the test, so the
// comparison that follows fails and prints the reason.
std::string leggi(const std::string& percorso) {
  auto t = leggiFile(percorso);
  return t ? *t : "<illeggibile: " + t.error().messaggio() + ">";
}

// Binary mode keeps "\n" from turning into "\r\n" on Windows, which would break the byte
// comparisons. The stream is a temporary, closed at the end of the statement, so the text can be
// read back at once.
void scrivi(const std::string& percorso, const std::string& testo) {
  std::ofstream(percorsoDa(percorso), std::ios::binary) << testo;
}

// Files in the folder besides the ones named: a temporary file left behind shows up here.
std::vector<std::string> altriFile(const fs::path& cartella, const std::string& atteso) {
  // Names come in the order of the directory iterator, which is unspecified; the tests only
  // compare the result with an empty list, so it needs no sorting.
  std::vector<std::string> altri;
  for (const auto& voce : fs::directory_iterator(cartella))
    if (voce.path().filename() != atteso) altri.push_back(voce.path().filename().string());
  return altri;
}

// gtest builds a new fixture for each test, so each starts with its own folder. `file` is only a
// path: nothing exists there until the test writes or loads it.
class ConfigurazioneFile : public ::testing::Test {
 protected:
  prova::CartellaTemporanea cartella;
  // Must stay declared after `cartella`: members are initialised in declaration order, and this
  // one is built from the folder.
  std::string file = cartella / "lettore.json";
};

// gtest's regular expressions are too poor on Windows for [0-9a-f]{24}.
bool eID(const std::string& s) {
  // Both conditions are needed: the search alone would accept an empty or short text.
  // "0123456789abcdef01234567" passes; the same text with an uppercase "A" does not.
  return s.size() == 24 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Loads the same path twice. The first load has to create the folders a and a/b, the file and the
// id; the second has to find that id and write nothing.
TEST_F(ConfigurazioneFile, FileMancanteCreatoConNuovoIDEPoiSoloLetto) {
  std::string annidato = cartella / "a/b/lettore.json";
  auto r = caricaConfigurazione(annidato);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  const Configurazione& c = r.configurazione;
  // The id is random, so only its form can be checked; its actual value is then spliced into the
  // expected text below.
  EXPECT_TRUE(eID(c.ID)) << c.ID;
  EXPECT_EQ(c.Porta, 161);
  EXPECT_EQ(c.AttesaMs, 1500);
  EXPECT_TRUE(c.DatiGrezzi);
  EXPECT_EQ(c.ConservaGiorni, 120);
  EXPECT_EQ(c.Community, std::vector<std::string>{"public"});
  EXPECT_EQ(c.Reti, std::vector<std::string>{});
  EXPECT_EQ(c.Indirizzi, std::vector<std::string>{});
  // Settings whose keys are written only when they differ from the default or are not empty, such
  // as "cliente", "ipp" or "codice", must not appear. The text ends at the closing brace, without
  // a newline.
  EXPECT_EQ(leggi(annidato), R"({
  "id": ")" + c.ID + R"(",
  "reti": [],
  "indirizzi": [],
  "community": [
    "public"
  ],
  "porta": 161,
  "attesa_ms": 1500,
  "dati_grezzi": true,
  "conserva_giorni": 120,
  "invio": {
    "indirizzo": "",
    "chiave": ""
  }
})");

  // A key the program does not know survives a second load: the file is not rewritten.
  std::string testo = leggi(annidato);
  // Position 1 is just after the opening brace, so the text stays valid JSON with "nota" as its
  // first key.
  testo.insert(1, "\"nota\": 1,");
  scrivi(annidato, testo);
  auto di_nuovo = caricaConfigurazione(annidato);
  ASSERT_FALSE(di_nuovo.errore);
  EXPECT_EQ(di_nuovo.configurazione.ID, c.ID);
  // The writer knows only the record's fields, so a rewrite would drop "nota"; equal text shows
  // that none took place.
  EXPECT_EQ(leggi(annidato), testo);
  EXPECT_THAT(altriFile(cartella.percorso() / "a/b", "lettore.json"), ElementsAre());
}

// A missing key keeps its default in memory without being added to the file. Comparing the two
// generated texts checks the written settings together.
TEST_F(ConfigurazioneFile, SoloIDResto_Predefinito_NonRiscritto) {
  scrivi(file, R"({"id":"abc"})");
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore);
  Configurazione atteso = predefinita();
  atteso.ID = "abc";
  EXPECT_EQ(testoConfigurazione(r.configurazione), testoConfigurazione(atteso));
  EXPECT_EQ(leggi(file), R"({"id":"abc"})");
}

// An empty id counts as none: a new one is generated and the whole file is written again from the
// record. Values that were read survive, while the unknown "sconosciuta" and "invio.altra" are
// lost, unlike in a load that does not rewrite.
TEST_F(ConfigurazioneFile, IDVuotoNuovoIDERiscritturaCompleta) {
  scrivi(file, R"({"id": "", "porta": 9161, "sconosciuta": [1, 2],
                   "invio": {"chiave": "k<1>", "altra": true, "codice": "C-7"}})");
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  EXPECT_TRUE(eID(r.configurazione.ID)) << r.configurazione.ID;
  EXPECT_EQ(r.configurazione.Porta, 9161);
  EXPECT_EQ(r.configurazione.Invio.Chiave, "k<1>");
  EXPECT_EQ(leggi(file), R"({
  "id": ")" + r.configurazione.ID + R"(",
  "reti": [],
  "indirizzi": [],
  "community": [
    "public"
  ],
  "porta": 9161,
  "attesa_ms": 1500,
  "dati_grezzi": true,
  "conserva_giorni": 120,
  "invio": {
    "indirizzo": "",
    "chiave": "k\u003c1\u003e",
    "codice": "C-7"
  }
})");
  EXPECT_THAT(altriFile(cartella.percorso(), "lettore.json"), ElementsAre());
}

// Null acts by type: an optional list becomes absent, while texts, numbers, booleans and "invio"
// keep their defaults.
TEST_F(ConfigurazioneFile, ValoriLettiENullLasciaIlPredefinito) {
  scrivi(file, R"({
    "id": "x", "cliente": "Rossi & C.", "reti": ["10.0.0.0/24", null], "indirizzi": null,
    "community": [], "porta": 0, "attesa_ms": -5, "dati_grezzi": false,
    "conserva_giorni": 9223372036854775807,
    "invio": {"indirizzo": "https://r.example/", "chiave": "k", "codice": null}
  })");
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  const Configurazione& c = r.configurazione;
  EXPECT_EQ(c.Cliente, "Rossi & C.");
  // A null inside a list is not skipped: it becomes an empty text and keeps its place, so the list
  // still has two elements.
  EXPECT_EQ(c.Reti, (std::vector<std::string>{"10.0.0.0/24", ""}));
  EXPECT_EQ(c.Indirizzi, std::nullopt);
  EXPECT_EQ(c.Community, std::vector<std::string>{});
  EXPECT_EQ(c.Porta, 0);
  // The loader accepts a negative wait as any other 64-bit integer; code that uses `AttesaMs`
  // cannot count on it being positive.
  EXPECT_EQ(c.AttesaMs, -5);
  EXPECT_FALSE(c.DatiGrezzi);
  // The largest signed 64-bit value, 2^63 - 1. One more is refused, as the "giorni oltre 64 bit"
  // case of `FileNonLeggibile` shows.
  EXPECT_EQ(c.ConservaGiorni, 9223372036854775807);
  EXPECT_EQ(c.Invio.Indirizzo, "https://r.example/");
  EXPECT_EQ(c.Invio.Codice, "");

  scrivi(file, R"({"id": "x", "cliente": null, "porta": null, "attesa_ms": null,
                   "dati_grezzi": null, "conserva_giorni": null, "invio": null,
                   "community": null})");
  r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  Configurazione atteso = predefinita();
  atteso.ID = "x";
  // An explicit null replaces the default list holding "public". "reti" and "indirizzi" are not in
  // this file at all, so they keep their empty lists and need no reset.
  atteso.Community.reset();
  EXPECT_EQ(testoConfigurazione(r.configurazione), testoConfigurazione(atteso));
}

TEST_F(ConfigurazioneFile, ChiaviSenzaRiguardoAlleMaiuscole) {
  struct Caso {
    const char* nome;
    const char* testo;
    int porta;
  };
  // When two spellings of a key are present, the exact one wins wherever it stands: the last two
  // cases give 1002 and 1003, and taking the first or the last match would give 1 in one of them.
  const Caso casi[] = {
      {"altra forma", R"({"id":"x","Porta":1000})", 1000},
      {"tutte maiuscole", R"({"id":"x","PORTA":1001})", 1001},
      {"esatta prima", R"({"id":"x","porta":1002,"PORTA":1})", 1002},
      {"esatta dopo", R"({"id":"x","PORTA":1,"porta":1003})", 1003},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    scrivi(file, c.testo);
    auto r = caricaConfigurazione(file);
    ASSERT_FALSE(r.errore) << r.errore->messaggio();
    EXPECT_EQ(r.configurazione.Porta, c.porta);
  }
  // The same matching applies to the id and to keys inside a nested object. Had "ID" not been
  // recognised, the load would have generated a new id.
  scrivi(file, R"({"ID":"y","Invio":{"CHIAVE":"k","Indirizzo":"https://a/"},"Dati_Grezzi":false})");
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore);
  EXPECT_EQ(r.configurazione.ID, "y");
  EXPECT_EQ(r.configurazione.Invio.Chiave, "k");
  EXPECT_EQ(r.configurazione.Invio.Indirizzo, "https://a/");
  EXPECT_FALSE(r.configurazione.DatiGrezzi);
}

// Every malformed or ill-typed file fails with the path first and is left untouched, even when
// it holds no id (so it would otherwise be rewritten).
TEST_F(ConfigurazioneFile, FileNonLeggibile) {
  struct Caso {
    const char* nome;
    std::string testo;
    std::string motivo;
  };
  // Positions count from 1: in the text with a trailing x, the closing brace is character 11, the
  // space 12 and the x 13. A number written with a fraction or an exponent is refused even when
  // its value is whole, and 1e3 is reported as 1000.0. The phrases try both sides of the limit:
  // "1234567" has 7 characters and fails, "12345678" has 8 and lets the check move on to the next
  // field.
  const Caso casi[] = {
      {"vuoto", "", "JSON non valido: il file è vuoto"},
      {"non JSON", "ciao", "JSON non valido alla posizione 1"},
      {"interrotto", R"({"id": "x",)", "il testo finisce prima del previsto"},
      {"resto dopo l'oggetto", R"({"id": "x"} x)", "JSON non valido alla posizione 13"},
      {"UTF-8 non valido", "{\"id\": \"\xff\"}", "JSON non valido alla posizione"},
      {"porta troppo grande", R"({"porta": 70000})",
       "il campo \"porta\" vale 70000: deve essere un numero intero da 0 a 65535"},
      {"porta negativa", R"({"porta": -1})", "il campo \"porta\" vale -1"},
      {"porta con frazione", R"({"porta": 161.0})", "il campo \"porta\" vale 161.0"},
      {"attesa con frazione", R"({"attesa_ms": 1.5})", "il campo \"attesa_ms\" vale 1.5"},
      {"attesa con esponente", R"({"attesa_ms": 1e3})", "il campo \"attesa_ms\" vale 1000.0"},
      {"attesa testo", R"({"attesa_ms": "1500"})",
       "il campo \"attesa_ms\" deve essere un numero intero"},
      {"giorni oltre 64 bit", R"({"conserva_giorni": 9223372036854775808})",
       "il campo \"conserva_giorni\" vale 9223372036854775808"},
      {"booleano numerico", R"({"dati_grezzi": 1})",
       "il campo \"dati_grezzi\" deve essere true o false"},
      {"id numerico", R"({"id": 5})", "il campo \"id\" deve essere un testo"},
      {"reti testo", R"({"reti": "10.0.0.0/8"})", "il campo \"reti\" deve essere un elenco di testi"},
      {"community con numero", R"({"community": ["public", 1]})",
       "il campo \"community\" deve essere un elenco di testi"},
      {"invio lista", R"({"invio": []})", "il campo \"invio\" deve essere un oggetto"},
      {"chiave numerica", R"({"invio": {"chiave": 1}})",
       "il campo \"invio.chiave\" deve essere un testo"},
      {"lista in cima", "[]", "il contenuto deve essere un oggetto JSON"},
      {"snmpv3 lista", R"({"snmpv3": []})", "il campo \"snmpv3\" deve essere un oggetto"},
      {"snmpv3 senza utente", R"({"snmpv3": {"autenticazione": "SHA", "frase_autenticazione": "12345678"}})",
       "il campo \"snmpv3.utente\" non è valido"},
      {"snmpv3 protocollo sconosciuto", R"({"snmpv3": {"utente": "u", "autenticazione": "SHA-1024", "frase_autenticazione": "12345678"}})",
       "il campo \"snmpv3.autenticazione\" non è valido: protocollo di autenticazione \"SHA-1024\" sconosciuto"},
      {"snmpv3 SHA-224", R"({"snmpv3": {"utente": "u", "autenticazione": "SHA-224", "frase_autenticazione": "12345678"}})",
       "SHA-224 non supportato"},
      {"snmpv3 frase corta", R"({"snmpv3": {"utente": "u", "autenticazione": "MD5", "frase_autenticazione": "1234567"}})",
       "il campo \"snmpv3.frase_autenticazione\" non è valido: la frase di autenticazione deve avere almeno 8 caratteri"},
      {"snmpv3 cifratura senza autenticazione", R"({"snmpv3": {"utente": "u", "cifratura": "AES", "frase_cifratura": "12345678"}})",
       "il campo \"snmpv3.cifratura\" non è valido"},
      {"snmpv3 cifratura sconosciuta", R"({"snmpv3": {"utente": "u", "autenticazione": "SHA", "frase_autenticazione": "12345678", "cifratura": "3DES", "frase_cifratura": "12345678"}})",
       "il campo \"snmpv3.cifratura\" non è valido"},
      {"snmpv3 frase di cifratura corta", R"({"snmpv3": {"utente": "u", "autenticazione": "SHA", "frase_autenticazione": "12345678", "cifratura": "AES", "frase_cifratura": "corta"}})",
       "il campo \"snmpv3.frase_cifratura\" non è valido"},
      {"snmpv3 utente numerico", R"({"snmpv3": {"utente": 5}})",
       "il campo \"snmpv3.utente\" deve essere un testo"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    scrivi(file, c.testo);
    auto r = caricaConfigurazione(file);
    ASSERT_TRUE(r.errore);
    EXPECT_THAT(r.errore->messaggio(), StartsWith(file + " non è leggibile: "));
    EXPECT_THAT(r.errore->messaggio(), HasSubstr(c.motivo));
    // The outer error adds the path, and its cause carries the bare reason. The pointer is
    // asserted first because the next line dereferences it.
    ASSERT_NE(r.errore->causa(), nullptr);
    EXPECT_THAT(r.errore->causa()->messaggio(), HasSubstr(c.motivo));
    // Many of these texts have no id, so a loader that filled it in before checking the fields
    // would overwrite the user's file here.
    EXPECT_EQ(leggi(file), c.testo);
    EXPECT_THAT(altriFile(cartella.percorso(), "lettore.json"), ElementsAre());
  }
}

// The SNMPv3 object is written only when set, with only its set keys; read back as written.
TEST_F(ConfigurazioneFile, SnmpV3SoloSeImpostato) {
  Configurazione c = predefinita();
  c.ID = "0123456789abcdef01234567";
  const std::string senza = testoConfigurazione(c);
  EXPECT_THAT(senza, ::testing::Not(HasSubstr("snmpv3")));
  // The values are positional and follow the declaration order of `ImpostazioniV3`; the final
  // empty text is the context, so no "contesto" key is expected.
  c.SNMPv3 = ImpostazioniV3{"lettore", "SHA-256", "frase segreta 1", "AES", "frase segreta 2", ""};
  const std::string con = testoConfigurazione(c);
  EXPECT_THAT(con, HasSubstr(R"("snmpv3": {
    "utente": "lettore",
    "autenticazione": "SHA-256",
    "frase_autenticazione": "frase segreta 1",
    "cifratura": "AES",
    "frase_cifratura": "frase segreta 2"
  },)"));
  ASSERT_TRUE(salvaConfigurazione(file, c));
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  ASSERT_TRUE(r.configurazione.SNMPv3);
  EXPECT_EQ(r.configurazione.SNMPv3->FraseCifratura, "frase segreta 2");
  EXPECT_EQ(r.configurazione.SNMPv3->Contesto, "");
  // The file has an id, so loading it must leave the saved text as it was, phrases included.
  EXPECT_EQ(leggi(file), con);
  // A user name without protocols is a valid setting on its own: the four empty protocol and
  // phrase fields leave no keys, while the context now does.
  c.SNMPv3 = ImpostazioniV3{"solo", "", "", "", "", "ctx"};
  EXPECT_THAT(testoConfigurazione(c), HasSubstr(R"("snmpv3": {
    "utente": "solo",
    "contesto": "ctx"
  },)"));
}

// "ipp" exists in the file only to turn IPP off: a file without it loads with IPP on and is written
// back byte for byte; false is kept and written back; true is the default and leaves no key.
TEST_F(ConfigurazioneFile, IppScrittoSoloSeSpento) {
  // Spelled out rather than generated, so the test also notices a new key that the writer starts
  // to add to a default configuration.
  const std::string senza = R"({
  "id": "0123456789abcdef01234567",
  "reti": [],
  "indirizzi": [],
  "community": [
    "public"
  ],
  "porta": 161,
  "attesa_ms": 1500,
  "dati_grezzi": true,
  "conserva_giorni": 120,
  "invio": {
    "indirizzo": "",
    "chiave": ""
  }
})";
  scrivi(file, senza);
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore) << r.errore->messaggio();
  EXPECT_TRUE(r.configurazione.IPP);
  EXPECT_EQ(testoConfigurazione(r.configurazione), senza);
  EXPECT_EQ(leggi(file), senza);

  r.configurazione.IPP = false;
  ASSERT_TRUE(salvaConfigurazione(file, r.configurazione));
  // Fixes the place of the key too: straight after "attesa_ms".
  EXPECT_THAT(leggi(file), HasSubstr("  \"attesa_ms\": 1500,\n  \"ipp\": false,\n"));
  auto spento = caricaConfigurazione(file);
  ASSERT_FALSE(spento.errore) << spento.errore->messaggio();
  EXPECT_FALSE(spento.configurazione.IPP);

  // The uppercase spelling is read as the same key, and since true is the default, writing the
  // record drops it again.
  scrivi(file, R"({"id": "0123456789abcdef01234567", "IPP": true})");
  auto acceso = caricaConfigurazione(file);
  ASSERT_FALSE(acceso.errore) << acceso.errore->messaggio();
  EXPECT_TRUE(acceso.configurazione.IPP);
  EXPECT_THAT(testoConfigurazione(acceso.configurazione), ::testing::Not(HasSubstr("ipp")));

  scrivi(file, R"({"id": "0123456789abcdef01234567", "ipp": "no"})");
  auto errato = caricaConfigurazione(file);
  ASSERT_TRUE(errato.errore);
  EXPECT_THAT(errato.errore->messaggio(), HasSubstr("il campo \"ipp\" deve essere true o false"));
}

// What was read before the bad field stays; the rest keeps its default.
TEST_F(ConfigurazioneFile, ErroreDopoCampiLetti) {
  // The id and the port come before the wrong type and are kept, so a failed load can return a
  // partly filled record: callers must look at `errore` before relying on it.
  scrivi(file, R"({"id": "x", "porta": 9161, "attesa_ms": true, "conserva_giorni": 7})");
  auto r = caricaConfigurazione(file);
  ASSERT_TRUE(r.errore);
  EXPECT_EQ(r.configurazione.ID, "x");
  EXPECT_EQ(r.configurazione.Porta, 9161);
  EXPECT_EQ(r.configurazione.AttesaMs, 1500);
}

// A folder at the path exists but cannot be read as a file. It must not be taken for a missing
// file, which would be created, nor for malformed JSON, hence the different message. The record
// still holds the defaults.
TEST_F(ConfigurazioneFile, FileCheNonSiLeggeErroreInvariato) {
  fs::create_directory(percorsoDa(file));
  auto r = caricaConfigurazione(file);
  ASSERT_TRUE(r.errore);
  EXPECT_THAT(r.errore->messaggio(), StartsWith("lettura di " + file + ": "));
  EXPECT_THAT(r.errore->messaggio(), ::testing::Not(HasSubstr("non è leggibile")));
  EXPECT_EQ(r.configurazione.Porta, 161);
}

// Uses values away from the defaults and at the edges, such as 65535, the largest port a 16-bit
// field can hold, and zero days.
TEST_F(ConfigurazioneFile, SalvaTuttiICampi) {
  Configurazione c = predefinita();
  c.ID = "0123456789abcdef01234567";
  c.Cliente = "Bar \"Sport\"";
  // An absent list is written as null, distinct from the [] of an empty one; the reload below must
  // keep that difference.
  c.Reti.reset();
  c.Indirizzi = std::vector<std::string>{"10.0.0.7", "10.0.0.9"};
  c.Community = std::vector<std::string>{"public", "privata"};
  c.Porta = 65535;
  c.AttesaMs = 2000;
  c.DatiGrezzi = false;
  c.ConservaGiorni = 0;
  // Three values for four members: `Proxy` takes its empty default and so leaves no key in the
  // text.
  c.Invio = {"https://ricevitore.example/", "chiave-1", "AB12"};
  ASSERT_TRUE(salvaConfigurazione(file, c));
  EXPECT_EQ(leggi(file), R"({
  "id": "0123456789abcdef01234567",
  "cliente": "Bar \"Sport\"",
  "reti": null,
  "indirizzi": [
    "10.0.0.7",
    "10.0.0.9"
  ],
  "community": [
    "public",
    "privata"
  ],
  "porta": 65535,
  "attesa_ms": 2000,
  "dati_grezzi": false,
  "conserva_giorni": 0,
  "invio": {
    "indirizzo": "https://ricevitore.example/",
    "chiave": "chiave-1",
    "codice": "AB12"
  }
})");
  auto r = caricaConfigurazione(file);
  ASSERT_FALSE(r.errore);
  EXPECT_EQ(testoConfigurazione(r.configurazione), testoConfigurazione(c));

  // Rewriting replaces the old content whole, also when the new text is shorter.
  c = predefinita();
  c.ID = "z";
  ASSERT_TRUE(salvaConfigurazione(file, c));
  // Bytes left over from the longer text would show after the closing brace.
  EXPECT_EQ(leggi(file), testoConfigurazione(c));
  EXPECT_THAT(altriFile(cartella.percorso(), "lettore.json"), ElementsAre());
}

// A write that cannot be completed leaves whatever was at the path and no temporary file.
TEST_F(ConfigurazioneFile, ScritturaFallitaNonLasciaTracce) {
  // The path is taken by a folder that holds a file: the final rename cannot replace it.
  fs::create_directory(percorsoDa(file));
  scrivi(cartella / "lettore.json/dentro", "vecchio");
  Configurazione c = predefinita();
  c.ID = "x";
  auto esito = salvaConfigurazione(file, c);
  ASSERT_FALSE(esito);
  EXPECT_THAT(esito.error().messaggio(), StartsWith("scrittura di " + file + ": "));
  // The inner file must survive: a save that cleared the path before renaming would have deleted
  // it.
  EXPECT_EQ(leggi(cartella / "lettore.json/dentro"), "vecchio");
  EXPECT_THAT(altriFile(cartella.percorso(), "lettore.json"), ElementsAre());

  // A missing file whose folder cannot be created: the load returns the complete record with
  // the write's error.
  scrivi(cartella / "file", "");
  // "file" is a regular file, so no folder can be created beneath it and the load fails before it
  // can write the configuration.
  auto r = caricaConfigurazione(cartella / "file/sotto/lettore.json");
  ASSERT_TRUE(r.errore);
  EXPECT_THAT(r.errore->messaggio(), StartsWith("creazione di "));
  // The id is generated before the write is tried, so the record has one even though it never
  // reached the disk; another load of this path would produce a different one.
  EXPECT_TRUE(eID(r.configurazione.ID)) << r.configurazione.ID;
  EXPECT_EQ(r.configurazione.Porta, 161);
}

// Each of the 12 random bytes gives two digits, hence 24. With 96 random bits, two equal ids in a
// row mean a broken generator rather than chance.
TEST(Configurazione, NuovoID) {
  std::string a = nuovoID(), b = nuovoID();
  EXPECT_TRUE(eID(a)) << a;
  EXPECT_TRUE(eID(b)) << b;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace lettore
