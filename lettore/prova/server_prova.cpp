#include "lettore/prova/server_prova.h"

#include <chrono>

namespace lettore::prova {

namespace {

// How long the accepting thread waits for a connection before it looks at `fermo_` again.
constexpr auto kPassoAscolto = std::chrono::milliseconds(50);

}  // namespace

std::unique_ptr<ServerProva> ServerProva::avvia(Connessione gestore, const std::string& host,
                                                std::uint16_t porta) {
  auto ascolto = piattaforma::AscoltoTcp::apri(host, porta);
  if (!ascolto) return nullptr;
  std::unique_ptr<ServerProva> s(new ServerProva());
  s->gestore_ = std::move(gestore);
  s->porta_ = ascolto->porta();
  s->ascolto_ = std::make_unique<piattaforma::AscoltoTcp>(std::move(*ascolto));
  s->accoglienza_ = std::thread([p = s.get()] { p->accogli(); });
  return s;
}

ServerProva::~ServerProva() { ferma(); }

void ServerProva::ferma() {
  if (fermo_.exchange(true)) return;
  if (accoglienza_.joinable()) accoglienza_.join();
  // No new handler can start now: the accepting thread has ended.
  std::vector<std::thread> servitori;
  {
    std::lock_guard blocco(mutex_);
    servitori.swap(servitori_);
  }
  for (auto& t : servitori) t.join();
  ascolto_.reset();
}

void ServerProva::accogli() {
  while (!fermo_) {
    auto c = ascolto_->accetta(std::chrono::steady_clock::now() + kPassoAscolto);
    if (!c || !*c) continue;
    const int numero = ++connessioni_;
    std::lock_guard blocco(mutex_);
    servitori_.emplace_back([this, s = std::move(**c), numero]() mutable {
      gestore_(std::move(s), numero, fermo_);
    });
  }
}

}  // namespace lettore::prova
