#include "lettore/uscita/letture_salvate.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/uscita/json.h"

namespace lettore {

namespace fs = std::filesystem;

std::string nomeLetturaSalvata(Tempo inizio) {
  const auto secondi = std::chrono::floor<std::chrono::seconds>(inizio);
  const std::tm ora = piattaforma::oraLocale(
      static_cast<std::time_t>(secondi.time_since_epoch().count()));
  return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}.json", ora.tm_year + 1900, ora.tm_mon + 1,
                     ora.tm_mday, ora.tm_hour, ora.tm_min, ora.tm_sec);
}

namespace {

// Now in local time, with the date moved back by `giorni` days and the clock time kept; the
// zone's rules resolve the days that a change of daylight saving time makes shorter or longer.
std::chrono::system_clock::time_point limite(std::int64_t giorni) {
  std::tm ora = piattaforma::oraLocale(std::time(nullptr));
  // A limit earlier than any file date prunes nothing; the int fields of std::tm cannot go
  // further.
  constexpr std::int64_t massimo = 1000000;
  if (giorni > massimo) return std::chrono::system_clock::time_point::min();
  ora.tm_mday -= static_cast<int>(giorni);
  ora.tm_isdst = -1;
  const std::time_t t = piattaforma::istanteLocale(ora);
  if (t == static_cast<std::time_t>(-1)) return std::chrono::system_clock::time_point::min();
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace

void potaLetture(const std::string& cartellaLetture, std::int64_t giorni) {
  if (giorni <= 0) return;
  const auto soglia = limite(giorni);
  if (soglia == std::chrono::system_clock::time_point::min()) return;
  std::error_code ec;
  fs::directory_iterator it(percorsoDa(cartellaLetture), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string nome = testoDa(it->path().filename());
    if (!nome.ends_with(".json")) continue;
    std::error_code info;
    const auto modifica = it->last_write_time(info);
    if (info) continue;
    const auto quando =
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(modifica));
    if (quando < soglia) {
      std::error_code ignora;
      fs::remove(it->path(), ignora);
    }
  }
}

Risultato<std::string> salvaLettura(const std::string& cartellaDati, std::int64_t giorni,
                                    const Lettura& lettura) {
  const std::string cartella = testoDa(percorsoDa(cartellaDati) / "letture");
  if (auto esito = creaCartelle(cartella); !esito) return fallimento(esito.error());
  const std::string percorso =
      testoDa(percorsoDa(cartella) / percorsoDa(nomeLetturaSalvata(lettura.Inizio)));
  if (auto esito = scriviERinomina(percorso + ".tmp", percorso, jsonIndentato(lettura), 0644);
      !esito)
    return fallimento(esito.error());
  potaLetture(cartella, giorni);
  return percorso;
}

}  // namespace lettore
