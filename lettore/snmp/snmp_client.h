// The SNMP client behind a `sessione`: one connected UDP socket to one agent, requests with random
// identifiers, a fixed wait per attempt and a number of further attempts, and the subtree walk.
//
// Answers are matched by request identifier, version, community and PDU type; anything else that
// arrives (a stale answer to an earlier request, a datagram that does not decode) is dropped and the
// wait goes on until the attempt's deadline, so a stray or garbage packet cannot abort a request.
// A socket error while waiting (an ICMP "port unreachable") ends that attempt early.
//
// One thread at a time.
#ifndef LETTORE_SNMP_CLIENT_H_
#define LETTORE_SNMP_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "lettore/snmp/ber.h"
#include "lettore/base/errore.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/snmp/usm.h"

namespace lettore {

class ClientSNMP {
 public:
  struct Impostazioni {
    std::string host;
    std::uint16_t porta = 161;
    std::string community;
    bool v1 = false;
    std::chrono::milliseconds attesa{1000};
    int tentativi = 0;  // further attempts after the first
    // SNMPv3 with these credentials instead of the community (`v1` is then ignored).
    std::optional<usm::Credenziali> v3;
  };

  // What the engine discovery found, and what became of a v2c request sent beside it.
  struct Scoperta {
    bool motore = false;  // the engine answered the discovery
    enum class Compagna { nessuna, rispose, muta } compagna = Compagna::nessuna;
  };

  static constexpr std::size_t kMassimoOidPerGet = 60;
  static constexpr std::int64_t kRipetizioni = 20;

  // Resolves the host and connects the socket; sends nothing.
  static Risultato<std::unique_ptr<ClientSNMP>> apri(Impostazioni impostazioni);

  // One Get of `oids` (at most 60, refused otherwise). The answer is returned whatever its error
  // status; "request timeout (after N retries)" when no attempt is answered.
  Risultato<ber::Messaggio> get(const std::vector<ber::Oid>& oids);

  // Walk of the subtree under `prefisso` by GetBulk (max-repetitions 20) or, for v1, GetNext.
  // Ends without error at the first binding outside the subtree, at an exception value, at an
  // empty answer or at a non-zero error status. When that happens on the very first answer, one
  // Get of the prefix itself delivers its value if it exists (a walk of a scalar instance). A
  // binding that does not come after the previous one ends the walk with "OID not increasing: %s".
  // An error returned by `ricevi` stops the walk and is returned as it is.
  Esito percorri(const ber::Oid& prefisso,
                 const std::function<Esito(const ber::Binding&)>& ricevi);

  // SNMPv3: learns the agent's engine (ID, boots, time) with an unauthenticated request; done by
  // the first request by itself when not called. `compagna`, when given, is a v2c datagram sent
  // at the same time on the same socket (told apart by its version, matched by its request id
  // and community): the wait for the two is one. Returns once the engine answered, or after the
  // attempts' wait; the companion's fate is "muta" only when the whole wait passed without it.
  Scoperta scopri(const ber::Messaggio* compagna = nullptr);

  // The v3 report's reason that ended the last failed request, if one did.
  const std::optional<Errore>& motivoV3() const { return motivoV3_; }

  void tempi(std::chrono::milliseconds attesa, int tentativi) {
    impostazioni_.attesa = attesa;
    impostazioni_.tentativi = tentativi < 0 ? 0 : tentativi;
  }

  bool v1() const { return !impostazioni_.v3 && impostazioni_.v1; }
  bool v3() const { return impostazioni_.v3.has_value(); }
  // Datagrams sent so far (every attempt of every request).
  std::int64_t scambi() const { return scambi_; }
  void chiudi() { socket_.chiudi(); }

 private:
  ClientSNMP(Impostazioni impostazioni, piattaforma::SocketUdp socket);
  Risultato<ber::Messaggio> richiesta(std::uint8_t pdu, std::int64_t campo2,
                                      std::int64_t campo3, const std::vector<ber::Oid>& oids);

  Risultato<ber::Messaggio> richiestaV3(ber::Messaggio m);
  // One v3 exchange (with the attempts): the answer or report whose msgID matches.
  Risultato<usm::Ricevuta> scambioV3(const ber::Messaggio& m, bool scoperta,
                                      const ber::Messaggio* compagna, Scoperta* esito);
  std::int64_t nuovoId();
  usm::Motore motoreOra() const;
  void sincronizza(std::int64_t avvii, std::int64_t tempo);

  Impostazioni impostazioni_;
  piattaforma::SocketUdp socket_;
  std::int64_t prossimoId_ = 1;
  // SNMPv3 state: the engine as last learnt (its time counted on from `istanteMotore_`), the keys
  // localised to it, the salt counter and the reason of the last report.
  bool motoreNoto_ = false;
  usm::Motore motore_;
  std::chrono::steady_clock::time_point istanteMotore_{};
  usm::ChiaviLocali chiavi_;
  std::uint64_t sale_ = 0;
  std::optional<Errore> motivoV3_;
  std::int64_t scambi_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace lettore

#endif  // LETTORE_SNMP_CLIENT_H_
