// The dump against a real SNMP agent (snmpsimd) serving the project's recordings and those of real
// printers, checked against what net-snmp's own walk finds in the same subtrees.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/diagnosi/diagnosi.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/snmpsim_posix.h"
#include "lettore/snmp/valori.h"

namespace lettore {
namespace {

const std::string kDati = LETTORE_SORGENTI "/lettore/prova/dati/stampanti";

// Standard output of a shell command.
std::string uscitaDi(const std::string& comando) {
  std::string testo;
  FILE* p = ::popen(comando.c_str(), "r");
  if (p == nullptr) return testo;
  char blocco[4096];
  std::size_t n;
  while ((n = std::fread(blocco, 1, sizeof blocco, p)) > 0) testo.append(blocco, n);
  ::pclose(p);
  return testo;
}

std::vector<std::string> righe(const std::string& testo) {
  std::vector<std::string> r;
  std::istringstream s(testo);
  for (std::string riga; std::getline(s, riga);) r.push_back(riga);
  return r;
}

// The OIDs net-snmp's bulk walk returns under `radice`, without the leading dot. The exceptions
// (no such object, end of the MIB) are not values.
std::vector<std::string> oidDiSnmpbulkwalk(std::uint16_t porta, const std::string& community,
                                           const std::string& radice) {
  const std::string uscita =
      uscitaDi("snmpbulkwalk -m '' -v2c -t 5 -r 1 -On -c '" + community + "' 127.0.0.1:" +
               std::to_string(porta) + " " + radice + " 2>/dev/null");
  static const std::regex valore(R"(^\.(1\.3\.6\.1[0-9.]*) = (.*)$)");
  std::vector<std::string> oid;
  for (const std::string& riga : righe(uscita)) {
    std::smatch m;
    if (!std::regex_match(riga, m, valore)) continue;
    const std::string v = m[2];
    if (v.starts_with("No Such") || v.starts_with("No more variables")) continue;
    oid.push_back(m[1]);
  }
  return oid;
}

std::string oggettoDiSnmpget(std::uint16_t porta, const std::string& community) {
  std::string v = uscitaDi("snmpget -m '' -v2c -t 5 -r 1 -On -Oqv -c '" + community +
                           "' 127.0.0.1:" + std::to_string(porta) + " 1.3.6.1.2.1.1.2.0 2>/dev/null");
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  if (!v.starts_with(".1.")) return "";
  return v.substr(1);
}

struct Sezione {
  std::string nome;
  std::string oid;
  std::int64_t dichiarati = 0;
  std::vector<std::string> chiavi;
};

// The sections of a dump file with the OIDs of their value lines.
std::vector<Sezione> sezioniDelFile(const std::vector<std::string>& r) {
  static const std::regex titolo(R"(^## (.+) \(([0-9.]+)\): ([0-9]+) valori$)");
  static const std::regex valore(R"(^([0-9.]+) = (-?[0-9]+|".*")$)");
  std::vector<Sezione> sezioni;
  for (const std::string& riga : r) {
    std::smatch m;
    if (std::regex_match(riga, m, titolo)) {
      sezioni.push_back({m[1], m[2], std::stoll(m[3]), {}});
    } else if (std::regex_match(riga, m, valore)) {
      if (sezioni.empty()) {
        ADD_FAILURE() << "valore fuori sezione: " << riga;
        continue;
      }
      sezioni.back().chiavi.push_back(m[1]);
    } else if (!sezioni.empty() && !riga.empty()) {
      ADD_FAILURE() << "riga inattesa: " << riga;
    }
  }
  return sezioni;
}

void controllaRegistrazione(const prova::AgenteSnmpsim& agente, const std::string& community) {
  SCOPED_TRACE(community);
  prova::CartellaTemporanea t;
  const std::string file = t / "diagnosi.txt";
  Configurazione c = predefinita();
  c.Porta = agente.porta();
  c.Community = std::vector<std::string>{community};
  c.AttesaMs = 5000;
  std::ostringstream errori;
  auto fatta = diagnosi("127.0.0.1", file, c, errori, [] { return std::tm{}; });
  ASSERT_TRUE(fatta) << fatta.error().messaggio();
  auto letto = leggiFile(file);
  ASSERT_TRUE(letto);
  const std::vector<std::string> r = righe(*letto);
  ASSERT_GE(r.size(), 9u);

  const std::string oggetto = oggettoDiSnmpget(agente.porta(), community);
  EXPECT_EQ(r[1], "# Stampante 127.0.0.1, SNMP v2c, community \"" + community + "\"");
  EXPECT_TRUE(r[3].starts_with("# Marca ")) << r[3];
  EXPECT_TRUE(r[3].ends_with(", sysObjectID " + oggetto)) << r[3];
  EXPECT_TRUE(r[4].starts_with("# Descrizione ")) << r[4];
  EXPECT_EQ(r[5], "#");

  const std::vector<Sezione> sezioni = sezioniDelFile(r);
  ASSERT_EQ(sezioni.size(), oggetto.starts_with("1.3.6.1.4.1.") ? 4u : 3u);
  std::int64_t totale = 0;
  for (const Sezione& s : sezioni) {
    SCOPED_TRACE(s.oid);
    EXPECT_EQ(s.dichiarati, static_cast<std::int64_t>(s.chiavi.size()));
    for (std::size_t i = 1; i < s.chiavi.size(); ++i) {
      EXPECT_LT(confrontaOID(s.chiavi[i - 1], s.chiavi[i]), 0) << s.chiavi[i];
    }
    // net-snmp prints in the agent's order, which for a sound agent is numeric order too.
    EXPECT_EQ(s.chiavi, oidDiSnmpbulkwalk(agente.porta(), community, s.oid));
    totale += s.dichiarati;
  }
  EXPECT_TRUE(errori.str().ends_with("Diagnosi salvata in " + file + " (" +
                                     std::to_string(totale) + " valori)\n"))
      << errori.str();
}

void controllaCartella(const std::string& cartella) {
  if (!prova::programmaPresente("snmpbulkwalk") || !prova::programmaPresente("snmpget")) {
    GTEST_SKIP() << "strumenti di net-snmp assenti";
  }
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(cartella, {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  for (const std::string& community : agente->community()) {
    controllaRegistrazione(*agente, community);
  }
}

TEST(DiagnosiReale, RegistrazioniDelProgetto) { controllaCartella(kDati); }

TEST(DiagnosiReale, StampantiReali) {
  const std::string cartella = prova::cartellaStampanti();
  if (cartella.empty()) GTEST_SKIP() << "registrazioni delle stampanti assenti";
  controllaCartella(cartella);
}

// Header fields of the project's recordings, whose values are known.
TEST(DiagnosiReale, Intestazioni) {
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(kDati, {"127.0.0.1"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  struct Caso {
    const char* community;
    const char* marca;
    const char* descrizione;
  } casi[] = {
      {"laser-mono", "# Marca Kyocera, sysObjectID 1.3.6.1.4.1.1347.41",
       "# Descrizione KYOCERA Document Solutions Printing System"},
      {"mfp-colore", "# Marca Ricoh, sysObjectID 1.3.6.1.4.1.367.1.1",
       "# Descrizione RICOH MP C2099 1.02 / RICOH Network Printer C model / RICOH Network Scanner "
       "C model"},
  };
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.community);
    prova::CartellaTemporanea t;
    Configurazione c = predefinita();
    c.Porta = agente->porta();
    // The first community is nobody's recording: the search goes on to the next.
    c.Community = std::vector<std::string>{"nessuna", caso.community};
    c.AttesaMs = 500;
    std::ostringstream errori;
    std::tm ora{};
    ora.tm_year = 125;
    ora.tm_mon = 2;
    ora.tm_mday = 5;
    ora.tm_hour = 14;
    ora.tm_min = 7;
    ora.tm_sec = 9;
    auto fatta = diagnosi("127.0.0.1", t / "d.txt", c, errori, [&] { return ora; });
    ASSERT_TRUE(fatta) << fatta.error().messaggio();
    auto letto = leggiFile(t / "d.txt");
    ASSERT_TRUE(letto);
    const std::vector<std::string> r = righe(*letto);
    ASSERT_GE(r.size(), 9u);
    EXPECT_EQ(r[0], "# Diagnosi lettore Quorin " + std::string(impostazioni::versione));
    EXPECT_EQ(r[1], std::string("# Stampante 127.0.0.1, SNMP v2c, community \"") +
                        caso.community + "\"");
    EXPECT_EQ(r[2], "# Data 05/03/2025 14:07:09");
    EXPECT_EQ(r[3], caso.marca);
    EXPECT_EQ(r[4], caso.descrizione);
  }
}

}  // namespace
}  // namespace lettore
