// An in-process SNMP agent for tests: serves a map of OID -> (type, value) on a loopback UDP port
// from a thread, records every request it receives, and can be told to misbehave.
//
// Usage:
//   prova::AgenteFinto::Valori valori = {
//       {"1.3.6.1.2.1.1.1.0", prova::ottetti("Stampante X")},
//       {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(12345)},
//   };
//   auto agente = prova::AgenteFinto::avvia(valori);          // nullptr only if no socket
//   auto s = sessione::apri("127.0.0.1", agente->porta(), "public", "2c", 200ms, 1);
//   ...
//   EXPECT_EQ(agente->richieste().size(), 1);
//
// It answers Get, GetNext and GetBulk like a real agent (v2c: noSuchObject / endOfMibView;
// v1: error status noSuchName; a v1 GetBulk gets no answer). Only the community in
// `Comportamento::community` is answered (empty: any). Runs under Wine too (platform sockets).
#ifndef LETTORE_PROVA_AGENTE_FINTO_H_
#define LETTORE_PROVA_AGENTE_FINTO_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lettore/snmp/ber.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/snmp/snmp.h"
#include "lettore/snmp/usm.h"

namespace lettore::prova {

struct ValoreFinto {
  std::uint8_t tipo = tipo_snmp::Nullo;
  ValoreClient valore;
};

// Shorthands for the values of the map.
ValoreFinto intero(std::int64_t v);
ValoreFinto ottetti(std::string_view testo);
ValoreFinto ottetti(std::vector<std::uint8_t> byte);
ValoreFinto oid(std::string testo);
ValoreFinto indirizzoIP(std::string testo);
ValoreFinto contatore32(std::uint32_t v);
ValoreFinto misura32(std::uint32_t v);
ValoreFinto timeTicks(std::uint32_t v);
ValoreFinto contatore64(std::uint64_t v);

// One request as the agent saw it (also those it chose not to answer).
struct RichiestaSnmp {
  std::int64_t versione = 0;  // 0 = v1, 1 = v2c, 3 = v3
  std::string community;      // v3: the user name
  std::uint8_t pdu = 0;       // ber::PduGet, ber::PduGetNext, ber::PduGetBulk
  std::vector<std::string> oids;  // without leading dot
  std::int64_t ripetizioni = 0;   // max-repetitions of a GetBulk
};

enum class GuastoFinto { Tronca, Spazzatura };
// SNMPv3 misbehaviour: a report instead of every answer, a broken digest, an answer from another
// engine, a truncated or garbled encrypted part.
enum class GuastoV3 { Nessuno, Report, DigestErrato, AltroMotore, CifratoTroncato, CifratoGuasto };
enum class PercorsoFinto { Normale, Ripete, Indietro };

// How the agent (mis)behaves; the defaults make a well-behaved agent.
struct ComportamentoFinto {
  std::string community = "public";  // empty: answer every community
  bool silenzioso = false;           // never answer
  bool soloV1 = false;               // v2c requests get no answer
  int idSbagliatiPrima = 0;  // before each real answer, this many copies with a wrong request id
  int guastiPrima = 0;       // before each real answer, this many broken datagrams
  GuastoFinto guasto = GuastoFinto::Tronca;
  bool daAltraPorta = false;  // answers leave from another port (a connected client drops them)
  // GetNext/GetBulk answers after the first `percorsoGuastoDopo` ones: Ripete starts the answer
  // with the requested OID itself; Indietro starts it at the OID before the requested one.
  PercorsoFinto percorso = PercorsoFinto::Normale;
  int percorsoGuastoDopo = 1;
  int rispondiPrime = -1;  // answer only the first N requests received (-1: all)
  std::chrono::milliseconds ritardo{0};  // wait before each answer
  // SNMPv3: answered with these credentials (discovery included) when set; v3 requests are
  // ignored otherwise. The engine's boots and time are `avviiV3` and the seconds since the agent
  // started plus `scartoTempoV3`: changing them moves the time window under a client.
  std::optional<usm::Credenziali> v3;
  std::vector<std::uint8_t> motoreV3 = {0x80, 0x00, 0x1F, 0x88, 0x04, 'f', 'i', 'n', 't', 'o'};
  std::int64_t avviiV3 = 1;
  std::int64_t scartoTempoV3 = 0;
  GuastoV3 guastoV3 = GuastoV3::Nessuno;
  usm::Report reportV3 = usm::Report::UtenteSconosciuto;  // the report of GuastoV3::Report
};

class AgenteFinto {
 public:
  // OID text (no leading dot) to value.
  using Valori = std::map<std::string, ValoreFinto>;

  using Guasto = GuastoFinto;
  using Percorso = PercorsoFinto;
  using Comportamento = ComportamentoFinto;

  // Binds 127.0.0.1 (or `indirizzo`) on a free port and starts serving. nullptr when the socket
  // cannot be opened.
  static std::unique_ptr<AgenteFinto> avvia(const Valori& valori, Comportamento comportamento = {},
                                            const std::string& indirizzo = "127.0.0.1");
  ~AgenteFinto();

  std::uint16_t porta() const { return porta_; }
  // Copy of the requests received so far (thread-safe).
  std::vector<RichiestaSnmp> richieste() const;
  // Replaces the behaviour for the next requests (thread-safe).
  void imposta(const Comportamento& c);

 private:
  AgenteFinto(piattaforma::SocketUdpServizio socket, piattaforma::SocketUdpServizio altro);
  void servi();
  void rispondi(const ber::Messaggio& richiesta, const std::vector<std::uint8_t>& mittente,
                const Comportamento& c, int percorsiFatti);
  // The answer's datagram: plain v1/v2c, or a v3 envelope when `v3` is set.
  using Busta = std::function<std::vector<std::uint8_t>(const ber::Messaggio&)>;
  void serviV3(std::span<const std::uint8_t> datagramma, const std::vector<std::uint8_t>& mittente,
               const Comportamento& c, int& percorsi);
  Busta busta_;  // only while serving one v3 request, on the agent's thread
  std::chrono::steady_clock::time_point avvio_ = std::chrono::steady_clock::now();

  std::map<ber::Oid, ValoreFinto> valori_;
  piattaforma::SocketUdpServizio socket_;
  piattaforma::SocketUdpServizio altro_;
  std::uint16_t porta_ = 0;
  mutable std::mutex mutex_;
  Comportamento comportamento_;               // guarded by mutex_
  std::vector<RichiestaSnmp> richieste_;      // guarded by mutex_
  std::atomic<bool> fermo_{false};
  std::thread thread_;
};

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_AGENTE_FINTO_H_
