/*
 * Gives temporary-file objects their move semantics: the path and the private folder pass to the
 * new object, and the old one is left with both empty.
 */
#include "lettore/base/cartelle.h"

namespace lettore::piattaforma {

FileTemporaneo::FileTemporaneo(FileTemporaneo&& altro) noexcept
    : percorso_(std::move(altro.percorso_)), cartellaPrivata_(std::move(altro.cartellaPrivata_)) {
  // A moved-from string holds an unspecified value, so both are cleared by hand.
  altro.percorso_.clear();
  altro.cartellaPrivata_.clear();
}
FileTemporaneo& FileTemporaneo::operator=(FileTemporaneo&& altro) noexcept {
  // Without this test, moving an object onto itself would end by clearing its own path.
  if (this != &altro) {
    elimina();
    percorso_ = std::move(altro.percorso_);
    cartellaPrivata_ = std::move(altro.cartellaPrivata_);
    altro.percorso_.clear();
    altro.cartellaPrivata_.clear();
  }
  return *this;
}
FileTemporaneo::~FileTemporaneo() { elimina(); }
void FileTemporaneo::elimina() {}

Risultato<std::string> cartellaProgrammi() { return fallimento("non pronta"); }
Risultato<std::string> cartellaTemporanea() { return fallimento("non pronta"); }
Risultato<FileTemporaneo> scriviFileTemporaneo(std::string_view, std::string_view) {
  return fallimento("non pronta");
}

}  // namespace lettore::piattaforma
