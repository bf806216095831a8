/*
 * Answers SNMP requests over UDP from a map of values, on a thread of its own. avvia opens two
 * sockets, fills the map and starts servi, which records each decoded request under the mutex and
 * passes it to rispondi. A v3 request goes through serviV3, which opens it and ends in the same
 * rispondi with busta_ set, so that the answer gets wrapped. The behaviour is copied under the
 * mutex for each request, so imposta acts from a later one on. The map needs no lock: it is
 * complete before the thread starts and only read afterwards.
 */
#include "lettore/prova/agente_finto.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace lettore::prova {

ValoreFinto intero(std::int64_t v) { return {tipo_snmp::Intero, v}; }
ValoreFinto ottetti(std::string_view testo) {
  return {tipo_snmp::Ottetti, std::vector<std::uint8_t>(testo.begin(), testo.end())};
}
ValoreFinto ottetti(std::vector<std::uint8_t> byte) { return {tipo_snmp::Ottetti, std::move(byte)}; }
ValoreFinto oid(std::string testo) { return {tipo_snmp::OID, std::move(testo)}; }
ValoreFinto indirizzoIP(std::string testo) { return {tipo_snmp::IndirizzoIP, std::move(testo)}; }
// Widened to 64 bits, so the unsigned types share one alternative of the variant with contatore64.
ValoreFinto contatore32(std::uint32_t v) { return {tipo_snmp::Contatore32, std::uint64_t{v}}; }
ValoreFinto misura32(std::uint32_t v) { return {tipo_snmp::Misura32, std::uint64_t{v}}; }
ValoreFinto timeTicks(std::uint32_t v) { return {tipo_snmp::TimeTicks, std::uint64_t{v}}; }
ValoreFinto contatore64(std::uint64_t v) { return {tipo_snmp::Contatore64, v}; }

namespace {
constexpr std::int64_t kNoSuchName = 2;
// Bounds a GetBulk answer: a request for 500 repetitions gets at most 100 bindings for each OID.
constexpr std::int64_t kMassimoRipetizioni = 100;
}  // namespace

std::unique_ptr<AgenteFinto> AgenteFinto::avvia(const Valori& valori, Comportamento comportamento,
                                                const std::string& indirizzo) {
  auto s = piattaforma::SocketUdpServizio::apri(indirizzo, 0);
  if (!s) return nullptr;
  // Opened even when daAltraPorta is off, because imposta may turn it on while the thread runs.
  auto altro = piattaforma::SocketUdpServizio::apri(indirizzo, 0);
  if (!altro) return nullptr;
  std::unique_ptr<AgenteFinto> a(new AgenteFinto(std::move(*s), std::move(*altro)));
  for (const auto& [testo, v] : valori) {
    // Text that does not parse as an OID is left out. Keys are compared as ber::Oid, not as text,
    // and that order is the one a walk follows.
    auto o = ber::analizzaOid(testo);
    if (o) a->valori_.emplace(std::move(*o), v);
  }
  a->comportamento_ = std::move(comportamento);
  // Started last, when everything it reads without a lock is in place. The raw pointer stays valid
  // because the destructor joins the thread.
  a->thread_ = std::thread([p = a.get()] { p->servi(); });
  return a;
}

AgenteFinto::AgenteFinto(piattaforma::SocketUdpServizio socket,
                         piattaforma::SocketUdpServizio altro)
    : socket_(std::move(socket)), altro_(std::move(altro)) {
  // Read from the member: the parameter has been moved from by now.
  porta_ = socket_.porta();
}

AgenteFinto::~AgenteFinto() {
  // servi looks at the flag after each wait of 20 ms at most, so the join takes little longer than
  // the answer in progress, its delay included.
  fermo_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<RichiestaSnmp> AgenteFinto::richieste() const {
  std::lock_guard<std::mutex> l(mutex_);
  return richieste_;
}

void AgenteFinto::imposta(const Comportamento& c) {
  std::lock_guard<std::mutex> l(mutex_);
  comportamento_ = c;
}

void AgenteFinto::servi() {
  // Larger than the biggest UDP payload, so no datagram is cut short.
  std::vector<std::uint8_t> buffer(65536);
  std::vector<std::uint8_t> mittente;
  // Walk requests handed to rispondi, v3 ones included. It lives as long as the thread, so imposta
  // does not restart the count.
  int percorsi = 0;
  while (!fermo_) {
    auto r = socket_.riceviDa(buffer, std::chrono::steady_clock::now() +
                                          std::chrono::milliseconds(20), mittente);
    if (!r || !r->has_value()) continue;
    // The version is read on its own first, since a v3 message has another layout after that
    // field.
    if (auto v = ber::versione(std::span(buffer.data(), **r)); v && *v == ber::VersioneV3) {
      Comportamento c;
      {
        std::lock_guard<std::mutex> l(mutex_);
        c = comportamento_;
      }
      serviV3(std::span(buffer.data(), **r), mittente, c, percorsi);
      continue;
    }
    auto m = ber::decodifica(std::span(buffer.data(), **r));
    if (!m) continue;
    Comportamento c;
    std::size_t numero = 0;
    {
      std::lock_guard<std::mutex> l(mutex_);
      RichiestaSnmp ric{m->versione, m->community, m->pdu, {}, 0};
      // substr(1) drops the leading dot that testoOid writes.
      for (const auto& b : m->binding) ric.oids.push_back(ber::testoOid(b.oid).substr(1));
      // A GetBulk carries max-repetitions where other PDUs have the error index.
      if (m->pdu == ber::PduGetBulk) ric.ripetizioni = m->indiceErrore;
      richieste_.push_back(std::move(ric));
      // Counts from 1 and includes the requests left unanswered: with rispondiPrime 2, the third
      // one received has numero 3 and is dropped.
      numero = richieste_.size();
      c = comportamento_;
    }
    // The refusals come after the recording, so a test can see these requests too. The mutex is
    // free again here, and a slow answer does not block richieste.
    if (c.silenzioso) continue;
    if (c.rispondiPrime >= 0 && numero > static_cast<std::size_t>(c.rispondiPrime)) continue;
    if (c.soloV1 && m->versione != ber::VersioneV1) continue;
    if (!c.community.empty() && m->community != c.community) continue;
    if (m->pdu == ber::PduGetBulk && m->versione == ber::VersioneV1) continue;
    bool percorso = m->pdu == ber::PduGetNext || m->pdu == ber::PduGetBulk;
    // The count passed is that of the walks before this one. A Get passes 0 and leaves the counter
    // alone.
    rispondi(*m, mittente, c, percorso ? percorsi++ : 0);
  }
}

// Builds the answer once, waits if told to, then sends the wrong datagrams first and the right one
// last. All this runs on the agent's thread, so ritardo also holds up the requests queued behind.
void AgenteFinto::rispondi(const ber::Messaggio& richiesta,
                           const std::vector<std::uint8_t>& mittente, const Comportamento& c,
                           int percorsiFatti) {
  ber::Messaggio r;
  r.versione = richiesta.versione;
  r.community = richiesta.community;
  r.pdu = ber::PduRisposta;
  r.idRichiesta = richiesta.idRichiesta;
  bool v1 = richiesta.versione == ber::VersioneV1;

  auto binding = [](const ber::Oid& o, const ValoreFinto& v) {
    return ber::Binding{o, v.tipo, v.valore};
  };
  // Result for an OID with nothing to return. In v1 only the first failure sets the error, with an
  // index from 1: if the second and third bindings fail, indiceErrore is 2. Otherwise the binding
  // itself carries the end marker and the status stays 0.
  auto fine = [&](const ber::Oid& o, std::size_t indice) {
    if (v1) {
      if (r.statoErrore == 0) {
        r.statoErrore = kNoSuchName;
        r.indiceErrore = static_cast<std::int64_t>(indice) + 1;
      }
      return ber::Binding{o, tipo_snmp::Nullo, {}};
    }
    return ber::Binding{o, tipo_snmp::FineMib, {}};
  };
  // The key after `o` (or, for a faulty walk, a key that does not advance).
  bool guasto = c.percorso != Percorso::Normale && percorsiFatti >= c.percorsoGuastoDopo;
  auto successivo = [&](const ber::Oid& o) -> std::map<ber::Oid, ValoreFinto>::const_iterator {
    if (guasto && c.percorso == Percorso::Ripete) {
      auto it = valori_.find(o);
      if (it != valori_.end()) return it;
    }
    if (guasto && c.percorso == Percorso::Indietro) {
      // lower_bound gives the first key not below `o`, so the one before it is strictly smaller.
      // With keys A, B, C, asking for B gives A; asking for A has nothing before it and falls
      // through to B.
      auto it = valori_.lower_bound(o);
      if (it != valori_.begin()) return std::prev(it);
    }
    // `o` need not be in the map, so a walk can start from the root of a subtree.
    return valori_.upper_bound(o);
  };

  if (richiesta.pdu == ber::PduGet) {
    for (std::size_t i = 0; i < richiesta.binding.size(); ++i) {
      const ber::Oid& o = richiesta.binding[i].oid;
      auto it = valori_.find(o);
      if (it != valori_.end()) {
        r.binding.push_back(binding(o, it->second));
      } else if (v1) {
        r.binding.push_back(fine(o, i));
      } else {
        r.binding.push_back(ber::Binding{o, tipo_snmp::NessunOggetto, {}});
      }
    }
    if (v1 && r.statoErrore != 0) {
      // A v1 agent echoes the request's bindings with the error.
      r.binding.clear();
      for (const auto& b : richiesta.binding) r.binding.push_back({b.oid, tipo_snmp::Nullo, {}});
    }
  } else if (richiesta.pdu == ber::PduGetNext) {
    for (std::size_t i = 0; i < richiesta.binding.size(); ++i) {
      auto it = successivo(richiesta.binding[i].oid);
      r.binding.push_back(it == valori_.end() ? fine(richiesta.binding[i].oid, i)
                                              : binding(it->first, it->second));
    }
  } else if (richiesta.pdu == ber::PduGetBulk) {
    // Zero or a negative count gives an answer without bindings.
    std::int64_t ripetizioni = std::clamp<std::int64_t>(richiesta.indiceErrore, 0, kMassimoRipetizioni);
    for (const auto& b : richiesta.binding) {
      ber::Oid corrente = b.oid;
      for (std::int64_t k = 0; k < ripetizioni; ++k) {
        // Only the first step can be faulty; the others go forward from there. With keys A, B, C,
        // D, Indietro and three repetitions, asking for C gives B, C, D.
        auto it = k == 0 ? successivo(corrente) : valori_.upper_bound(corrente);
        if (it == valori_.end()) {
          // The marker repeats the last OID reached and ends the run for this binding alone.
          r.binding.push_back(ber::Binding{corrente, tipo_snmp::FineMib, {}});
          break;
        }
        r.binding.push_back(binding(it->first, it->second));
        corrente = it->first;
      }
    }
  } else {
    return;
  }

  if (c.ritardo.count() > 0) std::this_thread::sleep_for(c.ritardo);
  auto& uscita = c.daAltraPorta ? altro_ : socket_;
  // Wrong-id copies pass through here as well, so in v3 they are wrapped like the real answer.
  auto codifica = [&](const ber::Messaggio& x) { return busta_ ? busta_(x) : ber::codifica(x); };
  std::vector<std::uint8_t> giusta = codifica(r);
  for (int i = 0; i < c.idSbagliatiPrima; ++i) {
    ber::Messaggio sbagliata = r;
    // For request id 7 and two copies the ids are 1007 and 1008.
    sbagliata.idRichiesta = r.idRichiesta + 1000 + i;
    (void)uscita.inviaA(codifica(sbagliata), mittente);
  }
  for (int i = 0; i < c.guastiPrima; ++i) {
    std::vector<std::uint8_t> rotta = giusta;
    if (c.guasto == Guasto::Tronca) {
      // Half of the bytes, while the outer length still announces them all: 40 become 20.
      rotta.resize(rotta.size() / 2);
    } else {
      // The outer length claims more than there is, and the PDU tag is unknown.
      if (rotta.size() > 1) rotta[1] = 0x84;
      rotta.push_back(0xAF);
    }
    (void)uscita.inviaA(rotta, mittente);
  }
  (void)uscita.inviaA(giusta, mittente);
}

// Checks the engine, the user, the digest and the time window in this order; the first that fails
// ends the request with its report. Only a request that passes them all reaches guastoV3 or
// rispondi.
void AgenteFinto::serviV3(std::span<const std::uint8_t> datagramma,
                          const std::vector<std::uint8_t>& mittente, const Comportamento& c,
                          int& percorsi) {
  auto busta = ber::decodificaV3(datagramma);
  if (!busta) return;
  std::size_t numero = 0;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Recorded before it is opened, so pdu and oids stay empty. Discovery counts too: with
    // rispondiPrime 1 only that gets a reply.
    richieste_.push_back(RichiestaSnmp{ber::VersioneV3, busta->utente, 0, {}, 0});
    numero = richieste_.size();
  }
  if (!c.v3 || c.silenzioso) return;
  if (c.rispondiPrime >= 0 && numero > static_cast<std::size_t>(c.rispondiPrime)) return;
  const usm::Credenziali& k = *c.v3;
  usm::Motore motore{c.motoreV3, c.avviiV3,
                     std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::steady_clock::now() - avvio_)
                             .count() +
                         c.scartoTempoV3};
  // Keys are needed only past the discovery (an unauthenticated report).
  std::optional<usm::ChiaviLocali> chiavi;
  if (!busta->motore.empty() && k.autenticazione != usm::Autenticazione::Nessuna) {
    auto calcolate = usm::chiaviLocali(k, c.motoreV3);
    if (!calcolate) return;
    chiavi = std::move(*calcolate);
  } else {
    // Empty keys keep &*chiavi valid below when there is nothing to derive.
    chiavi.emplace();
  }
  // A report at noAuthNoPriv (or authenticated, for the time window), echoing the msgID.
  auto report = [&](std::string_view oid, bool autenticato, std::int64_t idRichiesta) {
    ber::Messaggio pdu;
    pdu.versione = ber::VersioneV3;
    pdu.pdu = ber::PduReport;
    pdu.idRichiesta = idRichiesta;
    pdu.binding.push_back(ber::Binding{*ber::analizzaOid(oid), tipo_snmp::Contatore32, std::uint64_t{1}});
    // The copies lower the security level: no report is encrypted, even for a user with a cipher.
    usm::Credenziali anonime = k;
    anonime.autenticazione = usm::Autenticazione::Nessuna;
    anonime.cifratura = usm::Cifratura::Nessuna;
    usm::Credenziali solaAut = k;
    solaAut.cifratura = usm::Cifratura::Nessuna;
    auto d = autenticato ? usm::preparaRichiesta(solaAut, &*chiavi, motore, busta->idMessaggio, 0, pdu, false)
                         : usm::preparaRichiesta(anonime, nullptr, motore, busta->idMessaggio, 0, pdu, false);
    // Sent at once from the main socket: ritardo, daAltraPorta and the wrong datagrams act only in
    // rispondi.
    if (d) (void)socket_.inviaA(*d, mittente);
  };
  // An empty engine is the client's discovery. The report gives it the engine id, boots and time
  // for its real request; the id is 0 because the PDU has not been opened.
  if (busta->motore.empty()) {
    report("1.3.6.1.6.3.15.1.1.4.0", false, 0);
    return;
  }
  if (busta->motore != c.motoreV3) {
    report("1.3.6.1.6.3.15.1.1.4.0", false, 0);
    return;
  }
  if (busta->utente != k.utente) {
    report("1.3.6.1.6.3.15.1.1.3.0", false, 0);
    return;
  }
  auto aperta = usm::apriRisposta(k, &*chiavi, datagramma);
  if (!aperta) {
    report("1.3.6.1.6.3.15.1.1.5.0", false, 0);
    return;
  }
  // Boots must be equal and the times at most 150 seconds apart: 150 passes, 151 does not. The
  // report is authenticated so that the client can take the new time from it.
  if (k.autenticazione != usm::Autenticazione::Nessuna &&
      (busta->avvii != motore.avvii || std::abs(busta->tempo - motore.tempo) > 150)) {
    report("1.3.6.1.6.3.15.1.1.2.0", true, aperta->pdu.idRichiesta);
    return;
  }
  if (c.guastoV3 == GuastoV3::Report) {
    // The order must follow the values of usm::Report, which is the index below.
    static constexpr std::string_view oids[] = {
        "1.3.6.1.6.3.15.1.1.4.0", "1.3.6.1.6.3.15.1.1.2.0", "1.3.6.1.6.3.15.1.1.3.0",
        "1.3.6.1.6.3.15.1.1.5.0", "1.3.6.1.6.3.15.1.1.1.0", "1.3.6.1.6.3.15.1.1.6.0",
        "1.3.6.1.6.3.12.1.5.0",   "1.3.6.1.6.3.11.2.1.3.0"};
    report(oids[static_cast<int>(c.reportV3)], c.reportV3 == usm::Report::FuoriFinestra,
           aperta->pdu.idRichiesta);
    return;
  }
  // The answer is built by the same code as a v2c one, only wrapped differently.
  busta_ = [&](const ber::Messaggio& r) -> std::vector<std::uint8_t> {
    // Working copies, because the wrapper runs once for each datagram: changes made in place would
    // add up over the wrong-id copies.
    usm::Credenziali chi = k;
    usm::Motore da = motore;
    usm::ChiaviLocali con = *chiavi;
    if (c.guastoV3 == GuastoV3::AltroMotore) {
      // There is a last byte, since the engine matched a non-empty one above. The default id's 'o'
      // (0x6F) becomes 0x3A, and the keys are derived again so that the digest fits the new id.
      da.id.back() ^= 0x55;
      auto altre = usm::chiaviLocali(k, da.id);
      if (altre) con = *altre;
    }
    if (c.guastoV3 == GuastoV3::CifratoGuasto && chi.cifratura != usm::Cifratura::Nessuna) {
      // Signed right, encrypted with another key: the plaintext decrypts to garbage.
      chi.fraseCifratura += "x";
      auto altre = usm::chiaviLocali(chi, da.id);
      if (altre) con.cifratura = altre->cifratura;
    }
    auto d = usm::preparaRichiesta(chi, &con, da, busta->idMessaggio, 77, r, false);
    if (!d) return {};
    if (c.guastoV3 == GuastoV3::DigestErrato) {
      auto b = ber::decodificaV3(*d);
      // Changed after signing: the message still decodes, but its digest no longer matches.
      if (b) (*d)[b->posizioneAutenticazione] ^= 0x01;
    }
    if (c.guastoV3 == GuastoV3::CifratoTroncato) {
      auto b = ber::decodificaV3(*d);
      if (b && b->cifrato) {
        // 32 encrypted bytes become 17. The digest is then zeroed at full length, as the signature
        // is computed over a message with that field blank.
        b->dati.resize(b->dati.size() / 2 + 1);
        b->autenticazione.assign(usm::lunghezzaDigest(chi.autenticazione), 0);
        auto nuovo = ber::codificaV3(*b);
        (void)usm::firma(chi.autenticazione, con, nuovo, b->posizioneAutenticazione);
        return nuovo;
      }
    }
    return *d;
  };
  ber::Messaggio richiesta = aperta->pdu;
  bool percorso = richiesta.pdu == ber::PduGetNext || richiesta.pdu == ber::PduGetBulk;
  rispondi(richiesta, mittente, c, percorso ? percorsi++ : 0);
  // The wrapper refers to locals of this call and must not outlive it; left set, it would also
  // wrap the next v1 or v2c answer.
  busta_ = nullptr;
}

}  // namespace lettore::prova
