#include "lettore/prova/richiesta_http.h"

#include <chrono>

#include "lettore/base/testo.h"

namespace lettore::prova {

namespace {
constexpr auto kPassoLettura = std::chrono::milliseconds(50);
}  // namespace

std::optional<std::string> intestazioneHttp(const IntestazioniHttp& intestazioni,
                                            std::string_view nome) {
  for (const auto& [n, v] : intestazioni)
    if (ugualiSenzaCaso(n, nome)) return v;
  return std::nullopt;
}

std::size_t TestaHttp::lunghezzaCorpo() const {
  std::size_t lunghezza = 0;
  if (auto l = intestazioneHttp(intestazioni, "Content-Length")) {
    for (char c : *l)
      if (c >= '0' && c <= '9') lunghezza = lunghezza * 10 + static_cast<std::size_t>(c - '0');
  }
  return lunghezza;
}

bool LettoreHttp::leggiAlmeno(std::size_t quanti) {
  while (dati_.size() < quanti) {
    if (fermo_) return false;
    auto n = socket_.ricevi(buffer_, std::chrono::steady_clock::now() + kPassoLettura);
    if (!n) return false;
    if (!*n) continue;
    if (**n == 0) return false;
    dati_.append(reinterpret_cast<const char*>(buffer_.data()), **n);
  }
  return true;
}

std::optional<TestaHttp> LettoreHttp::testa() {
  std::size_t fineTesta;
  while ((fineTesta = dati_.find("\r\n\r\n")) == std::string::npos) {
    if (!leggiAlmeno(dati_.size() + 1)) return std::nullopt;
  }
  const std::string testo = dati_.substr(0, fineTesta);
  dati_.erase(0, fineTesta + 4);
  const std::string_view testa(testo);
  const std::size_t fineRiga = testa.find("\r\n");
  const std::string_view prima = testa.substr(0, fineRiga);
  const std::size_t a = prima.find(' ');
  const std::size_t b = prima.rfind(' ');
  if (a == std::string_view::npos || a == b) return std::nullopt;
  TestaHttp t;
  t.metodo = std::string(prima.substr(0, a));
  t.percorso = std::string(prima.substr(a + 1, b - a - 1));
  std::string_view resto = fineRiga == std::string_view::npos ? "" : testa.substr(fineRiga + 2);
  while (!resto.empty()) {
    const std::size_t f = resto.find("\r\n");
    const std::string_view riga = resto.substr(0, f);
    resto = f == std::string_view::npos ? "" : resto.substr(f + 2);
    const std::size_t dp = riga.find(':');
    if (dp == std::string_view::npos) continue;
    t.intestazioni.emplace_back(std::string(riga.substr(0, dp)),
                                std::string(rifila(riga.substr(dp + 1), kSpaziRiga)));
  }
  return t;
}

std::optional<std::string> LettoreHttp::corpo(std::size_t lunghezza) {
  if (!leggiAlmeno(lunghezza)) return std::nullopt;
  std::string r = dati_.substr(0, lunghezza);
  dati_.erase(0, lunghezza);
  return r;
}

}  // namespace lettore::prova
