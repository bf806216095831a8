// From the queues' hosts to the scan's single addresses, and what a run shows and logs of them.
#include "lettore/scoperta/code_di_stampa.h"

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lettore/piattaforma/code_stampa.h"

namespace lettore {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

TEST(CodeDiStampa, RisolveScartaEConta) {
  const std::map<std::string, std::vector<std::string>> nomi = {
      {"stampante-sala", {"127.0.0.21"}},
      {"stampante-doppia", {"127.0.0.22", "127.0.0.21"}},
      {"solo-ipv6", {}},
  };
  std::atomic<int> chiamate{0};
  auto risolvi = [&](const std::string& h) -> Risultato<std::vector<std::string>> {
    ++chiamate;
    auto it = nomi.find(h);
    if (it == nomi.end()) return fallimento(h + " non risolto: nome sconosciuto");
    return it->second;
  };
  IndirizziDalleCode r = risolviHost({"127.0.0.9", "stampante-sala", "sconosciuta.invalid",
                                      "stampante-doppia", "solo-ipv6", "127.0.0.22", "127.0.0.9"},
                                     risolvi);
  // Each address once, where it first appeared; an IPv6-only name is no error and adds nothing.
  EXPECT_THAT(r.indirizzi, ElementsAre("127.0.0.9", "127.0.0.21", "127.0.0.22"));
  EXPECT_THAT(r.nonRisolti, ElementsAre("sconosciuta.invalid"));
  // Address texts never reach the resolver.
  EXPECT_EQ(chiamate.load(), 4);

  EXPECT_TRUE(risolviHost({}, risolvi).indirizzi.empty());
}

// A resolver that takes its time for every name: the names wait side by side, not in a row. The
// test asserts that all of them were in flight at once, not how long it took.
TEST(CodeDiStampa, NomiRisoltiInsieme) {
  std::atomic<int> inCorso{0}, massimo{0};
  auto risolvi = [&](const std::string&) -> Risultato<std::vector<std::string>> {
    const int n = ++inCorso;
    for (int m = massimo.load(); n > m && !massimo.compare_exchange_weak(m, n);) {
    }
    for (int i = 0; i < 400 && massimo.load() < 4; ++i) std::this_thread::sleep_for(5ms);
    --inCorso;
    return fallimento("lento");
  };
  IndirizziDalleCode r = risolviHost({"a", "b", "c", "d"}, risolvi);
  EXPECT_EQ(massimo.load(), 4);
  EXPECT_THAT(r.nonRisolti, ElementsAre("a", "b", "c", "d"));
}

TEST(CodeDiStampa, CosaMostraECosaRegistra) {
  struct Caso {
    const char* nome;
    IndirizziDalleCode code;
    bool interattiva;
    bool conRegistro;
    std::string errori;
    std::vector<std::string> registro;
  };
  const IndirizziDalleCode nessuna;
  const IndirizziDalleCode una{{"127.0.0.9"}, {}};
  const IndirizziDalleCode tre{{"127.0.0.9", "127.0.0.10", "127.0.0.11"}, {"sala.invalid"}};
  const Caso casi[] = {
      {"nessuna coda: niente da nessuna parte", nessuna, true, true, "", {}},
      {"scansione interattiva senza registro", una, true, false,
       "Dalle code di stampa: 1 indirizzo\n", {}},
      {"nome non risolto senza registro", tre, true, false,
       "code di stampa: sala.invalid non risolto\nDalle code di stampa: 3 indirizzi\n", {}},
      {"installazione guidata: conteggio a video, nome nel registro", tre, true, true,
       "Dalle code di stampa: 3 indirizzi\n", {"code di stampa: sala.invalid non risolto"}},
      {"lettura pianificata", tre, false, true, "",
       {"code di stampa: sala.invalid non risolto", "code di stampa: 3 indirizzi"}},
      {"lettura pianificata, un indirizzo", una, false, true, "", {"code di stampa: 1 indirizzo"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    std::ostringstream errori;
    std::vector<std::string> registro;
    std::function<void(const std::string&)> registra;
    if (c.conRegistro) registra = [&registro](const std::string& r) { registro.push_back(r); };
    riferisciCode(c.code, c.interattiva ? &errori : nullptr, registra);
    EXPECT_EQ(errori.str(), c.errori);
    EXPECT_EQ(registro, c.registro);
  }
}

// The resolver of the system, on names that need no network.
TEST(CodeDiStampa, RisolutoreDelSistema) {
  auto locale = piattaforma::indirizziIPv4("localhost");
  ASSERT_TRUE(locale) << locale.error().messaggio();
  EXPECT_THAT(*locale, ::testing::Contains("127.0.0.1"));
  auto numerico = piattaforma::indirizziIPv4("127.0.0.9");
  ASSERT_TRUE(numerico);
  EXPECT_THAT(*numerico, ElementsAre("127.0.0.9"));
  // An IPv6 literal resolves, to no IPv4 address.
  auto v6 = piattaforma::indirizziIPv4("::1");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->empty());
}

}  // namespace
}  // namespace lettore
