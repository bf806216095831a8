/*
 * Turns bytes into standard base64 text and back, carrying three bytes as four characters through
 * a 24-bit group. The decoder first settles padding and output length from the text's size and
 * last characters, then walks the groups and gives up at the first one that breaks the rules, so a
 * caller gets the whole byte string or nothing.
 */
#include "lettore/base/base64.h"

#include <cstdint>

namespace lettore {

namespace {

constexpr char kAlfabetoBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valoreBase64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string codificaBase64(std::string_view dati) {
  std::string r;
  // Rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  r.reserve((dati.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < dati.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(dati[i])) << 16;
    if (i + 1 < dati.size())
      n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(dati[i + 1])) << 8;
    if (i + 2 < dati.size()) n |= static_cast<std::uint8_t>(dati[i + 2]);
    r += kAlfabetoBase64[(n >> 18) & 63];
    r += kAlfabetoBase64[(n >> 12) & 63];
    r += i + 1 < dati.size() ? kAlfabetoBase64[(n >> 6) & 63] : '=';
    r += i + 2 < dati.size() ? kAlfabetoBase64[n & 63] : '=';
  }
  return r;
}

std::optional<std::string> decodificaBase64(std::string_view testo, std::size_t massimo) {
  if (testo.size() % 4 != 0) return std::nullopt;
  std::size_t riempimento = 0;
  // The size is a multiple of 4 by now, so a text that is not empty has at least four characters
  // and `size() - 2` stays in range.
  if (!testo.empty() && testo.back() == '=') riempimento = testo[testo.size() - 2] == '=' ? 2 : 1;
  const std::size_t lunghezza = testo.size() / 4 * 3 - riempimento;
  if (lunghezza > massimo) return std::nullopt;
  std::string r;
  r.reserve(lunghezza);
  for (std::size_t i = 0; i < testo.size(); i += 4) {
    const bool ultimo = i + 4 == testo.size();
    int v[4];
    for (std::size_t j = 0; j < 4; ++j) {
      const bool riempito = ultimo && j >= 4 - riempimento;
      v[j] = riempito ? 0 : valoreBase64(testo[i + j]);
      // "=" has no value in the alphabet, so "====" fails at its first character: at most the last
      // two count as padding.
      if (riempito ? testo[i + j] != '=' : v[j] < 0) return std::nullopt;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    // Bits that no byte uses must be zero, or two texts would decode to the same bytes.
    if (ultimo && riempimento == 1 && (n & 0xff) != 0) return std::nullopt;
    if (ultimo && riempimento == 2 && (n & 0xffff) != 0) return std::nullopt;
    // "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000, and just the top byte, 'M', is written.
    r += static_cast<char>(n >> 16);
    if (!(ultimo && riempimento == 2)) r += static_cast<char>((n >> 8) & 0xff);
    if (!(ultimo && riempimento >= 1)) r += static_cast<char>(n & 0xff);
  }
  return r;
}

}  // namespace lettore
