// Text in aligned columns: lines are split into cells at tabs, and every tab-terminated cell is
// filled up to its column's width. The text after a line's last tab is no column and is written
// as it stands.
#ifndef LETTORE_COLONNE_H_
#define LETTORE_COLONNE_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lettore {

// Characters of a UTF-8 text as a console shows them side by side: code points, with each byte
// of a broken sequence counted as one.
std::size_t caratteri(std::string_view testo);

class Allineatore {
 public:
  // A column is as wide as its widest cell plus `spaziatura`, and never narrower than `minima`.
  Allineatore(std::ostream& uscita, std::size_t minima, std::size_t spaziatura, char riempimento);

  // Adds text; it may hold several lines or part of one.
  void scrivi(std::string_view testo);

  // Writes everything added so far as one block, with one write to the stream.
  void svuota();

 private:
  std::ostream& uscita_;
  std::size_t minima_;
  std::size_t spaziatura_;
  char riempimento_;
  std::string testo_;
};

}  // namespace lettore

#endif  // LETTORE_COLONNE_H_
