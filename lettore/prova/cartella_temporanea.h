// A fresh, empty folder for one test, removed with everything in it when the test ends.
#ifndef LETTORE_PROVA_CARTELLA_TEMPORANEA_H_
#define LETTORE_PROVA_CARTELLA_TEMPORANEA_H_

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "lettore/piattaforma/file_atomico.h"

namespace lettore::prova {

class CartellaTemporanea {
 public:
  CartellaTemporanea() {
    static std::atomic<int> contatore{0};
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = std::filesystem::current_path(ec);
    auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    // Test programs run side by side (the Windows one in shards) share the temporary folder and
    // may read the same clock tick: a name already taken is skipped, never shared.
    for (int tentativo = 0; tentativo < 1000; ++tentativo) {
      percorso_ = base / ("lettore-prova-" + std::to_string(t) + "-" +
                          std::to_string(contatore.fetch_add(1)));
      if (std::filesystem::create_directory(percorso_, ec) || ec) break;
    }
  }
  ~CartellaTemporanea() {
    std::error_code ec;
    std::filesystem::remove_all(percorso_, ec);
  }
  CartellaTemporanea(const CartellaTemporanea&) = delete;
  CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;

  const std::filesystem::path& percorso() const { return percorso_; }
  // The path of `nome` inside the folder, as the program's UTF-8 text.
  std::string operator/(const std::string& nome) const {
    return testoDa(percorso_ / percorsoDa(nome));
  }

 private:
  std::filesystem::path percorso_;
};

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_CARTELLA_TEMPORANEA_H_
