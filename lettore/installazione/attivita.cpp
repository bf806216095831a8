#include "lettore/installazione/attivita.h"

namespace lettore {

std::string xmlAttivita(const std::string&, const std::string&, std::chrono::system_clock::time_point) {
  return {};
}
std::string utf16ConBOM(std::string_view) { return {}; }

}  // namespace lettore
