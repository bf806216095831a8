#include "lettore/piattaforma/registro.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore {

namespace fs = std::filesystem;

void registra(const std::string& cartella, const std::string& testo) {
  constexpr std::uintmax_t limite = 2097152;
  fs::path file = percorsoDa(cartella) / "lettore.log";
  std::error_code ec;
  // Only the folder's own existence is checked: opening never creates folders.
  bool nuovo = !fs::exists(file, ec);

  std::ofstream out;
  // Unbuffered, so that the whole line reaches the file in one append and two processes
  // writing at once do not interleave inside a line.
  out.rdbuf()->pubsetbuf(nullptr, 0);
  out.open(file, std::ios::binary | std::ios::app);
  if (!out.is_open()) return;
  if (nuovo) (void)piattaforma::impostaPermessi(testoDa(file), 0644);

  std::uintmax_t dimensione = fs::file_size(file, ec);
  if (!ec && dimensione > limite) fs::resize_file(file, 0, ec);

  std::tm ora = piattaforma::oraLocale(std::time(nullptr));
  std::string riga = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {}\n", ora.tm_year + 1900,
                                 ora.tm_mon + 1, ora.tm_mday, ora.tm_hour, ora.tm_min,
                                 ora.tm_sec, testo);
  out.write(riga.data(), static_cast<std::streamsize>(riga.size()));
}

}  // namespace lettore
