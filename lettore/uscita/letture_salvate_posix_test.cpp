// Names in local time, with the time zone set for the test (POSIX rules, no zone files needed).
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "lettore/prova/fuso_orario_posix.h"
#include "lettore/uscita/letture_salvate.h"

namespace lettore {
namespace {

using prova::FusoOrario;

TEST(LettureSalvatePosix, NomeInOraLocale) {
  struct Caso {
    const char* tz;
    std::int64_t secondiUTC;
    const char* nome;
  };
  const Caso casi[] = {
      // 2025-03-04 07:15:30 UTC is 08:15:30 in Rome.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1741072530, "2025-03-04_081530.json"},
      // 23:30 UTC is already the next day there.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1741131000, "2025-03-05_003000.json"},
      {"UTC0", 1741072530, "2025-03-04_071530.json"},
      {"EST5", 1741072530, "2025-03-04_021530.json"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.tz);
    FusoOrario fuso(c.tz);
    EXPECT_EQ(nomeLetturaSalvata(Tempo(std::chrono::seconds(c.secondiUTC))), c.nome);
  }
}

}  // namespace
}  // namespace lettore
