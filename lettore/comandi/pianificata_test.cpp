/*
 * Checks testoDurata against a table of durations and texts, which holds it to rounding to whole
 * seconds before the split into hours and minutes.
 */
#include "lettore/comandi/pianificata.h"

#include <gtest/gtest.h>

namespace lettore {
namespace {

using namespace std::chrono_literals;

TEST(Pianificata, TestoDurata) {
  struct Caso {
    std::chrono::nanoseconds durata;
    const char* testo;
  };
  // 59.5 s becomes 60 s and so reads 1m0s; -400 ms rounds to zero and loses its sign.
  const Caso casi[] = {
      {0ns, "0s"},
      {499ms, "0s"},
      {500ms, "1s"},  // halves away from zero
      {45s, "45s"},
      {59s + 499ms, "59s"},
      {59s + 500ms, "1m0s"},
      {65s, "1m5s"},
      {120s, "2m0s"},
      {3603s, "1h0m3s"},
      {25h + 1min, "25h1m0s"},
      {-1500ms, "-2s"},
      {-400ms, "0s"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(testoDurata(c.durata), c.testo);
  }
}

}  // namespace
}  // namespace lettore
