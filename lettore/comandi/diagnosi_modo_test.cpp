// The dump as a mode: the dispatcher hands the address, --file and the options to the dump, the
// time comes from the run's clock, and a failure ends the run through the common exit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "lettore/base/file_atomico.h"
#include "lettore/base/piattaforma.h"
#include "lettore/comandi/comandi.h"
#include "lettore/diagnosi/diagnosi.h"
#include "lettore/prova/agente_finto.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;
using prova::AgenteFinto;

AgenteFinto::Valori stampante() {
  return {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("RICOH MP C2099")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.367.1.1")},
      {"1.3.6.1.2.1.43.5.1.1.17.1", prova::ottetti("E175M930123")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(12345)},
  };
}

constexpr std::string_view kProgresso =
    "Lettura Sistema...\n"
    "Lettura Dispositivi (Host Resources)...\n"
    "Lettura Printer MIB...\n"
    "Lettura Ramo privato del produttore...\n";

TEST(DiagnosiModo, OpzioniOraEdErrore) {
  auto agente = AgenteFinto::avvia(stampante());
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string file = t / "modo.txt";
  const std::string porta = std::to_string(agente->porta());
  const Tempo adesso = std::chrono::sys_days(std::chrono::year(2025) / 3 / 5) + 13h + 7min + 9s;
  {
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    c.servizi.adesso = [&] { return adesso; };
    EXPECT_EQ(avvia({"diagnosi", "127.0.0.1", "--porta", porta, "--community", "nessuna,public",
                     "--attesa", "200", "--file", file},
                    c),
              0);
    EXPECT_EQ(uscita.str(), "");
    EXPECT_EQ(errori.str(),
              std::string(kProgresso) + "Diagnosi salvata in " + file + " (4 valori)\n");
    auto letto = leggiFile(file);
    ASSERT_TRUE(letto);
    const std::string& testo = *letto;
    EXPECT_NE(testo.find("\n# Stampante 127.0.0.1, SNMP v2c, community \"public\"\n"),
              std::string::npos);
    const std::string data =
        dataDiagnosi(piattaforma::oraLocale(std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(adesso))));
    EXPECT_NE(testo.find("\n# Data " + data + "\n"), std::string::npos) << testo;
  }
  {
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    EXPECT_EQ(avvia({"diagnosi", "127.0.0.1", "--porta", porta, "--community", "nessuna",
                     "--attesa", "50", "--file", file},
                    c),
              1);
    EXPECT_EQ(errori.str(),
              "Errore: 127.0.0.1 non risponde a SNMP con le community indicate\n");
  }
}

// A dump that cannot be written must not pass for a saved one: /dev/full accepts the file's
// creation and fails every write with "no space left".
TEST(DiagnosiModo, DiscoPienoTerminaConErrore) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full assente";
  auto agente = AgenteFinto::avvia(stampante());
  ASSERT_NE(agente, nullptr);
  std::ostringstream uscita, errori;
  Contesto c{uscita, errori};
  EXPECT_EQ(avvia({"diagnosi", "127.0.0.1", "--porta", std::to_string(agente->porta()),
                   "--file", "/dev/full"},
                  c),
            1);
  EXPECT_EQ(uscita.str(), "");
  EXPECT_TRUE(errori.str().ends_with(
      "Lettura Ramo privato del produttore...\n"
      "Errore: scrittura di /dev/full: spazio su disco esaurito\n"))
      << errori.str();
  EXPECT_EQ(errori.str().find("Diagnosi salvata"), std::string::npos);
}

}  // namespace
}  // namespace lettore
