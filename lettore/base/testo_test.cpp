#include "lettore/base/testo.h"

#include <gtest/gtest.h>

#include <string_view>

namespace lettore {
namespace {

using namespace std::string_view_literals;

TEST(Testo, RifilaTogliePerInsiemeIndicato) {
  struct Caso {
    const char* nome;
    std::string_view testo;
    std::string_view quali;
    std::string_view rifilato;
    std::string_view senzaFine;
  };
  const Caso casi[] = {
      {"vuoto", "", kSpazi, "", ""},
      {"solo spazi", " \t\r\n\v\f", kSpazi, "", ""},
      {"ogni spazio del C", "\v\f\t\r\n a b \n\r\t\f\v", kSpazi, "a b", "\v\f\t\r\n a b"},
      {"spazi interni restano", "  uno  due  ", kSpazi, "uno  due", "  uno  due"},
      {"riga: solo spazio e tab", "\t valore \r\n", kSpaziRiga, "valore \r\n", "\t valore \r\n"},
      {"riga: a capo non toccato", "\n x \t", kSpaziRiga, "\n x", "\n x"},
      // A NUL or a non-breaking space is not white space here: both reach the checks after.
      {"NUL resta", "\0 a\0"sv, kSpazi, "\0 a\0"sv, "\0 a\0"sv},
      {"spazio non separabile resta", "\xC2\xA0x\xC2\xA0", kSpazi, "\xC2\xA0x\xC2\xA0",
       "\xC2\xA0x\xC2\xA0"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(rifila(c.testo, c.quali), c.rifilato);
    EXPECT_EQ(rifilaFine(c.testo, c.quali), c.senzaFine);
  }
  EXPECT_EQ(rifila(" a\t"), "a");
  EXPECT_TRUE(spazio('\v'));
  EXPECT_FALSE(spazio('\0'));
  EXPECT_FALSE(spazio('x'));
}

TEST(Testo, MaiuscoleSoloASCII) {
  EXPECT_EQ(minuscolo("Content-LENGTH: 12"), "content-length: 12");
  // UTF-8 bytes stay as they are, whatever locale the program runs in.
  EXPECT_EQ(minuscolo("CITTÀ \xC3\x80"), "citt\xC3\x80 \xC3\x80");
  EXPECT_EQ(minuscola('@'), '@');
  EXPECT_EQ(minuscola('['), '[');

  struct Caso {
    std::string_view a, b;
    bool uguali;
  };
  constexpr Caso casi[] = {
      {"", "", true},
      {"Chunked", "cHUNKED", true},
      {"SHA-224", "sha-224", true},
      {"abc", "abcd", false},
      {"a", "b", false},
      // '@' and '`' are one bit apart from 'A' and 'a' but are not letters.
      {"@", "`", false},
      {"[", "{", false},
      {"\xC3\x80", "\xC3\xA0", false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(ugualiSenzaCaso(c.a, c.b), c.uguali);
    EXPECT_EQ(ugualiSenzaCaso(c.b, c.a), c.uguali);
  }
}

TEST(Testo, CitatoMostraQuelloCheNonSiVede) {
  struct Caso {
    const char* nome;
    std::string_view testo;
    std::string_view citato;
  };
  const Caso casi[] = {
      {"vuoto", "", R"("")"},
      {"semplice", "10.0.0.0/24", R"("10.0.0.0/24")"},
      {"virgolette e barra", R"(a"b\c)", R"("a\"b\\c")"},
      {"controlli con nome", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"altri controlli", "\x1b[2J\x7f"sv, R"("\x1b[2J\x7f")"},
      {"NUL", "a\0b"sv, R"("a\x00b")"},
      {"accenti restano", "città", "\"città\""},
      {"byte non UTF-8", "\xff\xc3", R"("\xff\xc3")"},
      {"sequenza troppo lunga", "\xc0\xaf", R"("\xc0\xaf")"},
      {"spazio non separabile", "a\u00a0b", R"("a\u00a0b")"},
      {"a capo Unicode", "\xE2\x80\xA8", R"("\u2028")"},
      {"uso privato oltre il piano base", "\xF3\xB0\x80\x80", R"("\U000f0000")"},
      {"emoji restano", "\xF0\x9F\x96\xA8", "\"\xF0\x9F\x96\xA8\""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(citato(c.testo), c.citato);
  }
}

}  // namespace
}  // namespace lettore
