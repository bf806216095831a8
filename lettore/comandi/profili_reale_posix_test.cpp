// The technician's path on real recordings served by snmpsimd: a dump of the HP LaserJet 500
// color M551, its counters mapped with the panel's numbers a few pages off and saved as the site
// profile, then `leggi` and `esegui` give its black-and-white and colour impressions, while
// printers of other models read exactly as without profiles. The differential method saves from
// two dumps of derived recordings, and refuses an ambiguous or a missing counter.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/comandi/comandi.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/snmpsim_posix.h"

namespace lettore {
namespace profili_reale_posix_test {

// Serves both as the recording's file name, without .snmprec, and as the SNMP community: snmpsim
// picks the recording to answer from by the community asked for.
const std::string kHP = "hp-laserjet-500-color-m551";
const std::string kVita = "1.3.6.1.2.1.43.10.2.1.4.1.1";
const std::string kBN = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0";
const std::string kColore = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0";

// A file that cannot be opened gives an empty list, which shows up later as a failure in valoreDi.
std::vector<std::string> righeDi(const std::string& file) {
  std::vector<std::string> r;
  std::ifstream in(file);
  for (std::string riga; std::getline(in, riga);) r.push_back(riga);
  return r;
}

// The integer of `oid` in a recording's lines ("<oid>|<type>|<value>").
std::int64_t valoreDi(const std::vector<std::string>& righe, const std::string& oid) {
  for (const std::string& r : righe) {
    // The bar closes the OID: without it 1.3.6.1.2.1.43.10.2.1.4.1.1 would also match a line for
    // ...4.1.10 or ...4.1.1.5.
    if (!r.starts_with(oid + "|")) continue;
    const std::string v = r.substr(r.rfind('|') + 1);
    // Stays 0 when the value does not begin with a number, since from_chars then leaves it
    // untouched.
    std::int64_t n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n);
    return n;
  }
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // and the caller goes on with 0.
  ADD_FAILURE() << oid << " non è nella registrazione";
  return 0;
}

// Works on its own copy of the lines, so the caller's recording stays as it was. An OID that is
// not in the recording changes nothing and raises no failure.
std::vector<std::string> conAumenti(std::vector<std::string> righe,
                                    const std::vector<std::pair<std::string, std::int64_t>>& a) {
  for (auto& r : righe) {
    for (const auto& [oid, pagine] : a) {
      if (!r.starts_with(oid + "|")) continue;
      const std::size_t barra = r.rfind('|');
      // Keeps the OID and the type and rewrites only the number: with 2 pages, "<oid>|2|100"
      // becomes "<oid>|2|102".
      r = r.substr(0, barra + 1) + std::to_string(valoreDi({r}, oid) + pagine);
    }
  }
  return righe;
}

// A loopback address of our own, so that parallel runs do not meet.
std::string indirizzoCasuale() {
  std::random_device r;
  return fmt::format("127.{}.{}.{}", 20 + r() % 200, 1 + r() % 250, 1 + r() % 250);
}

struct Corsa {
  int codice;
  std::string uscita;
  std::string errori;
};

// Runs the command inside the test process through avvia, with string streams in place of the
// console, so that exit code and both texts can be checked together.
Corsa esegui(std::vector<std::string> argomenti) {
  std::ostringstream uscita, errori;
  Contesto c{uscita, errori};
  // No local network is ever scanned here.
  c.servizi.retiLocali = [] { return std::vector<std::string>{}; };
  const int codice = avvia(argomenti, c);
  return {codice, uscita.str(), errori.str()};
}

// Reads back a JSON result that must hold exactly one printer, and drops the two fields tied to
// the moment of the reading, so that whole printers from different runs can be compared with ==.
nlohmann::json stampanteDi(const std::string& file) {
  auto j = nlohmann::json::parse(*leggiFile(file), nullptr, false);
  // The order matters: indexing by key throws on a value that is not an object, which is what a
  // failed parse leaves here. A missing "stampanti" becomes null and fails the array check.
  if (!j.is_object() || !j["stampanti"].is_array() || j["stampanti"].size() != 1) {
    ADD_FAILURE() << file << ": " << *leggiFile(file);
    return {};
  }
  nlohmann::json s = j["stampanti"][0];
  s.erase("letta_il");
  s.erase("durata_ms");
  return s;
}

// Both tests start from the HP recording: righe_ holds its lines, from which the expected counters
// are taken or new recordings derived, and t_ is a fresh temporary folder for each test, as gtest
// builds a new fixture every time.
class ProfiliReale : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests can count on righe_ having
  // been read from an existing file.
  void SetUp() override {
    cartella_ = prova::cartellaStampanti();
    if (cartella_.empty()) GTEST_SKIP() << "registrazioni delle stampanti assenti";
    if (!std::filesystem::exists(cartella_ + "/" + kHP + ".snmprec"))
      GTEST_SKIP() << kHP << ".snmprec assente";
    righe_ = righeDi(cartella_ + "/" + kHP + ".snmprec");
  }
  std::string cartella_;
  std::vector<std::string> righe_;
  prova::CartellaTemporanea t_;
};

TEST_F(ProfiliReale, PercorsoDelTecnicoSuHP) {
  const std::string ip = indirizzoCasuale();
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(cartella_, {ip}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  const std::string porta = std::to_string(agente->porta());
  const std::string config = t_ / "lettore.json";
  const std::string dump = t_ / "hp.txt";

  // The address, port and community all lead to the simulated HP; the dump written here is the
  // only thing `mappa` gets to know of the printer.
  Corsa d = esegui({"diagnosi", ip, "--porta", porta, "--community", kHP, "--attesa", "5000",
                    "--file", dump});
  ASSERT_EQ(d.codice, 0) << d.errori;

  // The expected numbers come from the recording itself, not from the dump, so an error in writing
  // the dump cannot hide in them.
  const std::int64_t vita = valoreDi(righe_, kVita);
  const std::int64_t bn = valoreDi(righe_, kBN);
  const std::int64_t colore = valoreDi(righe_, kColore);
  // The panel's numbers are off by +6, +4 and -3 pages, so no counter matches exactly and the
  // search has to settle on the nearest one.
  Corsa m = esegui({"mappa", dump, "--totale", std::to_string(vita + 6), "--bn",
                    std::to_string(bn + 4), "--colore", std::to_string(colore - 3),
                    "--salva-profilo", "--config", config});
  ASSERT_EQ(m.codice, 0) << m.errori;
  EXPECT_NE(m.uscita.find("Profilo del modello «HP LaserJet 500 color M551» salvato in " + config +
                          ":\n"),
            std::string::npos)
      << m.uscita;
  auto caricata = caricaConfigurazione(config);
  ASSERT_FALSE(caricata.errore) << caricata.errore->messaggio();
  ASSERT_EQ(caricata.configurazione.Profili.size(), 1u);
  EXPECT_EQ(caricata.configurazione.Profili[0].Modello, "HP LaserJet 500 color M551");
  EXPECT_EQ(caricata.configurazione.Profili[0].BN, std::vector<std::string>{kBN});
  EXPECT_EQ(caricata.configurazione.Profili[0].Colore, std::vector<std::string>{kColore});
  // The total was given to `mappa` too, but it matched the printer's life count, which the reading
  // already takes without a profile.
  EXPECT_TRUE(caricata.configurazione.Profili[0].Totale.empty());

  // One reading of the same agent: the community chooses the printer and the configuration path
  // decides whether the profile applies.
  const auto leggi = [&](const std::string& community, const std::string& conf,
                         const std::string& file) {
    Corsa l = esegui({"leggi", ip, "--porta", porta, "--community", community, "--attesa", "5000",
                      "--config", conf, "--json", file});
    EXPECT_EQ(l.codice, 0) << l.errori;
    return stampanteDi(file);
  };
  // Nothing creates this folder, so the reading finds no configuration and therefore no profile.
  const std::string nessuna = testoDa(t_.percorso() / "nessuna" / "lettore.json");
  nlohmann::json con = leggi(kHP, config, t_ / "con.json");
  nlohmann::json senza = leggi(kHP, nessuna, t_ / "senza.json");
  EXPECT_EQ(con["contatori"]["bn"], bn);
  EXPECT_EQ(con["contatori"]["colore"], colore);
  EXPECT_EQ(con["contatori"]["fonte_bn_colore"], "profilo");
  EXPECT_EQ(con["contatori"]["totale"], vita);
  EXPECT_EQ(con["contatori"]["fonte"], "printer-mib");
  EXPECT_FALSE(senza["contatori"].contains("bn"));
  // With the three fields that the profile adds taken away, the rest must be equal: a profile may
  // add counters but not alter any other part of the reading.
  for (const char* k : {"bn", "colore", "fonte_bn_colore"}) con["contatori"].erase(k);
  EXPECT_EQ(con, senza);

  // Another HP model and another brand read exactly as without profiles.
  for (const std::string altra : {"hp-color-laserjet-m452nw", "canon-lbp6670"}) {
    SCOPED_TRACE(altra);
    EXPECT_EQ(leggi(altra, config, t_ / "altra-con.json"),
              leggi(altra, nessuna, t_ / "altra-senza.json"));
  }

  // The scheduled run, on the configured address only.
  Configurazione c = caricata.configurazione;
  // The copy keeps the saved profile and gains the address, community and port, because `esegui`
  // below receives none of them on its command line.
  c.Indirizzi = std::vector<std::string>{ip};
  c.Community = std::vector<std::string>{kHP};
  c.Porta = agente->porta();
  c.AttesaMs = 5000;
  ASSERT_TRUE(salvaConfigurazione(config, c));
  Corsa e = esegui({"esegui", "--config", config, "--json", t_ / "esegui.json"});
  ASSERT_EQ(e.codice, 0) << e.errori;
  const nlohmann::json pianificata = stampanteDi(t_ / "esegui.json");
  EXPECT_EQ(pianificata["contatori"]["bn"], bn);
  EXPECT_EQ(pianificata["contatori"]["colore"], colore);
  EXPECT_EQ(pianificata["contatori"]["fonte_bn_colore"], "profilo");
  EXPECT_EQ(pianificata["contatori"]["totale"], vita);
}

TEST_F(ProfiliReale, DifferenzaSuRegistrazioniDerivate) {
  // Five pages: two in black and white, three in colour; in `ambiguo` another of HP's objects
  // rose by two as well.
  const std::string altro = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0";
  // The ASSERT leaves only this lambda, so a failed write is reported but the test carries on.
  const auto scrivi = [&](const std::string& nome, const std::vector<std::string>& righe) {
    std::string testo;
    for (const std::string& r : righe) testo += r + "\n";
    ASSERT_TRUE(scriviSostituendo(t_ / (nome + ".snmprec"), testo, 0644));
  };
  // The life count rises by 5, the sum of 2 and 3, as a real printer's would.
  const auto dopo = conAumenti(righe_, {{kVita, 5}, {kBN, 2}, {kColore, 3}});
  scrivi("prima", righe_);
  scrivi("dopo", dopo);
  // Built on `dopo`, so that both kBN and `altro` are 2 above `prima` and nothing tells them
  // apart.
  scrivi("ambiguo", conAumenti(dopo, {{altro, 2}}));

  const std::string ip = indirizzoCasuale();
  std::string motivo;
  // The agent serves the temporary folder this time, so the names of the files just written are
  // the communities to ask for.
  auto agente = prova::AgenteSnmpsim::avvia(testoDa(t_.percorso()), {ip}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  for (const char* nome : {"prima", "dopo", "ambiguo"}) {
    Corsa d = esegui({"diagnosi", ip, "--porta", std::to_string(agente->porta()), "--community",
                      nome, "--attesa", "5000", "--file", t_ / (std::string(nome) + ".txt")});
    ASSERT_EQ(d.codice, 0) << d.errori;
  }
  const std::string config = t_ / "lettore.json";
  const std::string originale = R"({"id": "0123456789abcdef01234567"})";
  struct Caso {
    std::string dopo;
    std::vector<std::string> pagine;
    std::string errore;
  };
  // The second case asks for 4 colour pages where the counter rose by 3: by difference a near
  // match does not count, unlike the search by value.
  const Caso rifiuti[] = {
      {"ambiguo", {"--bn", "2", "--colore", "3"},
       "bianco e nero: 2 oggetti aumentati esattamente di 2 pagine, profilo non salvato"},
      {"dopo", {"--bn", "2", "--colore", "4"},
       "colore: nessun oggetto è aumentato esattamente di 4 pagine, profilo non salvato"},
  };
  for (const Caso& c : rifiuti) {
    SCOPED_TRACE(c.errore);
    // Written anew for each case, so that the comparison at the end speaks for that case alone.
    ASSERT_TRUE(scriviSostituendo(config, originale, 0600));
    // The order of the dumps counts: the earlier one first, then the later one from which the
    // increases are measured.
    std::vector<std::string> argomenti = {"mappa", t_ / "prima.txt", t_ / (c.dopo + ".txt")};
    argomenti.insert(argomenti.end(), c.pagine.begin(), c.pagine.end());
    for (const std::string& a : {std::string("--salva-profilo"), std::string("--config"), config})
      argomenti.push_back(a);
    Corsa m = esegui(argomenti);
    EXPECT_EQ(m.codice, 1);
    EXPECT_EQ(m.errori, "Errore: " + c.errore + "\n");
    EXPECT_EQ(*leggiFile(config), originale);
  }

  // The same question with the right pages and the unambiguous dump goes through, starting from
  // the configuration that the refusals left untouched.
  Corsa m = esegui({"mappa", t_ / "prima.txt", t_ / "dopo.txt", "--bn", "2", "--colore", "3",
                    "--salva-profilo", "--config", config});
  ASSERT_EQ(m.codice, 0) << m.errori;
  auto caricata = caricaConfigurazione(config);
  ASSERT_FALSE(caricata.errore) << caricata.errore->messaggio();
  // Saving a profile adds to the existing file and keeps its identifier.
  EXPECT_EQ(caricata.configurazione.ID, "0123456789abcdef01234567");
  ASSERT_EQ(caricata.configurazione.Profili.size(), 1u);
  EXPECT_EQ(caricata.configurazione.Profili[0].Modello, "HP LaserJet 500 color M551");
  EXPECT_EQ(caricata.configurazione.Profili[0].BN, std::vector<std::string>{kBN});
  EXPECT_EQ(caricata.configurazione.Profili[0].Colore, std::vector<std::string>{kColore});
}

}  // namespace
}  // namespace lettore
