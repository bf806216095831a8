// Small text helpers every room uses: trimming, ASCII case, and the quoting of a value inside an
// error message. They use no operating system and no locale, so a Windows build and a Linux build
// (or a program that set a locale) treat the same bytes the same way. Pure functions: any thread
// may call them.
#ifndef LETTORE_TESTO_H_
#define LETTORE_TESTO_H_

#include <string>
#include <string_view>
#include <utility>

namespace lettore {

// White space as C's isspace sees it in the "C" locale: space, tab, line feed, vertical tab, form
// feed and carriage return. What a user typed or a file holds is trimmed of these.
inline constexpr std::string_view kSpazi = " \t\n\v\f\r";
// Space and tab only: the optional white space around an HTTP header value, and the padding
// inside one line of a text file.
inline constexpr std::string_view kSpaziRiga = " \t";

// True for a character of kSpazi.
constexpr bool spazio(char c) { return kSpazi.find(c) != std::string_view::npos; }

// `testo` without the characters of `quali` at either end (empty when it holds nothing else).
std::string_view rifila(std::string_view testo, std::string_view quali = kSpazi);
// `testo` without the characters of `quali` at its end.
std::string_view rifilaFine(std::string_view testo, std::string_view quali = kSpazi);

// A-Z to a-z; every other byte (UTF-8 sequences included) stays as it is.
constexpr char minuscola(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string minuscolo(std::string_view testo);
// Equal but for the case of ASCII letters (header names, keywords, option values).
bool ugualiSenzaCaso(std::string_view a, std::string_view b);

// The code point at the start of UTF-8 `testo` and its length in bytes; length 0 when the text is
// empty or starts with an invalid sequence (a stray or missing continuation byte, an overlong
// form, a surrogate, a value beyond U+10FFFF).
std::pair<char32_t, std::size_t> puntoCodice(std::string_view testo);

// A text in double quotes with quotes, backslashes and unprintable characters escaped (C-style
// \n, \xhh, \uhhhh), the way error messages show what the user typed or a device sent. Bytes that
// are not valid UTF-8 come out as \xhh; printable characters beyond ASCII stay as they are.
std::string citato(std::string_view testo);

}  // namespace lettore

#endif  // LETTORE_TESTO_H_
