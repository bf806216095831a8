// Test helper: the entries of the activity log lettore.log in a data folder, each without the
// "YYYY-MM-DD HH:MM:SS " that opens its line, so that tests can compare them as texts.
#ifndef LETTORE_PROVA_REGISTRO_PROVA_H_
#define LETTORE_PROVA_REGISTRO_PROVA_H_

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lettore/piattaforma/file_atomico.h"

namespace lettore::prova {

// Empty when there is no log.
inline std::vector<std::string> vociDelRegistro(const std::filesystem::path& cartella) {
  std::vector<std::string> voci;
  auto testo = lettore::leggiFile(lettore::testoDa(cartella / "lettore.log"));
  std::istringstream in(testo ? *testo : "");
  for (std::string riga; std::getline(in, riga);)
    voci.push_back(riga.size() > 20 ? riga.substr(20) : riga);
  return voci;
}

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_REGISTRO_PROVA_H_
