#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

Risultato<std::string> cartellaSistema() {
  wchar_t cartella[MAX_PATH];
  const UINT n = GetSystemDirectoryW(cartella, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return fallimento("cartella di sistema di Windows sconosciuta");
  return testoDa(std::filesystem::path(std::wstring(cartella, n)));
}

// The user's own temporary folder is not shared with other users, but two installations may run
// at once (a double-click while the scheduled one is still registering): each writes into a folder
// of its own, under a random name, so neither deletes or overwrites the other's definition.
Risultato<FileTemporaneo> scriviFileTemporaneo(std::string_view nome, std::string_view contenuto) {
  auto temporanea = cartellaTemporanea();
  if (!temporanea) return fallimento(temporanea.error());
  std::string cartella;
  for (int tentativo = 0; tentativo < 8 && cartella.empty(); ++tentativo) {
    std::array<std::uint8_t, 8> casuali{};
    if (!byteCasuali(casuali)) {
      return fallimento("fonte casuale del sistema non disponibile per il file temporaneo");
    }
    std::string candidata = testoDa(percorsoDa(*temporanea) / "quorin-");
    for (std::uint8_t b : casuali) candidata += fmt::format("{:02x}", b);
    std::error_code ec;
    // create_directory is false, without error, when the name is already taken: try another.
    if (std::filesystem::create_directory(percorsoDa(candidata), ec)) {
      cartella = candidata;
    } else if (ec) {
      return fallimento(erroreSistema(candidata, ec));
    }
  }
  if (cartella.empty()) {
    return fallimento(fmt::format("nessuna cartella temporanea libera in {}", *temporanea));
  }
  const std::string percorso = testoDa(percorsoDa(cartella) / percorsoDa(nome));
  FileTemporaneo file(percorso, cartella);
  std::ofstream f(percorsoDa(percorso), std::ios::binary | std::ios::trunc);
  if (f) f.write(contenuto.data(), static_cast<std::streamsize>(contenuto.size()));
  if (f) f.close();
  if (!f) {
    return fallimento(erroreSistema(percorso, std::make_error_code(std::errc::io_error)));
  }
  return file;
}

std::string cartellaServizio() { return ""; }

void impostaCartellaServizio(std::string) {}

bool installazioneConSystemd() { return false; }

Esito cediA(const std::string&, const std::string&) { return {}; }

}  // namespace lettore::piattaforma
