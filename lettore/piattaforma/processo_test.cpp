/*
 * Checks rigaDiComando against a table of argument lists, comparing the whole line, leading blank
 * included.
 */
#include "lettore/piattaforma/processo.h"

#include <gtest/gtest.h>

namespace lettore::piattaforma {
namespace {

TEST(Processo, RigaDiComando) {
  struct Caso {
    const char* nome;
    std::vector<std::string> argomenti;
    std::string atteso;
  };
  // In `a\"b` the single backslash before the quote becomes 1 * 2 + 1 = 3. The final backslash of
  // `C:\Program Files\` is doubled because a closing quote follows, while `C:\Dati\` needs no
  // quotes and keeps its one.
  const Caso casi[] = {
      {"nessun argomento", {}, ""},
      {"semplici", {"/Create", "/F", "/TN", "\\Quorin"}, " /Create /F /TN \\Quorin"},
      {"con spazi", {"/TN", "\\Quorin\\Lettore stampanti"}, " /TN \"\\Quorin\\Lettore stampanti\""},
      {"vuoto", {"a", "", "b"}, " a \"\" b"},
      {"virgolette", {"di \"lui\""}, " \"di \\\"lui\\\"\""},
      {"virgolette senza spazi", {"a\"b"}, " \"a\\\"b\""},
      {"barre prima di virgolette", {"a\\\"b"}, " \"a\\\\\\\"b\""},
      {"barre finali con spazi", {"C:\\Program Files\\"}, " \"C:\\Program Files\\\\\""},
      {"barre finali senza spazi", {"C:\\Dati\\"}, " C:\\Dati\\"},
      {"barre interne restano", {"C:\\a b\\\\c"}, " \"C:\\a b\\\\c\""},
      {"tabulazione", {"a\tb"}, " \"a\tb\""},
      {"permessi di icacls", {"*S-1-5-18:(OI)(CI)F"}, " *S-1-5-18:(OI)(CI)F"},
  };
  for (const Caso& c : casi) {
    // Adds the row's name to a failure; EXPECT_EQ lets the remaining rows run.
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(rigaDiComando(c.argomenti), c.atteso);
  }
}

}  // namespace
}  // namespace lettore::piattaforma
