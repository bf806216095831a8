#include "lettore/piattaforma/processo.h"

namespace lettore::piattaforma {

std::string rigaDiComando(const std::vector<std::string>& argomenti) {
  std::string riga;
  for (const std::string& a : argomenti) {
    riga += ' ';
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
      riga += a;
      continue;
    }
    // Backslashes are literal except in front of a quote, where the parser halves them: those
    // (and the ones before the closing quote) are doubled, and the quote itself escaped.
    riga += '"';
    std::size_t barre = 0;
    for (const char c : a) {
      if (c == '\\') {
        ++barre;
        continue;
      }
      if (c == '"') {
        riga.append(barre * 2 + 1, '\\');
      } else {
        riga.append(barre, '\\');
      }
      barre = 0;
      riga += c;
    }
    riga.append(barre * 2, '\\');
    riga += '"';
  }
  return riga;
}

}  // namespace lettore::piattaforma
