// A dump that cannot be written must not pass for a saved one: /dev/full accepts the file's
// creation and fails every write with "no space left".
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "lettore/diagnosi/diagnosi.h"
#include "lettore/prova/agente_finto.h"

namespace lettore {
namespace {

using prova::AgenteFinto;

AgenteFinto::Valori stampante(int righeDispositivi) {
  AgenteFinto::Valori v = {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("Stampante di prova")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.367.1.1")},
      {"1.3.6.1.2.1.43.5.1.1.17.1", prova::ottetti("E175M930123")},
  };
  for (int i = 1; i <= righeDispositivi; ++i) {
    v["1.3.6.1.2.1.25.3.2.1.3." + std::to_string(i)] =
        prova::ottetti("descrizione lunga del dispositivo numero " + std::to_string(i));
  }
  return v;
}

TEST(DiagnosiDiscoPieno, ErroreENessunMessaggioDiSuccesso) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full assente";
  struct Caso {
    const char* nome;
    int righe;
    const char* progresso;
  } casi[] = {
      // Everything fits the buffer: the failure comes with the last flush.
      {"piccola", 2,
       "Lettura Sistema...\nLettura Dispositivi (Host Resources)...\nLettura Printer MIB...\n"
       "Lettura Ramo privato del produttore...\n"},
      // The buffer fills during the devices: the dump stops there.
      {"grande", 200, "Lettura Sistema...\nLettura Dispositivi (Host Resources)...\n"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto agente = AgenteFinto::avvia(stampante(c.righe));
    ASSERT_NE(agente, nullptr);
    Configurazione conf = predefinita();
    conf.Porta = agente->porta();
    conf.AttesaMs = 2000;
    std::ostringstream errori;
    auto fatta = diagnosi("127.0.0.1", "/dev/full", conf, errori, [] { return std::tm{}; });
    ASSERT_FALSE(fatta);
    EXPECT_EQ(fatta.error().messaggio(), "scrittura di /dev/full: spazio su disco esaurito");
    EXPECT_EQ(errori.str(), c.progresso);
  }
}

}  // namespace
}  // namespace lettore
