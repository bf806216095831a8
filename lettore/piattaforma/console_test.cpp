/*
 * Pins down the piecewise UTF-8 writer without a console, so it runs on either platform. A table
 * fixes how many trailing bytes `codaIncompleta` holds back. Then a text with characters of one to
 * four bytes is cut at every pair of positions and pushed through `CaratteriInteri`. That second
 * test judges each piece with `codaIncompleta` itself, so its result means something only while
 * the table passes.
 */
#include "lettore/piattaforma/console.h"

#include <string>

#include <gtest/gtest.h>

namespace lettore::piattaforma {
namespace {

TEST(Console, CodaIncompleta) {
  struct Caso {
    const char* nome;
    std::string testo;
    // Bytes expected to be held back. A lead byte alone is not enough to wait: after ED the second
    // byte may reach only 9F, so "\xED\x9F" gives 2 while "\xED\xA0" gives 0.
    std::size_t coda;
  } casi[] = {
      {"vuoto", "", 0},
      {"ASCII", "abc\n", 0},
      {"due byte interi", "citt\xC3\xA0", 0},
      {"due byte, manca l'ultimo", "citt\xC3", 1},
      {"tre byte interi", "\xE2\x80\x94", 0},
      {"tre byte, manca l'ultimo", "a \xE2\x80", 2},
      {"tre byte, solo il primo", "a \xE2", 1},
      {"quattro byte interi", "\xF0\x9F\x98\x80", 0},
      {"quattro byte, mancano tre", "\xF0", 1},
      {"quattro byte, mancano due", "\xF0\x9F", 2},
      {"quattro byte, manca l'ultimo", "\xF0\x9F\x98", 3},
      {"intero seguito da un inizio", "\xC2\xAB\xE2\x94", 2},
      {"continuazione isolata", "a\x80", 0},
      {"troppe continuazioni", "\xE2\x80\x94\x80", 0},
      {"quattro continuazioni", "\x80\x80\x80\x80", 0},
      {"primo byte mai valido", "a\xC0", 0},
      {"primo byte mai valido F5", "a\xF5", 0},
      {"FF", "\xFF", 0},
      {"interrotto da ASCII", "\xE2\x41", 0},
      {"forma lunga di tre byte", "\xE0\x80", 0},
      {"E0 valido", "\xE0\xA0", 2},
      {"surrogato", "\xED\xA0", 0},
      {"ED valido", "\xED\x9F", 2},
      {"forma lunga di quattro byte", "\xF0\x80", 0},
      {"oltre U+10FFFF", "\xF4\x90", 0},
      {"fino a U+10FFFF", "\xF4\x8F\xBF", 3},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(codaIncompleta(c.testo), c.coda);
  }
}

// Every cut of a text in three pieces: what is handed on ends each time on a whole character,
// and all of it together is the text.
TEST(Console, CaratteriInteriAOgniTaglio) {
  const std::string testo =
      "Quorin Office \xE2\x80\x94 attivit\xC3\xA0 pianificata \xC2\xABQuorin\xC2\xBB "
      "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 \xF0\x9F\x98\x80";
  // Both bounds are inclusive and b starts at a, so empty pieces are covered too, even between the
  // two halves of a split character.
  for (std::size_t a = 0; a <= testo.size(); ++a) {
    for (std::size_t b = a; b <= testo.size(); ++b) {
      CaratteriInteri c;
      std::string consegnato;
      for (std::string_view pezzo : {std::string_view(testo).substr(0, a),
                                     std::string_view(testo).substr(a, b - a),
                                     std::string_view(testo).substr(b)}) {
        const std::string_view uscito = c.aggiungi(pezzo);
        ASSERT_EQ(codaIncompleta(uscito), 0u) << a << " " << b;
        // Never a continuation byte first: no character starts in an earlier piece.
        if (!uscito.empty()) {
          ASSERT_NE(static_cast<unsigned char>(uscito.front()) & 0xC0, 0x80) << a << " " << b;
        }
        // Copied at once, because the view points into the buffer of `c` and the next call changes
        // it.
        consegnato += uscito;
      }
      EXPECT_EQ(consegnato, testo);
      EXPECT_EQ(c.rimasti(), "");
    }
  }
  // Bytes that cannot become a character are not held for ever.
  CaratteriInteri c;
  EXPECT_EQ(c.aggiungi("a\xE2\x80"), "a");
  EXPECT_EQ(c.rimasti(), "\xE2\x80");
  // The "b" is an ASCII character start, so nothing is pending any more and all three bytes come
  // out. The literal is split because b is a hex digit and would otherwise join the \x80 escape.
  EXPECT_EQ(c.aggiungi("b"), "\xE2\x80" "b");
  EXPECT_EQ(c.rimasti(), "");
}

}  // namespace
}  // namespace lettore::piattaforma
