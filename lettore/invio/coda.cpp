#include "lettore/invio/coda.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <zlib.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/uscita/json.h"

namespace lettore {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t massimoFile = 2000;
constexpr std::int64_t massimoByte = 209715200;  // 200 MiB

Errore erroreZlib(int codice, const z_stream& flusso) {
  return Errore(fmt::format("compressione della lettura non riuscita: {}",
                            flusso.msg != nullptr ? flusso.msg : zError(codice)));
}

}  // namespace

Risultato<std::string> comprimiGzip(std::string_view testo) {
  z_stream flusso{};
  // 15 + 16: the largest window, wrapped as a gzip stream (header and trailer) rather than zlib.
  int rc = deflateInit2(&flusso, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return fallimento(erroreZlib(rc, flusso));
  std::string uscita;
  uscita.resize(deflateBound(&flusso, static_cast<uLong>(testo.size())) + 32);
  flusso.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(testo.data()));
  flusso.avail_in = static_cast<uInt>(testo.size());
  flusso.next_out = reinterpret_cast<Bytef*>(uscita.data());
  flusso.avail_out = static_cast<uInt>(uscita.size());
  rc = deflate(&flusso, Z_FINISH);
  if (rc != Z_STREAM_END) {
    Errore e = erroreZlib(rc == Z_OK ? Z_BUF_ERROR : rc, flusso);
    deflateEnd(&flusso);
    return fallimento(e);
  }
  uscita.resize(flusso.total_out);
  deflateEnd(&flusso);
  return uscita;
}

std::string nomeInCoda(Tempo inizio, std::string_view idLettura) {
  const auto secondi = std::chrono::floor<std::chrono::seconds>(inizio);
  const auto giorno = std::chrono::floor<std::chrono::days>(secondi);
  const std::chrono::year_month_day data(giorno);
  const std::chrono::hh_mm_ss ora(secondi - giorno);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z_{}.json.gz", static_cast<int>(data.year()),
                     static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()),
                     ora.hours().count(), ora.minutes().count(), ora.seconds().count(),
                     idLettura);
}

Esito accoda(const std::string& cartellaDati, const Lettura& lettura) {
  // The id becomes part of a file name: anything but letters, digits, "-" and "_" could leave
  // the folder or name a stream on Windows.
  const bool idValido =
      !lettura.IDLettura.empty() &&
      std::all_of(lettura.IDLettura.begin(), lettura.IDLettura.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-' || c == '_';
      });
  if (!idValido)
    return fallimento(fmt::format("identificativo di lettura non adatto a un nome di file: {}",
                                  json::testo(lettura.IDLettura)));

  const std::string cartella = testoDa(percorsoDa(cartellaDati) / "coda");
  if (auto esito = creaCartelle(cartella); !esito) return esito;
  // Compressed whole in memory first: nothing reaches the disk if compression fails.
  auto compresso = comprimiGzip(jsonCompatto(lettura));
  if (!compresso) return fallimento(compresso.error());
  const std::string finale =
      testoDa(percorsoDa(cartella) / percorsoDa(nomeInCoda(lettura.Inizio, lettura.IDLettura)));
  if (auto esito = scriviERinomina(finale + ".tmp", finale, *compresso, 0644); !esito)
    return esito;
  return potaCoda(cartella);
}

std::vector<voceCoda> elencoCoda(const std::string& cartellaCoda) {
  std::vector<voceCoda> voci;
  std::error_code ec;
  fs::directory_iterator it(percorsoDa(cartellaCoda), ec);
  // A failure halfway keeps what was read until then.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code info;
    if (it->is_directory(info)) continue;
    std::string nome = testoDa(it->path().filename());
    if (!nome.ends_with(".json.gz")) continue;
    const std::uintmax_t dimensione = it->file_size(info);
    voci.push_back({std::move(nome), info ? 0 : static_cast<std::int64_t>(dimensione)});
  }
  std::sort(voci.begin(), voci.end(),
            [](const voceCoda& a, const voceCoda& b) { return a.nome < b.nome; });
  return voci;
}

Esito potaCoda(const std::string& cartellaCoda) {
  const std::vector<voceCoda> voci = elencoCoda(cartellaCoda);
  std::int64_t totale = 0;
  for (const voceCoda& v : voci) totale += v.byte;
  std::size_t eliminate = 0;
  const fs::path cartella = percorsoDa(cartellaCoda);
  // Oldest first; a file that will not go still counts, so the loop always ends.
  while (eliminate < voci.size() &&
         (voci.size() - eliminate > massimoFile || totale > massimoByte)) {
    std::error_code ignora;
    fs::remove(cartella / percorsoDa(voci[eliminate].nome), ignora);
    totale -= voci[eliminate].byte;
    ++eliminate;
  }
  if (eliminate > 0)
    registra(testoDa(cartella.parent_path()),
             fmt::format("coda piena: eliminate le {} letture più vecchie non inviate", eliminate));
  return {};
}

}  // namespace lettore
