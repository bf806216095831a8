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

#include "lettore/snmp/ber.h"
#include "lettore/base/errore.h"
#include "lettore/base/piattaforma.h"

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

  bool v1() const { return impostazioni_.v1; }
  // Datagrams sent so far (every attempt of every request).
  std::int64_t scambi() const { return scambi_; }
  void chiudi() { socket_.chiudi(); }

 private:
  ClientSNMP(Impostazioni impostazioni, piattaforma::SocketUdp socket);
  Risultato<ber::Messaggio> richiesta(std::uint8_t pdu, std::int64_t campo2,
                                      std::int64_t campo3, const std::vector<ber::Oid>& oids);

  Impostazioni impostazioni_;
  piattaforma::SocketUdp socket_;
  std::int64_t prossimoId_ = 1;
  std::int64_t scambi_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace lettore

#endif  // LETTORE_SNMP_CLIENT_H_
