// The counter mapping on dumps that `diagnosi` made of real printers' recordings served by
// snmpsimd: by value the Printer MIB life count comes first for its own number and for a number a
// few pages off; by difference, recordings derived from a real one with chosen counters raised
// give exactly those counters.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/diagnosi/diagnosi.h"
#include "lettore/mappa/mappa.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/snmpsim_posix.h"

namespace lettore {
namespace mappa_reale_posix_test {

constexpr std::string_view kVita = "1.3.6.1.2.1.43.10.2.1.4.";
const std::string kPrivato = "Ramo privato del produttore";

// Reads a text file into lines without their ends. The carriage return is dropped so that a
// recording with CRLF ends still yields values that parse as numbers. A file that cannot be opened
// gives an empty list.
std::vector<std::string> righeDi(const std::string& file) {
  std::vector<std::string> r;
  std::ifstream in(file);
  for (std::string riga; std::getline(in, riga);) {
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    r.push_back(riga);
  }
  return r;
}

// One line of a recording: "<oid>|<type>|<value>".
struct Riga {
  std::string oid, tipo, valore;
};
// Splits at the first two bars only, so a value may itself contain bars: "1.3.6|4|a|b" gives the
// value "a|b". A line with fewer than two bars gives nothing.
std::optional<Riga> campi(const std::string& riga) {
  const std::size_t a = riga.find('|');
  const std::size_t b = a == std::string::npos ? a : riga.find('|', a + 1);
  if (b == std::string::npos) return std::nullopt;
  return Riga{riga.substr(0, a), riga.substr(a + 1, b - a - 1), riga.substr(b + 1)};
}
// The whole text must be a decimal number: "12" is accepted, while "", "12 " and "+12" give
// nothing.
std::optional<std::int64_t> numero(const std::string& testo) {
  std::int64_t v = 0;
  auto [fine, ec] = std::from_chars(testo.data(), testo.data() + testo.size(), v);
  if (ec != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
  return v;
}

// Runs diagnosi against the local simulator, which picks the recording by community name. The
// clock is a fixed zeroed time, so the dump does not depend on when the test runs. A failure is
// recorded with EXPECT and the path is returned all the same, leaving calcolaMappa to stop the
// test.
std::string dump(const prova::AgenteSnmpsim& agente, const std::string& community,
                 const std::string& file) {
  Configurazione c = predefinita();
  c.Porta = agente.porta();
  c.Community = std::vector<std::string>{community};
  c.AttesaMs = 5000;
  std::ostringstream errori;
  auto fatta = diagnosi("127.0.0.1", file, c, errori, [] { return std::tm{}; });
  EXPECT_TRUE(fatta) << community << ": " << (fatta ? "" : fatta.error().messaggio());
  return file;
}

TEST(MappaReale, ContatoreDiVitaPrimoPerValore) {
  const std::string cartella = prova::cartellaStampanti();
  if (cartella.empty()) GTEST_SKIP() << "registrazioni delle stampanti assenti";
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(cartella, {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  prova::CartellaTemporanea t;
  int provate = 0;
  for (const std::string& community : agente->community()) {
    std::optional<Riga> vita;
    // The expected answer is taken from the recording itself: its first life count line with a
    // numeric value. Recordings without one are passed over.
    for (const std::string& r : righeDi(cartella + "/" + community + ".snmprec")) {
      if (auto c = campi(r); c && c->oid.starts_with(kVita) && numero(c->valore)) {
        vita = c;
        break;
      }
    }
    if (!vita) continue;
    SCOPED_TRACE(community);
    ++provate;
    const std::int64_t conteggio = *numero(vita->valore);
    RichiestaMappa richiesta;
    richiesta.file = {dump(*agente, community, t / (community + ".txt"))};
    // 0 asks for the exact number, 7 for a panel that has moved on by seven pages. Scarto is the
    // object's value minus the number sought, so the second round expects -7. The tolerance stays
    // at its default.
    for (const std::int64_t spostamento : {0, 7}) {
      richiesta.totale = conteggio + spostamento;
      auto m = calcolaMappa(richiesta);
      ASSERT_TRUE(m) << m.error().messaggio();
      EXPECT_EQ(m->Metodo, "valori");
      ASSERT_EQ(m->Contatori.size(), 1u);
      const ContatoreMappa& totale = m->Contatori[0];
      EXPECT_EQ(totale.Contatore, "totale");
      ASSERT_FALSE(totale.Candidati.empty());
      EXPECT_EQ(totale.Candidati[0].Oid, vita->oid);
      EXPECT_EQ(totale.Candidati[0].Sezione, "Printer MIB");
      EXPECT_EQ(totale.Candidati[0].Valore, conteggio);
      EXPECT_EQ(totale.Candidati[0].Scarto, -spostamento);
    }
  }
  // Without this check the test would pass with nothing verified if no recording had a life count.
  EXPECT_GT(provate, 0) << "nessuna registrazione con il contatore di vita";
}

TEST(MappaReale, DifferenzaSuRegistrazioniDerivate) {
  const std::string cartella = prova::cartellaStampanti();
  if (cartella.empty()) GTEST_SKIP() << "registrazioni delle stampanti assenti";
  const std::string sorgente = cartella + "/hp-laserjet-500-color-m551.snmprec";
  if (!std::filesystem::exists(sorgente)) GTEST_SKIP() << sorgente << " assente";
  const std::vector<std::string> righe = righeDi(sorgente);

  // The maker's branch named by the sysObjectID, and its counters that can grow a little.
  std::string ramo;
  // Keeps the branch up to the maker's number, with its final dot: 1.3.6.1.4.1.11.2.3.9.1 leaves
  // "11.2.3.9.1", then "11", so ramo becomes "1.3.6.1.4.1.11.".
  for (const std::string& r : righe) {
    if (auto c = campi(r); c && c->oid == "1.3.6.1.2.1.1.2.0") {
      const std::string resto = c->valore.substr(std::string("1.3.6.1.4.1.").size());
      ramo = "1.3.6.1.4.1." + resto.substr(0, resto.find('.')) + ".";
    }
  }
  ASSERT_FALSE(ramo.empty());
  std::vector<std::size_t> contatori;
  for (std::size_t i = 0; i < righe.size(); ++i) {
    auto c = campi(righe[i]);
    if (!c || !c->oid.starts_with(ramo) || (c->tipo != "65" && c->tipo != "2")) continue;
    auto v = numero(c->valore);
    // The upper bound leaves room for the largest rise, 40, within a signed 32-bit value. Indexes
    // into righe are kept, not OIDs, so the same line can be rewritten later.
    if (v && *v >= 0 && *v < 2000000000) contatori.push_back(i);
  }
  // With at least 50 entries the five picks below are distinct: positions 3 and 10, one third (16
  // or more), one half (25 or more) and the last. Two rises on one line would overwrite each
  // other.
  ASSERT_GE(contatori.size(), 50u);

  // Black and white +2, colour +3, total +5; two other objects +1 and +40.
  struct Aumento {
    std::size_t riga;
    std::int64_t pagine;
  };
  // The rises all differ, so each number sought can match one object only. Tests below refer to
  // these entries by position: 0 is black and white, 1 colour, 2 the total.
  const std::vector<Aumento> aumenti = {{contatori[3], 2},
                                        {contatori[contatori.size() / 3], 3},
                                        {contatori[contatori.size() / 2], 5},
                                        {contatori[10], 1},
                                        {contatori.back(), 40}};
  prova::CartellaTemporanea registrazioni;
  std::string prima, dopo;
  std::vector<std::string> nuove = righe;
  // Values are changed in place, so both recordings keep the same objects in the same order and
  // differ in these five lines alone.
  for (const Aumento& a : aumenti) {
    const Riga c = *campi(righe[a.riga]);
    nuove[a.riga] = c.oid + "|" + c.tipo + "|" + std::to_string(*numero(c.valore) + a.pagine);
  }
  for (const std::string& r : righe) prima += r + "\n";
  for (const std::string& r : nuove) dopo += r + "\n";
  // The file names become the communities "prima" and "dopo" requested from the agent below.
  ASSERT_TRUE(scriviSostituendo(registrazioni / "prima.snmprec", prima, 0644));
  ASSERT_TRUE(scriviSostituendo(registrazioni / "dopo.snmprec", dopo, 0644));

  std::string motivo;
  // One agent serves both recordings, so the two dumps share address and sysObjectID and
  // calcolaMappa accepts them as the same printer.
  auto agente =
      prova::AgenteSnmpsim::avvia(testoDa(registrazioni.percorso()), {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  prova::CartellaTemporanea t;
  RichiestaMappa richiesta;
  richiesta.file = {dump(*agente, "prima", t / "prima.txt"), dump(*agente, "dopo", t / "dopo.txt")};
  // The total is deliberately not set: it must be derived as 2 + 3 = 5 and appear as a third
  // counter, ahead of the other two.
  richiesta.biancoENero = 2;
  richiesta.colore = 3;
  auto m = calcolaMappa(richiesta);
  ASSERT_TRUE(m) << m.error().messaggio();
  EXPECT_EQ(m->Metodo, "differenza");
  EXPECT_EQ(m->Stampante.Indirizzo, "127.0.0.1");
  EXPECT_EQ(m->Stampante.OggettoSNMP, "1.3.6.1.4.1.11.2.3.9.1");
  ASSERT_EQ(m->Contatori.size(), 3u);
  // Each pair gives the counter name in output order and the index of its rise in aumenti.
  const std::pair<std::string, std::size_t> attesi[] = {
      {"totale", 2}, {"bianco e nero", 0}, {"colore", 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    const ContatoreMappa& c = m->Contatori[i];
    SCOPED_TRACE(c.Contatore);
    EXPECT_EQ(c.Contatore, attesi[i].first);
    const Aumento& a = aumenti[attesi[i].second];
    const Riga r = *campi(righe[a.riga]);
    EXPECT_EQ(c.Cercato, a.pagine);
    ASSERT_EQ(c.Candidati.size(), 1u);
    EXPECT_EQ(c.Candidati[0].Oid, r.oid);
    EXPECT_EQ(c.Candidati[0].Sezione, kPrivato);
    EXPECT_EQ(c.Candidati[0].Prima, *numero(r.valore));
    EXPECT_EQ(c.Candidati[0].Valore, *numero(r.valore) + a.pagine);
    EXPECT_EQ(c.Candidati[0].Scarto, 0);
    // Five objects changed and one is the match, which leaves four others for every counter.
    EXPECT_EQ(c.AltriCambiati, 4);
  }
}

}  // namespace
}  // namespace lettore
