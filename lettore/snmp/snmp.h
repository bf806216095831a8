// SNMP sessions to one agent (v1 and v2c over UDP, read only) and the decoding of values into the
// SNMP value map (valori.h).
//
// A `sessione` belongs to one thread at a time; separate sessions may be used concurrently.
#ifndef LETTORE_SNMP_H_
#define LETTORE_SNMP_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/snmp/valori.h"

namespace lettore {

namespace usm {
struct Credenziali;  // usm.h
}

// A map with the error that cut it short, if any: the operations that may fail half-way keep what
// they received before the failure.
struct MappaParziale {
  Mappa mappa;
  std::optional<Errore> errore;
};

// A value as the client delivers it, before decoding: no value (NULL and the exceptions), octets,
// a dotted text (OID or IP address), or a signed or unsigned integer.
using ValoreClient = std::variant<std::monostate, std::vector<std::uint8_t>, std::string,
                                  std::int64_t, std::uint64_t>;

// SNMP type tags the program looks at.
namespace tipo_snmp {
inline constexpr std::uint8_t Intero = 0x02;
inline constexpr std::uint8_t Ottetti = 0x04;
inline constexpr std::uint8_t Nullo = 0x05;
inline constexpr std::uint8_t OID = 0x06;
inline constexpr std::uint8_t IndirizzoIP = 0x40;
inline constexpr std::uint8_t Contatore32 = 0x41;
inline constexpr std::uint8_t Misura32 = 0x42;
inline constexpr std::uint8_t TimeTicks = 0x43;
inline constexpr std::uint8_t Opaco = 0x44;
inline constexpr std::uint8_t Contatore64 = 0x46;
inline constexpr std::uint8_t SenzaSegno32 = 0x47;
inline constexpr std::uint8_t NessunOggetto = 0x80;
inline constexpr std::uint8_t NessunaIstanza = 0x81;
inline constexpr std::uint8_t FineMib = 0x82;
}  // namespace tipo_snmp

// Decodes one value (nothing for NULL and the exceptions).
std::optional<Valore> valore(const ValoreClient& v, std::string_view oid, std::uint8_t tipo);

// Octets as text, or as "XX:XX:..." when they hold control characters (other than NUL, tab, line
// feed, carriage return). Valid UTF-8 is judged by its decoded characters (U+0001-U+0008,
// U+000B-U+000C, U+000E-U+001F, U+007F-U+009F), anything else octet by octet (0x01-0x08, 0x0B-0x0C,
// 0x0E-0x1F, 0x7F-0x9F). Text loses its trailing NULs, then white space at both ends.
std::string testo(std::span<const std::uint8_t> ottetti);

class ClientSNMP;  // snmp_client.h

class sessione {
 public:
  // Prepares a session (resolves the address, creates the socket); sends nothing. `versione` "1"
  // selects SNMPv1, any other text SNMPv2c. `attesa` is the wait for one answer, `tentativi` the
  // further attempts after the first.
  static Risultato<sessione> apri(const std::string& indirizzo, std::uint16_t porta,
                                  const std::string& community, const std::string& versione,
                                  std::chrono::milliseconds attesa, int tentativi);

  // The same over SNMPv3 with these credentials (the engine is discovered by the first request).
  static Risultato<sessione> apriV3(const std::string& indirizzo, std::uint16_t porta,
                                    const usm::Credenziali& credenziali,
                                    std::chrono::milliseconds attesa, int tentativi);

  // SNMPv3 only: discovers the engine now, with a v2c Get of `oids` under `community` in flight
  // beside it when `community` is given (see ClientSNMP::scopri). True when the engine answered;
  // `compagnaMuta` tells whether the v2c Get went unanswered for the whole wait.
  bool scopri(const std::string* community, const std::vector<std::string>& oids,
              bool* compagnaMuta);

  // The wait and the further attempts of the next requests.
  void tempi(std::chrono::milliseconds attesa, int tentativi);

  // SNMPv3: why the last failed request was refused (a report), when it was.
  std::optional<Errore> motivoV3() const;

  sessione(sessione&&) noexcept;
  sessione& operator=(sessione&&) noexcept;
  ~sessione();

  void chiudi();

  // Get of the OIDs in batches of 10; stops at the first failing batch.
  MappaParziale leggi(const std::vector<std::string>& oids);

  // The raw octets of one OCTET STRING object; nothing on any failure.
  std::optional<std::vector<std::uint8_t>> leggiByte(const std::string& oid);

  // Walk of the subtree under `prefisso` (GetBulk for v2c, GetNext for v1); at most `limite`
  // bindings when `limite` >= 1.
  MappaParziale percorri(const std::string& prefisso, std::int64_t limite);

  bool v1() const;

  // Request/response exchanges made so far: datagrams sent, each attempt of each request counts one.
  std::int64_t scambi() const;

 private:
  explicit sessione(std::unique_ptr<ClientSNMP> client);
  std::unique_ptr<ClientSNMP> client_;
};

}  // namespace lettore

#endif  // LETTORE_SNMP_H_
