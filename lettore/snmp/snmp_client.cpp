#include "lettore/snmp/snmp_client.h"

#include <array>

#include <fmt/format.h>

namespace lettore {
namespace {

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
  prossimoId_ = static_cast<std::int64_t>(seme % kMassimoId) + 1;
}

Risultato<std::unique_ptr<ClientSNMP>> ClientSNMP::apri(Impostazioni impostazioni) {
  auto socket = piattaforma::SocketUdp::connetti(impostazioni.host, impostazioni.porta);
  if (!socket) return fallimento(socket.error());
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
  m.idRichiesta = prossimoId_;
  prossimoId_ = prossimoId_ >= kMassimoId ? 1 : prossimoId_ + 1;
  m.statoErrore = campo2;
  m.indiceErrore = campo3;
  for (const auto& oid : oids) m.binding.push_back(ber::Binding{oid, tipo_snmp::Nullo, {}});
  std::vector<std::uint8_t> datagramma = ber::codifica(m);

  // Every attempt carries the same identifier, so a late answer to an earlier attempt still counts.
  for (int tentativo = 0; tentativo <= impostazioni_.tentativi; ++tentativo) {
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

Risultato<ber::Messaggio> ClientSNMP::get(const std::vector<ber::Oid>& oids) {
  if (oids.size() > kMassimoOidPerGet)
    return fallimento(fmt::format("troppi OID in una richiesta: {} (massimo {})", oids.size(),
                                  kMassimoOidPerGet));
  return richiesta(ber::PduGet, 0, 0, oids);
}

Esito ClientSNMP::percorri(const ber::Oid& prefisso,
                           const std::function<Esito(const ber::Binding&)>& ricevi) {
  ber::Oid ultimo = prefisso;
  bool consegnato = false;
  for (;;) {
    auto risposta = impostazioni_.v1 ? richiesta(ber::PduGetNext, 0, 0, {ultimo})
                                     : richiesta(ber::PduGetBulk, 0, kRipetizioni, {ultimo});
    if (!risposta) return fallimento(risposta.error());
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
      if (!eccezione(b.tipo) && b.tipo != tipo_snmp::Nullo && ber::confronta(b.oid, prefisso) == 0)
        return ricevi(b);
    }
    return {};
  }
}

}  // namespace lettore
