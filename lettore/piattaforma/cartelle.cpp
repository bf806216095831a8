#include "lettore/piattaforma/cartelle.h"

#include <filesystem>
#include <system_error>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

std::string comeAvereIPermessi(std::string_view modo) {
  // The Linux box has no elevation prompt: the service's files belong to its account and root.
  if (installazioneConSystemd()) return "riprova con «sudo lettore " + std::string(modo) + "»";
  return "serve un prompt dei comandi come amministratore";
}

FileTemporaneo::FileTemporaneo(FileTemporaneo&& altro) noexcept
    : percorso_(std::move(altro.percorso_)), cartellaPrivata_(std::move(altro.cartellaPrivata_)) {
  altro.percorso_.clear();
  altro.cartellaPrivata_.clear();
}

FileTemporaneo& FileTemporaneo::operator=(FileTemporaneo&& altro) noexcept {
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

void FileTemporaneo::elimina() {
  std::error_code ec;
  if (!percorso_.empty()) std::filesystem::remove(percorsoDa(percorso_), ec);
  if (!cartellaPrivata_.empty()) std::filesystem::remove(percorsoDa(cartellaPrivata_), ec);
  percorso_.clear();
  cartellaPrivata_.clear();
}

Risultato<std::string> cartellaProgrammi() {
  std::string cartella = variabile("ProgramFiles");
  if (cartella.empty()) {
    return fallimento("cartella dei programmi sconosciuta: la variabile ProgramFiles non è impostata");
  }
  return cartella;
}

Risultato<std::string> cartellaTemporanea() {
  std::error_code ec;
  const std::filesystem::path cartella = std::filesystem::temp_directory_path(ec);
  if (ec) return fallimento(erroreSistema("cartella temporanea", ec));
  return testoDa(cartella);
}

}  // namespace lettore::piattaforma
