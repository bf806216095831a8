#include "lettore/uscita/colonne.h"

#include <algorithm>

namespace lettore {

std::size_t caratteri(std::string_view testo) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < testo.size()) {
    auto c = static_cast<unsigned char>(testo[i]);
    std::size_t lunghezza = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + lunghezza > testo.size()) lunghezza = 1;
    for (std::size_t k = 1; k < lunghezza; ++k) {
      if ((static_cast<unsigned char>(testo[i + k]) & 0xc0) != 0x80) {
        lunghezza = 1;
        break;
      }
    }
    i += lunghezza;
    ++n;
  }
  return n;
}

Allineatore::Allineatore(std::ostream& uscita, std::size_t minima, std::size_t spaziatura,
                         char riempimento)
    : uscita_(uscita), minima_(minima), spaziatura_(spaziatura), riempimento_(riempimento) {}

void Allineatore::scrivi(std::string_view testo) { testo_.append(testo); }

void Allineatore::svuota() {
  struct Riga {
    std::vector<std::string_view> celle;  // the tab-terminated cells
    std::string_view resto;
    bool aCapo = false;
  };
  std::vector<Riga> righe;
  std::string_view t = testo_;
  while (!t.empty()) {
    auto fine = t.find('\n');
    Riga riga;
    riga.aCapo = fine != std::string_view::npos;
    std::string_view linea = t.substr(0, fine);
    t = riga.aCapo ? t.substr(fine + 1) : std::string_view{};
    for (std::size_t tab; (tab = linea.find('\t')) != std::string_view::npos;) {
      riga.celle.push_back(linea.substr(0, tab));
      linea.remove_prefix(tab + 1);
    }
    riga.resto = linea;
    righe.push_back(std::move(riga));
  }

  std::vector<std::size_t> larghezze;
  for (const auto& riga : righe) {
    if (larghezze.size() < riga.celle.size()) larghezze.resize(riga.celle.size(), minima_);
    for (std::size_t j = 0; j < riga.celle.size(); ++j)
      larghezze[j] = std::max(larghezze[j], caratteri(riga.celle[j]) + spaziatura_);
  }

  std::string blocco;
  blocco.reserve(testo_.size() + righe.size() * 16);
  for (const auto& riga : righe) {
    for (std::size_t j = 0; j < riga.celle.size(); ++j) {
      blocco.append(riga.celle[j]);
      blocco.append(larghezze[j] - caratteri(riga.celle[j]), riempimento_);
    }
    blocco.append(riga.resto);
    if (riga.aCapo) blocco += '\n';
  }
  uscita_.write(blocco.data(), static_cast<std::streamsize>(blocco.size()));
  uscita_.flush();
  testo_.clear();
}

}  // namespace lettore
