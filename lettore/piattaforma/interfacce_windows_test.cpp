// The interface listing through GetAdaptersAddresses, run under Wine on the Linux host: it must
// show the host's IPv4 addresses with their masks as the Linux listing does. scripts/test.sh puts
// the host's own listing (`ip -o -4 addr show`) in the file named by LETTORE_INTERFACCE_LINUX;
// without it only the loopback is checked.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {
namespace {

std::string conPrefisso(const IndirizzoInterfaccia& a) {
  int bit = 0;
  for (std::uint8_t b : a.maschera) bit += std::popcount(b);
  return fmt::format("{}.{}.{}.{}/{}", a.ip[0], a.ip[1], a.ip[2], a.ip[3], bit);
}

TEST(InterfacceWindows, ComeLElencoDelSistema) {
  auto elenco = interfacce();
  ASSERT_TRUE(elenco) << elenco.error().messaggio();
  std::set<std::string> windows;
  bool loopback = false;
  for (const Interfaccia& i : *elenco) {
    for (const IndirizzoInterfaccia& a : i.indirizzi) {
      if (a.ip.size() != 4) continue;
      ASSERT_EQ(a.maschera.size(), 4u) << i.nome;
      windows.insert(conPrefisso(a));
      if (a.ip[0] == 127 && a.ip[3] == 1) loopback = loopback || (i.loopback && i.attiva);
    }
  }
  EXPECT_TRUE(windows.contains("127.0.0.1/8")) << testing::PrintToString(windows);
  EXPECT_TRUE(loopback);

  const std::string file = variabile("LETTORE_INTERFACCE_LINUX");
  if (file.empty()) GTEST_SKIP() << "elenco di Linux non fornito (LETTORE_INTERFACCE_LINUX)";
  std::ifstream f(file);
  ASSERT_TRUE(f) << file;
  std::set<std::string> linux;
  const std::regex inet(R"(\binet (\d+\.\d+\.\d+\.\d+/\d+))");
  for (std::string riga; std::getline(f, riga);) {
    std::smatch m;
    if (std::regex_search(riga, m, inet)) linux.insert(m[1]);
  }
  ASSERT_FALSE(linux.empty());
  EXPECT_EQ(windows, linux);
}

}  // namespace
}  // namespace lettore::piattaforma
