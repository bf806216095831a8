#include "lettore/scoperta/scansione.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "lettore/lettura/lettura.h"
#include "lettore/snmp/snmp.h"
#include "lettore/snmp/valori.h"

namespace lettore {
namespace {

// A hand-off without buffering: `invia` returns only once a worker has taken the address, so
// the caller never runs ahead of the pool. One sender, many receivers.
class Passaggio {
 public:
  void invia(const std::string& indirizzo) {
    std::unique_lock blocco(mutex_);
    inAttesa_ = &indirizzo;
    cvPreso_.notify_one();
    cvConsegnato_.wait(blocco, [&] { return inAttesa_ == nullptr; });
  }

  // The next address, or nothing once the hand-off is closed.
  std::optional<std::string> prendi() {
    std::unique_lock blocco(mutex_);
    cvPreso_.wait(blocco, [&] { return inAttesa_ != nullptr || chiuso_; });
    if (inAttesa_ == nullptr) return std::nullopt;
    std::string indirizzo = *inAttesa_;
    inAttesa_ = nullptr;
    cvConsegnato_.notify_one();
    return indirizzo;
  }

  void chiudi() {
    std::lock_guard blocco(mutex_);
    chiuso_ = true;
    cvPreso_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cvPreso_;        // an address is waiting, or the hand-off closed
  std::condition_variable cvConsegnato_;   // the waiting address was taken
  const std::string* inAttesa_ = nullptr;  // guarded by mutex_; the sender's own text
  bool chiuso_ = false;                    // guarded by mutex_
};

constexpr std::int64_t kOgniQuanti = 32;

void riga(std::ostream& errori, std::int64_t contati, std::size_t totale, std::size_t trovate,
          bool fine) {
  errori << fmt::format("\r  {}/{} indirizzi controllati, {} stampanti{}", contati, totale,
                        trovate, fine ? "\n" : "");
  errori.flush();
}

// Closes a session on every way out of the block.
struct Chiusura {
  sessione& s;
  ~Chiusura() { s.chiudi(); }
};

}  // namespace

std::vector<Stampante> scansionaCon(const std::vector<std::string>& indirizzi, bool interattiva,
                                    const Prova& prova, std::ostream& errori) {
  const std::size_t totale = indirizzi.size();
  Passaggio passaggio;

  std::mutex mutex;
  std::vector<Stampante> trovate;  // guarded by mutex
  std::int64_t contati = 0;        // guarded by mutex; also serialises writes to `errori`

  auto lavoratore = [&] {
    while (auto indirizzo = passaggio.prendi()) {
      auto [stampante, trovata] = prova(*indirizzo);
      if (trovata) {
        std::lock_guard blocco(mutex);
        trovate.push_back(std::move(stampante));
      }
      std::lock_guard blocco(mutex);
      ++contati;
      if (interattiva && contati % kOgniQuanti == 0) riga(errori, contati, totale, trovate.size(), false);
    }
  };

  std::vector<std::thread> lavoratori;
  lavoratori.reserve(kLavoratori);
  for (int i = 0; i < kLavoratori; ++i) lavoratori.emplace_back(lavoratore);
  for (const auto& indirizzo : indirizzi) passaggio.invia(indirizzo);
  passaggio.chiudi();
  for (auto& t : lavoratori) t.join();

  // All workers have ended: the list is ours alone from here on.
  if (interattiva) riga(errori, static_cast<std::int64_t>(totale), totale, trovate.size(), true);
  std::sort(trovate.begin(), trovate.end(), [](const Stampante& a, const Stampante& b) {
    return confrontaOID(a.IP, b.IP) < 0;
  });
  return trovate;
}

std::vector<Stampante> scansiona(const std::vector<std::string>& indirizzi, bool interattiva,
                                 const Configurazione& configurazione, std::ostream& errori) {
  // One copy for the whole scan, read by every worker and changed by none.
  const Configurazione copia = configurazione;
  const std::chrono::milliseconds attesa(copia.AttesaMs);
  return scansionaCon(
      indirizzi, interattiva,
      [&](const std::string& indirizzo) { return provaIndirizzo(indirizzo, attesa, copia); },
      errori);
}

std::vector<Stampante> scansiona(const std::vector<std::string>& indirizzi, bool interattiva,
                                 const Configurazione& configurazione) {
  return scansiona(indirizzi, interattiva, configurazione, std::cerr);
}

std::pair<Stampante, bool> provaIndirizzo(const std::string& indirizzo,
                                          std::chrono::milliseconds attesa,
                                          const Configurazione& configurazione) {
  static const std::vector<std::string> kNessuna;
  const auto& community = configurazione.Community ? *configurazione.Community : kNessuna;
  for (const char* versione : {"2c", "1"}) {
    for (const auto& c : community) {
      // A silent address costs every community and version: the probe waits half as long and
      // does not retry.
      auto sonda = sessione::apri(indirizzo, configurazione.Porta, c, versione, attesa / 2, 0);
      if (!sonda) continue;
      std::optional<Mappa> sistema;
      bool stampante = false;
      {
        Chiusura chiusura{*sonda};
        std::tie(sistema, stampante) = eStampante(*sonda);
      }
      if (!sistema) continue;
      // Something answered but it is a switch or a computer: its other communities would answer
      // the same.
      if (!stampante) return {Stampante{}, false};
      auto lettura = sessione::apri(indirizzo, configurazione.Porta, c, versione, attesa, 2);
      if (!lettura) return {Stampante{}, false};
      Chiusura chiusura{*lettura};
      return {leggiStampante(*lettura, indirizzo, *sistema, configurazione.DatiGrezzi), true};
    }
  }
  return {Stampante{}, false};
}

}  // namespace lettore
