#include "lettore/piattaforma/file_atomico.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "lettore/piattaforma/disco.h"

#include "lettore/piattaforma/piattaforma.h"

namespace lettore {

namespace fs = std::filesystem;

namespace {

// The stream classes keep the system's reason to themselves; errno is where both C libraries
// leave it. A failure that set nothing is reported as an input/output error.
std::error_code ultimoErrore() {
  int e = errno;
  return e != 0 ? std::error_code(e, std::generic_category())
                : std::make_error_code(std::errc::io_error);
}

// A name no other writer in the same folder picks at the same moment.
std::string suffissoCasuale() {
  std::array<std::uint8_t, 4> byte{};
  if (!piattaforma::byteCasuali(byte)) {
    static std::atomic<std::uint32_t> contatore{0};
    auto t = static_cast<std::uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint32_t v = t ^ (contatore.fetch_add(1) * 0x9E3779B9u);
    for (auto& b : byte) {
      b = static_cast<std::uint8_t>(v);
      v >>= 8;
    }
  }
  static constexpr char cifre[] = "0123456789abcdef";
  std::string s;
  for (auto b : byte) {
    s += cifre[b >> 4];
    s += cifre[b & 0xF];
  }
  return s;
}

}  // namespace

fs::path percorsoDa(std::string_view testo) {
  return fs::path(std::u8string(testo.begin(), testo.end()));
}

std::string testoDa(const fs::path& percorso) {
  std::u8string u = percorso.u8string();
  return std::string(u.begin(), u.end());
}

Risultato<std::string> leggiFile(const std::string& percorso) {
  fs::path p = percorsoDa(percorso);
  std::error_code ec;
  if (fs::is_directory(p, ec))
    return fallimento(piattaforma::erroreSistema(
        "lettura di " + percorso, std::make_error_code(std::errc::is_a_directory)));
  errno = 0;
  std::ifstream in(p, std::ios::binary);
  if (!in.is_open()) return fallimento(piattaforma::erroreSistema("lettura di " + percorso,
                                                                  ultimoErrore()));
  // One read of the size the file has now (large dumps are read whole), then whatever a writer
  // may have appended meanwhile; a pipe or device has no size and is read to its end.
  std::string contenuto;
  in.seekg(0, std::ios::end);
  const std::streamoff dimensione = in.tellg();
  in.seekg(0, std::ios::beg);
  if (dimensione > 0 && in) {
    contenuto.resize(static_cast<std::size_t>(dimensione));
    in.read(contenuto.data(), dimensione);
    contenuto.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (!in.bad()) {
    in.clear();
    contenuto.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad())
    return fallimento(piattaforma::erroreSistema("lettura di " + percorso, ultimoErrore()));
  return contenuto;
}

Esito scriviERinomina(const std::string& temporaneo, const std::string& finale,
                      std::string_view contenuto, unsigned permessi) {
  const std::string contesto = "scrittura di " + finale;
  if (auto esito = piattaforma::scriviSuDisco(temporaneo, contenuto, permessi, contesto);
      !esito) {
    // A full disk fails here at every run: without this an empty temporary file would pile up
    // each time. Its content is worth nothing, as it never reached the disk whole.
    std::error_code ignora;
    fs::remove(percorsoDa(temporaneo), ignora);
    return esito;
  }
  if (auto esito = piattaforma::rinomina(temporaneo, finale, contesto); !esito) return esito;
  piattaforma::sincronizzaCartella(testoDa(percorsoDa(finale).parent_path()));
  return {};
}

Esito scriviSostituendo(const std::string& percorso, std::string_view contenuto,
                        unsigned permessi) {
  fs::path temporaneo = percorsoDa(percorso);
  std::string suffisso = ".";
  suffisso += suffissoCasuale();
  suffisso += ".tmp";
  temporaneo += percorsoDa(suffisso);
  const std::string nomeTemporaneo = testoDa(temporaneo);
  auto esito = scriviERinomina(nomeTemporaneo, percorso, contenuto, permessi);
  if (!esito) {
    std::error_code ignora;
    fs::remove(temporaneo, ignora);
  }
  return esito;
}

Esito creaCartelle(const std::string& cartella) {
  if (cartella.empty()) return {};
  const fs::path p = percorsoDa(cartella);
  std::vector<fs::path> nuove;
  std::error_code ec;
  for (fs::path q = p; !q.empty() && !fs::exists(q, ec); q = q.parent_path()) {
    nuove.push_back(q);
    if (q == q.parent_path()) break;
  }
  fs::create_directories(p, ec);
  if (ec) return fallimento(piattaforma::erroreSistema("creazione di " + cartella, ec));
  // create_directories applies the umask; a strict one must not hide the folders from readers.
  for (const fs::path& q : nuove) (void)piattaforma::impostaPermessi(testoDa(q), 0755);
  return {};
}

}  // namespace lettore
