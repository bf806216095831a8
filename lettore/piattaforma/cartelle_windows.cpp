#include <cerrno>
#include <fstream>

#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

// The user's own temporary folder is not shared with other users, so the fixed name stays: a
// stale file from an earlier attempt is simply overwritten.
Risultato<FileTemporaneo> scriviFileTemporaneo(std::string_view nome, std::string_view contenuto) {
  auto temporanea = cartellaTemporanea();
  if (!temporanea) return fallimento(temporanea.error());
  const std::string percorso = testoDa(percorsoDa(*temporanea) / percorsoDa(nome));
  FileTemporaneo file(percorso, "");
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
