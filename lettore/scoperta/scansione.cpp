#include "lettore/scoperta/scansione.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "lettore/piattaforma/tcp.h"
#include "lettore/lettura/lettura.h"
#include "lettore/lettura/lettura_ipp.h"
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
        NoteProva note;
        auto r = provaIndirizzo(indirizzo, attesa, copia, note);
        if (!r.second && (note.motivoV3 || note.tls)) {
          std::lock_guard blocco(mutex);
          if (note.motivoV3) rifiuti.emplace_back(indirizzo, note.motivoV3->messaggio());
          if (note.tls) rifiuti.emplace_back(indirizzo, note.tls->messaggio());
        }
        return r;
      },
      errori);
  // A printer that refused SNMPv3 and answered no community, or whose reading over TLS failed, is
  // left out like a silent one; an interactive run says why.
  if (interattiva) {
    // Stable: an address's own notes keep their order.
    std::stable_sort(rifiuti.begin(), rifiuti.end(), [](const auto& a, const auto& b) {
      return confrontaOID(a.first, b.first) < 0;
    });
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

namespace {

// How the SNMP probe of an address ended.
enum class EsitoSnmp {
  letta,  // a printer, read over SNMP
  altro,  // something answered that is no printer (or its reading session could not be opened)
  muto,   // no version and community got an answer (v3 refusals included)
};

// The SNMP half of an address: v3 first when configured, then every community in 2c and 1.
// `riconosciuta` runs once the device is known to be a printer, before its reading.
EsitoSnmp sondaSnmp(const std::string& indirizzo, std::chrono::milliseconds attesa,
                    const Configurazione& configurazione, Stampante& stampante,
                    std::optional<Errore>& rifiuto, const std::function<void()>& riconosciuta) {
  static const std::vector<std::string> kNessuna;
  const auto& community = configurazione.Community ? *configurazione.Community : kNessuna;
  // Set when the first community's v2c probe already went unanswered beside the v3 discovery.
  bool primaMuta = false;
  if (auto v3 = credenzialiV3(configurazione)) {
    auto sonda = sessione::apriV3(indirizzo, configurazione.Porta, *v3, attesa / 2, 0);
    if (sonda) {
      Chiusura chiusura{*sonda};
      const std::string* compagna = community.empty() ? nullptr : &community.front();
      if (sonda->scopri(compagna, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0"}, &primaMuta)) {
        auto [sistema, eStampa] = eStampante(*sonda);
        if (sistema) {
          if (!eStampa) return EsitoSnmp::altro;
          riconosciuta();
          // The probe's session goes on as the reading's: the engine is known already.
          sonda->tempi(attesa, 2);
          stampante = leggiStampante(*sonda, indirizzo, *sistema, configurazione.DatiGrezzi,
                                     configurazione.Profili);
          return EsitoSnmp::letta;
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
      bool eStampa = false;
      {
        Chiusura chiusura{*sonda};
        std::tie(sistema, eStampa) = eStampante(*sonda);
      }
      if (!sistema) continue;
      // Something answered but it is a switch or a computer: its other communities would answer
      // the same.
      if (!eStampa) return EsitoSnmp::altro;
      riconosciuta();
      auto lettura = sessione::apri(indirizzo, configurazione.Porta, c, versione, attesa, 2);
      if (!lettura) return EsitoSnmp::altro;
      Chiusura chiusura{*lettura};
      stampante = leggiStampante(*lettura, indirizzo, *sistema, configurazione.DatiGrezzi,
                                 configurazione.Profili);
      return EsitoSnmp::letta;
    }
  }
  return EsitoSnmp::muto;
}

// The connection to port 631 started beside the SNMP probe. It only tells whether the port
// accepts: the IPP exchange, when one follows, has connections of its own. Held no longer than
// needed, so that a printer's few IPP connections are not kept busy by an idle one.
class Porta631 {
 public:
  Porta631(const std::string& indirizzo, bool attiva) {
    if (!attiva) return;
    if (auto c = piattaforma::ConnessioneTcp::avvia(indirizzo, ipp::kPortaIpp)) {
      connessione_.emplace(std::move(*c));
    }
  }

  // Settles the connection if it can by `scadenza`; once settled it is closed.
  void guarda(std::chrono::steady_clock::time_point scadenza) {
    if (!connessione_) return;
    auto stabilita = connessione_->attendi(scadenza);
    if (stabilita && !*stabilita) return;  // still on its way
    accettata_ = stabilita.has_value();
    connessione_.reset();
  }

  // Whether the port accepted by `scadenza` at the latest; the connection is closed either way.
  bool accettata(std::chrono::steady_clock::time_point scadenza) {
    guarda(scadenza);
    connessione_.reset();
    return accettata_;
  }

 private:
  std::optional<piattaforma::ConnessioneTcp> connessione_;
  bool accettata_ = false;
};

// An SNMP reading that has a total but neither split, of a colour printer: the split from IPP,
// when the printer gives it. A failure adds nothing.
bool senzaDivisione(const Stampante& s) {
  return s.Contatori.Totale && !s.Contatori.BN && !s.Contatori.Colore && s.Colori > 1;
}

void divisioneDaIpp(Stampante& s, const std::string& indirizzo) {
  const auto inizio = std::chrono::steady_clock::now();
  auto divisione = ipp::leggiBnColore(indirizzo);
  if (divisione && (divisione->bn || divisione->colore)) {
    s.Contatori.BN = divisione->bn;
    s.Contatori.Colore = divisione->colore;
    s.Contatori.FonteBnColore = "ipp";
  }
  // The exchange is part of this printer's reading.
  s.Durata += std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - inizio)
                  .count();
}

}  // namespace

std::pair<Stampante, bool> provaIndirizzo(const std::string& indirizzo,
                                          std::chrono::milliseconds attesa,
                                          const Configurazione& configurazione,
                                          std::optional<Errore>* motivoV3) {
  NoteProva note;
  auto r = provaIndirizzo(indirizzo, attesa, configurazione, note);
  if (motivoV3 != nullptr) *motivoV3 = note.motivoV3;
  return r;
}

std::pair<Stampante, bool> provaIndirizzo(const std::string& indirizzo,
                                          std::chrono::milliseconds attesa,
                                          const Configurazione& configurazione, NoteProva& note) {
  // Port 631 is tried at the same time as SNMP and within the same wait: a silent address costs
  // what it cost without IPP. When SNMP gives up sooner (nothing configured to ask, a "port
  // unreachable"), the connection still gets the probe's half wait.
  const auto scadenzaIpp = std::chrono::steady_clock::now() + attesa / 2;
  auto piuTardi = [&] { return std::max(std::chrono::steady_clock::now(), scadenzaIpp); };
  Porta631 porta631(indirizzo, configurazione.IPP);

  Stampante stampante;
  std::optional<Errore> rifiuto;
  const EsitoSnmp esito =
      sondaSnmp(indirizzo, attesa, configurazione, stampante, rifiuto,
                [&] { porta631.guarda(std::chrono::steady_clock::now()); });
  switch (esito) {
    case EsitoSnmp::letta:
      if (senzaDivisione(stampante) && porta631.accettata(piuTardi())) {
        divisioneDaIpp(stampante, indirizzo);
      }
      return {std::move(stampante), true};
    case EsitoSnmp::altro:
      return {Stampante{}, false};
    case EsitoSnmp::muto:
      break;
  }
  note.motivoV3 = std::move(rifiuto);
  if (!porta631.accettata(piuTardi())) return {Stampante{}, false};
  auto letta = ipp::leggiStampante(indirizzo);
  if (!letta) {
    if (ipp::richiedeTls(letta.error())) note.tls = letta.error();
    return {Stampante{}, false};
  }
  // A print server's queue, or no printer at all.
  if (!*letta) return {Stampante{}, false};
  return {std::move(**letta), true};
}

}  // namespace lettore
