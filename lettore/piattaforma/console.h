// The console side of the platform layer: `preparaConsole` (piattaforma.h) is defined in
// console_posix.cpp and console_windows.cpp; what the Windows console writer decides about the
// bytes it is given is here, portable, so that it is tested everywhere.
#ifndef LETTORE_CONSOLE_H_
#define LETTORE_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace lettore::piattaforma {

// How many bytes at the end of `testo` are the start of a UTF-8 character that the bytes still to
// come may complete (1 to 3); 0 when the text ends on a whole character, or on bytes that no
// continuation can make valid (they are written as they are, and shown as U+FFFD). A writer that
// converts text piece by piece keeps those bytes back for the next piece instead of splitting a
// character in two.
std::size_t codaIncompleta(std::string_view testo);

// Bytes written piece by piece, handed on in whole characters: what `aggiungi` returns ends on a
// character's last byte, and the start of a character cut at the end of a piece waits for the
// next piece. Nothing is lost or reordered.
class CaratteriInteri {
 public:
  // The bytes kept back so far followed by `pezzo`, up to the last whole character. The view is
  // valid until the next call.
  std::string_view aggiungi(std::string_view pezzo);

  // The bytes kept back (an unfinished character), for a writer that closes.
  std::string_view rimasti() const { return std::string_view(dati_).substr(consegnati_); }

 private:
  std::string dati_;
  std::size_t consegnati_ = 0;
};

}  // namespace lettore::piattaforma

#endif  // LETTORE_CONSOLE_H_
