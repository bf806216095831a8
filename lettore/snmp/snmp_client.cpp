/*
 * Sends SNMP requests over one connected UDP socket and waits for the answer that belongs to each,
 * under v1, v2c or v3. `get` and `percorri` both go through `richiesta`, which fills one message
 * and then either runs the attempt loop itself or hands the message to `richiestaV3`. The v3 path
 * needs `scopri` to have stored the engine and its keys before `scambioV3` can send an ordinary
 * request. All requests share the identifier counter, the receive buffer and the exchange count,
 * so two of them must not overlap on one client.
 */
#include "lettore/snmp/snmp_client.h"

#include <array>

#include <fmt/format.h>

namespace lettore {
namespace {

// These types arrive in place of a value while the answer's error status is still zero, so a walk
// has to test each binding as well as the status.
bool eccezione(std::uint8_t tipo) {
  return tipo == tipo_snmp::NessunOggetto || tipo == tipo_snmp::NessunaIstanza ||
         tipo == tipo_snmp::FineMib;
}

// Request identifiers stay in 1..2^31-1: some agents mishandle negative or zero ones.
constexpr std::int64_t kMassimoId = 0x7FFFFFFF;

}  // namespace

ClientSNMP::ClientSNMP(Impostazioni impostazioni, piattaforma::SocketUdp socket)
    : impostazioni_(std::move(impostazioni)), socket_(std::move(socket)), buffer_(65536) {
  // A random start keeps a fresh session from accepting a late answer meant for an earlier one
  // that used the same local port.
  std::array<std::uint8_t, 4> casuali{};
  std::uint32_t seme = 0;
  if (piattaforma::byteCasuali(casuali)) {
    for (auto b : casuali) seme = (seme << 8) | b;
  } else {
    seme = static_cast<std::uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
  }
  // The remainder lies in 0..2^31-2 and the added one moves it to 1..2^31-1: a seed of 0x7FFFFFFF
  // leaves 0 and starts at 1.
  prossimoId_ = static_cast<std::int64_t>(seme % kMassimoId) + 1;
  if (impostazioni_.v3) {
    // The salt must not repeat under one key: a random start per session, then a counter.
    std::array<std::uint8_t, 8> s{};
    if (piattaforma::byteCasuali(s)) {
      for (auto b : s) sale_ = (sale_ << 8) | b;
    } else {
      sale_ = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
  }
}

std::int64_t ClientSNMP::nuovoId() {
  std::int64_t id = prossimoId_;
  prossimoId_ = prossimoId_ >= kMassimoId ? 1 : prossimoId_ + 1;
  return id;
}

Risultato<std::unique_ptr<ClientSNMP>> ClientSNMP::apri(Impostazioni impostazioni) {
  auto socket = piattaforma::SocketUdp::connetti(impostazioni.host, impostazioni.porta);
  if (!socket) return fallimento(socket.error());
  // A negative count would skip the attempt loop and report a timeout with nothing sent; zero
  // still gives one attempt.
  if (impostazioni.tentativi < 0) impostazioni.tentativi = 0;
  return std::unique_ptr<ClientSNMP>(new ClientSNMP(std::move(impostazioni), std::move(*socket)));
}

Risultato<ber::Messaggio> ClientSNMP::richiesta(std::uint8_t pdu, std::int64_t campo2,
                                                std::int64_t campo3,
                                                const std::vector<ber::Oid>& oids) {
  ber::Messaggio m;
  m.versione = impostazioni_.v1 ? ber::VersioneV1 : ber::VersioneV2c;
  m.community = impostazioni_.community;
  m.pdu = pdu;
  m.idRichiesta = nuovoId();
  // A GetBulk carries non-repeaters and max-repetitions in the places where other PDUs have the
  // error status and index, so a walk passes 0 and 20 here and the other requests pass zeros.
  m.statoErrore = campo2;
  m.indiceErrore = campo3;
  for (const auto& oid : oids) m.binding.push_back(ber::Binding{oid, tipo_snmp::Nullo, {}});
  if (impostazioni_.v3) return richiestaV3(std::move(m));
  std::vector<std::uint8_t> datagramma = ber::codifica(m);

  // Every attempt carries the same identifier, so a late answer to an earlier attempt still counts.
  for (int tentativo = 0; tentativo <= impostazioni_.tentativi; ++tentativo) {
    // The deadline is fixed once per attempt, so discarded datagrams do not lengthen the wait:
    // with 1000 ms, a stray packet at 900 ms leaves 100 ms.
    auto scadenza = std::chrono::steady_clock::now() + impostazioni_.attesa;
    ++scambi_;
    // A failed send or a socket error while waiting ends this attempt early.
    if (!socket_.invia(datagramma)) continue;
    for (;;) {
      auto r = socket_.ricevi(buffer_, scadenza);
      if (!r || !r->has_value()) break;
      auto risposta = ber::decodifica(std::span(buffer_.data(), **r));
      if (!risposta) continue;
      if (risposta->pdu != ber::PduRisposta || risposta->idRichiesta != m.idRichiesta ||
          risposta->versione != m.versione || risposta->community != m.community)
        continue;
      return std::move(*risposta);
    }
  }
  return fallimento(fmt::format("request timeout (after {} retries)", impostazioni_.tentativi));
}

// Works on a copy, so the elapsed seconds are not added twice: a time of 500 learnt 30 seconds ago
// gives 530 now and 531 a second later. The result stops at 2^31-1, the highest engine time the
// protocol allows.
usm::Motore ClientSNMP::motoreOra() const {
  usm::Motore m = motore_;
  auto trascorsi = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - istanteMotore_);
  m.tempo = std::min<std::int64_t>(motore_.tempo + trascorsi.count(), 2147483647);
  return m;
}

// The engine time and the local instant must change together, because `motoreOra` adds the seconds
// passed since that instant to that time.
void ClientSNMP::sincronizza(std::int64_t avvii, std::int64_t tempo) {
  motore_.avvii = avvii;
  motore_.tempo = tempo;
  istanteMotore_ = std::chrono::steady_clock::now();
}

// Discovery runs with empty credentials, an empty engine and no keys, and accepts just a report
// that names an engine. An ordinary exchange uses the stored engine and keys, and accepts the
// matching answer or a report from that engine. `compagna` and `esito` may be null.
Risultato<usm::Ricevuta> ClientSNMP::scambioV3(const ber::Messaggio& m, bool scoperta,
                                               const ber::Messaggio* compagna, Scoperta* esito) {
  const usm::Credenziali& cred = *impostazioni_.v3;
  const std::int64_t idMessaggio = nuovoId();
  usm::Credenziali anonime;
  const usm::Credenziali& usate = scoperta ? anonime : cred;
  usm::Motore motore = scoperta ? usm::Motore{} : motoreOra();
  const usm::ChiaviLocali* chiavi = scoperta ? nullptr : &chiavi_;
  // Built once, so every attempt repeats the same bytes with the same message identifier, engine
  // time and salt. The salt counter advances per exchange, not per attempt.
  auto datagramma = usm::preparaRichiesta(usate, chiavi, motore, idMessaggio, sale_++, m);
  if (!datagramma) return fallimento(datagramma.error());
  std::vector<std::uint8_t> altro;
  if (compagna != nullptr) altro = ber::codifica(*compagna);
  bool compagnaAttesa = compagna != nullptr;

  for (int tentativo = 0; tentativo <= impostazioni_.tentativi; ++tentativo) {
    auto scadenza = std::chrono::steady_clock::now() + impostazioni_.attesa;
    ++scambi_;
    if (!socket_.invia(*datagramma)) continue;
    if (compagnaAttesa && tentativo == 0) {
      ++scambi_;
      (void)socket_.invia(altro);
    }
    for (;;) {
      auto r = socket_.ricevi(buffer_, scadenza);
      if (!r || !r->has_value()) break;
      std::span<const std::uint8_t> ricevuti(buffer_.data(), **r);
      auto versione = ber::versione(ricevuti);
      if (!versione) continue;
      if (*versione != ber::VersioneV3) {
        if (!compagnaAttesa) continue;
        auto v2 = ber::decodifica(ricevuti);
        if (!v2 || v2->pdu != ber::PduRisposta || v2->idRichiesta != compagna->idRichiesta ||
            v2->versione != compagna->versione || v2->community != compagna->community)
          continue;
        // Clearing the flag makes a duplicate of this answer fall into the plain discard above.
        // The loop goes on because the engine's report is still awaited.
        compagnaAttesa = false;
        if (esito != nullptr) esito->compagna = Scoperta::Compagna::rispose;
        continue;
      }
      auto ricevuta = usm::apriRisposta(usate, chiavi, ricevuti);
      if (!ricevuta || ricevuta->busta.idMessaggio != idMessaggio) continue;
      const ber::MessaggioV3& b = ricevuta->busta;
      if (scoperta) {
        if (ricevuta->pdu.pdu != ber::PduReport || b.motore.empty()) continue;
        // Returning before the companion has answered leaves its fate at `nessuna`: the shared
        // wait was cut short, so its silence proves nothing.
        return std::move(*ricevuta);
      }
      // An answer from another engine is not ours, whatever it says.
      if (b.motore != motore_.id) continue;
      if (ricevuta->pdu.pdu == ber::PduRisposta) {
        if (ricevuta->pdu.idRichiesta != m.idRichiesta) continue;
      } else if (ricevuta->pdu.pdu != ber::PduReport) {
        continue;
      }
      // Refreshing the clock here lets `motoreOra` count on from the engine's latest figures
      // instead of from those of the discovery.
      if ((b.flag & ber::FlagAutenticazione) != 0) sincronizza(b.avvii, b.tempo);
      return std::move(*ricevuta);
    }
  }
  if (esito != nullptr && compagna != nullptr && compagnaAttesa)
    esito->compagna = Scoperta::Compagna::muta;
  return fallimento(fmt::format("request timeout (after {} retries)", impostazioni_.tentativi));
}

// The keys are localised to the engine identifier, so it is stored before they are derived, and
// `motoreNoto_` is set last. When a first discovery fails at the keys, the flag stays false and
// the next request runs the discovery again.
ClientSNMP::Scoperta ClientSNMP::scopri(const ber::Messaggio* compagna) {
  Scoperta esito;
  if (!impostazioni_.v3) return esito;
  if (compagna != nullptr) esito.compagna = Scoperta::Compagna::nessuna;
  ber::Messaggio vuota;
  vuota.versione = ber::VersioneV3;
  vuota.pdu = ber::PduGet;
  vuota.idRichiesta = nuovoId();
  auto r = scambioV3(vuota, true, compagna, &esito);
  if (!r) return esito;
  motore_.id = r->busta.motore;
  sincronizza(r->busta.avvii, r->busta.tempo);
  auto chiavi = usm::chiaviLocali(*impostazioni_.v3, motore_.id);
  if (!chiavi) {
    motivoV3_ = chiavi.error();
    return esito;
  }
  chiavi_ = std::move(*chiavi);
  motoreNoto_ = true;
  esito.motore = true;
  return esito;
}

// Makes at most two exchanges after the discovery, each with its full set of attempts: with one
// further attempt, up to four datagrams. Any report other than a first `FuoriFinestra` becomes the
// error returned.
Risultato<ber::Messaggio> ClientSNMP::richiestaV3(ber::Messaggio m) {
  m.versione = ber::VersioneV3;
  if (!motoreNoto_) {
    scopri();
    if (!motoreNoto_) {
      // A failed key derivation is reported with its own reason, so it does not read as a silent
      // agent.
      if (motivoV3_) return fallimento(*motivoV3_);
      return fallimento(
          fmt::format("request timeout (after {} retries)", impostazioni_.tentativi));
    }
  }
  const usm::Credenziali& cred = *impostazioni_.v3;
  bool risincronizzato = false;
  for (;;) {
    auto r = scambioV3(m, false, nullptr, nullptr);
    if (!r) return fallimento(r.error());
    if (r->pdu.pdu == ber::PduRisposta) {
      motivoV3_.reset();
      r->pdu.versione = ber::VersioneV3;
      return std::move(r->pdu);
    }
    usm::Report tipo = usm::tipoReport(r->pdu);
    if (tipo == usm::Report::FuoriFinestra && !risincronizzato) {
      // The report carries the engine's boots and time: one resynchronisation, one new try.
      sincronizza(r->busta.avvii, r->busta.tempo);
      risincronizzato = true;
      // With a new request identifier, and the new message identifier drawn by `scambioV3`, a late
      // reply to the refused message matches neither.
      m.idRichiesta = nuovoId();
      continue;
    }
    motivoV3_ = usm::erroreReport(tipo, cred, r->pdu);
    return fallimento(*motivoV3_);
  }
}

Risultato<ber::Messaggio> ClientSNMP::get(const std::vector<ber::Oid>& oids) {
  if (oids.size() > kMassimoOidPerGet)
    return fallimento(fmt::format("troppi OID in una richiesta: {} (massimo {})", oids.size(),
                                  kMassimoOidPerGet));
  return richiesta(ber::PduGet, 0, 0, oids);
}

Esito ClientSNMP::percorri(const ber::Oid& prefisso,
                           const std::function<Esito(const ber::Binding&)>& ricevi) {
  // `ultimo` is both the OID to continue from and the one the next binding must exceed. A column
  // of 45 rows fetched 20 at a time is asked for from the prefix, from row 20 and from row 40.
  ber::Oid ultimo = prefisso;
  bool consegnato = false;
  for (;;) {
    auto risposta = v1() ? richiesta(ber::PduGetNext, 0, 0, {ultimo})
                                     : richiesta(ber::PduGetBulk, 0, kRipetizioni, {ultimo});
    if (!risposta) return fallimento(risposta.error());
    // A v1 agent reports the end of its MIB as an error status, so a non-zero status ends the walk
    // normally. An empty answer gives no OID to continue from, and asking again would repeat the
    // same request.
    bool fine = risposta->statoErrore != 0 || risposta->binding.empty();
    for (const ber::Binding& b : risposta->binding) {
      if (fine) break;
      if (eccezione(b.tipo) || !ber::sotto(b.oid, prefisso)) {
        fine = true;
        break;
      }
      // Compared with the previous OID, not only the requested one: an agent that goes backwards
      // inside one answer would otherwise make the walk loop for ever.
      if (ber::confronta(b.oid, ultimo) <= 0)
        return fallimento(fmt::format("OID not increasing: {}", ber::testoOid(b.oid)));
      if (auto e = ricevi(b); !e) return e;
      consegnato = true;
      ultimo = b.oid;
    }
    if (!fine) continue;
    if (consegnato) return {};
    // Nothing under the prefix: it may name a single instance, which a Get reaches.
    auto singolo = get({prefisso});
    if (!singolo) return fallimento(singolo.error());
    if (singolo->statoErrore == 0 && !singolo->binding.empty()) {
      const ber::Binding& b = singolo->binding.front();
      // The Get must return the exact OID with a real value; otherwise the walk ends empty and
      // without error.
      if (!eccezione(b.tipo) && b.tipo != tipo_snmp::Nullo && ber::confronta(b.oid, prefisso) == 0)
        return ricevi(b);
    }
    return {};
  }
}

}  // namespace lettore
