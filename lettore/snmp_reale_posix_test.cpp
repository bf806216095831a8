// SNMP against a real agent (snmpsimd) and net-snmp's client tools as the reference.
#include <gtest/gtest.h>

#include "lettore/prova/snmpsim_posix.h"

namespace lettore {
namespace {

const std::string kDati = LETTORE_SORGENTI "/lettore/prova/dati/snmp";

TEST(SnmpsimReale, AvviaSuPiuIndirizziEFerma) {
  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(kDati, {"127.0.0.1", "127.0.0.2"}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  EXPECT_NE(agente->porta(), 0);
  EXPECT_EQ(agente->community(), std::vector<std::string>{"prova"});
}

}  // namespace
}  // namespace lettore
