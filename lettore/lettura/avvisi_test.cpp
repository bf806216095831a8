/*
 * Checks how device texts are cleaned and how a tray's name is chosen. The first group compares a
 * table of raw inputs with exact output bytes, the second cuts a long text at its limit, and the
 * third looks up rows of a small hand-made map. No session is needed, since both functions work on
 * the values passed in.
 */
#include "lettore/lettura/avvisi.h"

#include <gtest/gtest.h>

namespace lettore {
namespace {

TEST(PulisciTesto, Casi) {
  struct Caso {
    const char* nome;
    std::string dentro;
    std::size_t limite;
    std::string fuori;
  } casi[] = {
      {"a capo, tabulazioni e doppi spazi", "  Paper\r\njam\tin  tray 2 \n", 160,
       "Paper jam in tray 2"},
      {"Latin-1 diventa U+FFFD", "Caff\xE9 pronto", 160, "Caff\xEF\xBF\xBD pronto"},
      {"UTF-8 valido resta", "Caff\xC3\xA9", 160, "Caff\xC3\xA9"},
      {"spazio non separabile", "A\xC2\xA0" "B", 160, "A B"},
      {"DEL e controlli", "A\x7F\x01" "B", 160, "A B"},
      {"spazi Unicode", "A\xE2\x80\x83\xE3\x80\x80" "B", 160, "A B"},
      {"solo spazi", " \t \n", 160, ""},
      {"taglio al limite", "abcdef", 4, "abcd"},
      {"taglio dentro un carattere: resta fuori intero", "ab\xC3\xA9", 3, "ab"},
      {"taglio dopo un carattere di tre byte", "a\xE2\x82\xAC" "b", 4, "a\xE2\x82\xAC"},
      {"sequenza troncata, un U+FFFD per byte", "x\xE2\x82", 160,
       "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogato non valido", "\xED\xA0\x80", 160,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"forma troppo lunga non valida", "\xC0\xAF", 160, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"NUL interni", std::string("A\0\0B", 4), 160, "A B"},
  };
  // The trace puts the case's name in a failure message, and EXPECT_EQ lets the later cases run
  // after one fails.
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(pulisciTesto(c.dentro, c.limite), c.fuori);
  }
}

TEST(PulisciTesto, TaglioA160Byte) {
  std::string lungo;
  for (int i = 0; i < 17; ++i) lungo += "parola    ";  // cleans to 17*7-1 = 118 bytes
  lungo += lungo;
  // Doubled, the text cleans to 34 * 7 - 1 = 237 bytes. Byte 160 ends the 23rd word (22 * 7 + 6),
  // so no blank falls at the cut and the size is exactly 160.
  const std::string pulito = pulisciTesto(lungo, 160);
  EXPECT_EQ(pulito.size(), 160u);
  EXPECT_EQ(pulito.substr(0, 14), "parola parola ");
}

TEST(PrimoTesto, PrimaColonnaNonVuota) {
  const Mappa valori = {
      {"1.3.6.1.2.1.43.8.2.1.13.1.1", std::string("  ")},
      {"1.3.6.1.2.1.43.8.2.1.18.1.1", std::string("Tray 1")},
      {"1.3.6.1.2.1.43.8.2.1.13.1.2", std::string("Bypass")},
      {"1.3.6.1.2.1.43.8.2.1.18.1.2", std::string("Manual feed")},
      {"1.3.6.1.2.1.43.8.2.1.12.1.3", std::int64_t{4}},
  };
  // Row 1.1 holds only blanks in .13, which clean to nothing, so .18 decides. Row 1.2 stops at .13
  // although .18 is filled too.
  EXPECT_EQ(primoTesto(valori, "1.1", {".13", ".18"}), "Tray 1");
  EXPECT_EQ(primoTesto(valori, "1.2", {".13", ".18"}), "Bypass");
  EXPECT_EQ(primoTesto(valori, "1.4", {".13", ".18"}), "");
  // An integer value still has a text form.
  EXPECT_EQ(primoTesto(valori, "1.3", {".12", ".21"}), "4");
}

}  // namespace
}  // namespace lettore
