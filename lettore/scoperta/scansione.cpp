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
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> rifiuti;  // guarded by mutex
  auto trovate = scansionaCon(
      indirizzi, interattiva,
      [&](const std::string& indirizzo) {
        std::optional<Errore> motivo;
        auto r = provaIndirizzo(indirizzo, attesa, copia, &motivo);
        if (!r.second && motivo) {
          std::lock_guard blocco(mutex);
          rifiuti.emplace_back(indirizzo, motivo->messaggio());
        }
        return r;
      },
      errori);
  // A printer that refused SNMPv3 and answered no community is left out like a silent one; an
  // interactive run says why.
  if (interattiva) {
    std::sort(rifiuti.begin(), rifiuti.end(),
              [](const auto& a, const auto& b) { return confrontaOID(a.first, b.first) < 0; });
    for (const auto& [indirizzo, motivo] : rifiuti) errori << indirizzo << ": " << motivo << "\n";
  }
  return trovate;
}

std::vector<Stampante> scansiona(const std::vector<std::string>& indirizzi, bool interattiva,
                                 const Configurazione& configurazione) {
  return scansiona(indirizzi, interattiva, configurazione, std::cerr);
}

std::optional<usm::Credenziali> credenzialiV3(const Configurazione& configurazione) {
  if (!configurazione.SNMPv3) return std::nullopt;
  const ImpostazioniV3& i = *configurazione.SNMPv3;
  auto k = usm::credenzialiDa({i.Utente, i.Autenticazione, i.FraseAutenticazione, i.Cifratura,
                               i.FraseCifratura, i.Contesto});
  if (!k) return std::nullopt;
  return *k;
}

std::pair<Stampante, bool> provaIndirizzo(const std::string& indirizzo,
                                          std::chrono::milliseconds attesa,
                                          const Configurazione& configurazione,
                                          std::optional<Errore>* motivoV3) {
  static const std::vector<std::string> kNessuna;
  const auto& community = configurazione.Community ? *configurazione.Community : kNessuna;
  // Set when the first community's v2c probe already went unanswered beside the v3 discovery.
  bool primaMuta = false;
  std::optional<Errore> rifiuto;
  if (auto v3 = credenzialiV3(configurazione)) {
    auto sonda = sessione::apriV3(indirizzo, configurazione.Porta, *v3, attesa / 2, 0);
    if (sonda) {
      Chiusura chiusura{*sonda};
      const std::string* compagna = community.empty() ? nullptr : &community.front();
      if (sonda->scopri(compagna, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0"}, &primaMuta)) {
        auto [sistema, stampante] = eStampante(*sonda);
        if (sistema) {
          if (!stampante) return {Stampante{}, false};
          // The probe's session goes on as the reading's: the engine is known already.
          sonda->tempi(attesa, 2);
          return {leggiStampante(*sonda, indirizzo, *sistema, configurazione.DatiGrezzi,
                                 configurazione.Profili), true};
        }
      }
      rifiuto = sonda->motivoV3();
    }
  }
  for (const char* versione : {"2c", "1"}) {
    for (const auto& c : community) {
      if (primaMuta && &c == &community.front() && std::string_view(versione) == "2c") continue;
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
      return {leggiStampante(*lettura, indirizzo, *sistema, configurazione.DatiGrezzi,
                             configurazione.Profili), true};
    }
  }
  if (motivoV3 != nullptr) *motivoV3 = rifiuto;
  return {Stampante{}, false};
}

}  // namespace lettore
