// BER encoding and decoding of SNMPv1/v2c messages (the subset the program and its tests speak).
//
// The decoder never trusts the wire: every length is checked against what is left, lengths of
// more than 4 octets, the indefinite form, empty or over-long integers, OID arcs beyond 32 bits,
// unknown PDU tags and more than `kMassimoBinding` bindings are errors carrying the offset of the
// offending octet. It allocates at most in proportion to the input and never recurses on input.
#ifndef LETTORE_BER_H_
#define LETTORE_BER_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/snmp/snmp.h"

namespace lettore::ber {

// PDU tags.
inline constexpr std::uint8_t PduGet = 0xA0;
inline constexpr std::uint8_t PduGetNext = 0xA1;
inline constexpr std::uint8_t PduRisposta = 0xA2;
inline constexpr std::uint8_t PduSet = 0xA3;
inline constexpr std::uint8_t PduGetBulk = 0xA5;
inline constexpr std::uint8_t PduReport = 0xA8;

// Message versions on the wire.
inline constexpr std::int64_t VersioneV1 = 0;
inline constexpr std::int64_t VersioneV2c = 1;
inline constexpr std::int64_t VersioneV3 = 3;

// Far above what a Get (60), a GetBulk answer (20 repetitions) or a test needs, far below what a
// hostile datagram could hold.
inline constexpr std::size_t kMassimoBinding = 256;
// RFC 2578 limits an OID to 128 arcs.
inline constexpr std::size_t kMassimoArchi = 128;

using Oid = std::vector<std::uint32_t>;

// Dotted text (with or without one leading dot) to arcs. At least two arcs, the first 0-2, and the
// second below 40 when the first is 0 or 1, so that every result can be encoded.
Risultato<Oid> analizzaOid(std::string_view testo);
// ".1.3.6.1..." (the leading dot is how the client delivers names and OID values).
std::string testoOid(const Oid& oid);
// -1, 0, +1 in arc order; a prefix comes first.
int confronta(const Oid& a, const Oid& b);
// True when `oid` lies strictly under `prefisso`.
bool sotto(const Oid& oid, const Oid& prefisso);

struct Binding {
  Oid oid;
  std::uint8_t tipo = tipo_snmp::Nullo;
  // NULL and exceptions: monostate; OCTET STRING, Opaque and unknown types: octets;
  // OID: ".1.3..." text; IpAddress: dotted text; INTEGER: int64; the unsigned types: uint64.
  ValoreClient valore;
};

struct Messaggio {
  std::int64_t versione = VersioneV2c;
  std::string community;
  std::uint8_t pdu = PduGet;
  std::int64_t idRichiesta = 0;
  // For GetBulk these two are non-repeaters and max-repetitions.
  std::int64_t statoErrore = 0;
  std::int64_t indiceErrore = 0;
  std::vector<Binding> binding;
};

// Encodes a message. Values are taken by `tipo`: INTEGER from int64, the unsigned types from uint64
// (or a non-negative int64), OID from text, IpAddress from dotted text, OCTET STRING/Opaque from
// octets; a value of the wrong kind encodes as the type's empty or zero value. An OID that is not
// encodable (see analizzaOid) makes the binding name "0.0".
std::vector<std::uint8_t> codifica(const Messaggio& m);

// Decodes one v1/v2c message. Trailing octets after it are ignored.
Risultato<Messaggio> decodifica(std::span<const std::uint8_t> dati);

// The version field of any message, without decoding the rest.
Risultato<std::int64_t> versione(std::span<const std::uint8_t> dati);

// --- SNMPv3 (RFC 3412 message, RFC 3414 USM security parameters) ---

// msgFlags bits.
inline constexpr std::uint8_t FlagAutenticazione = 0x01;
inline constexpr std::uint8_t FlagCifratura = 0x02;
inline constexpr std::uint8_t FlagSegnalabile = 0x04;
inline constexpr std::int64_t ModelloUsm = 3;

struct MessaggioV3 {
  std::int64_t idMessaggio = 0;
  std::int64_t dimensioneMassima = 65507;
  std::uint8_t flag = 0;
  std::int64_t modelloSicurezza = ModelloUsm;
  // USM security parameters.
  std::vector<std::uint8_t> motore;
  std::int64_t avvii = 0;
  std::int64_t tempo = 0;
  std::string utente;
  std::vector<std::uint8_t> autenticazione;
  std::vector<std::uint8_t> privacy;
  // msgData: the ciphertext of the scoped PDU when `cifrato`, otherwise the scoped PDU's whole
  // encoding (as `codificaContestualizzata` makes it).
  bool cifrato = false;
  std::vector<std::uint8_t> dati;
  // Where the content of msgAuthenticationParameters lies in the encoded message (set by both
  // `codificaV3` and `decodificaV3`), so that the digest can be computed over the whole message.
  std::size_t posizioneAutenticazione = 0;
};

std::vector<std::uint8_t> codificaV3(MessaggioV3& m);
// Decodes a v3 message with USM parameters. The message must fill the datagram's first TLV;
// trailing octets are ignored as for v1/v2c.
Risultato<MessaggioV3> decodificaV3(std::span<const std::uint8_t> dati);

// The scoped PDU: context engine ID, context name and the PDU of `m` (version and community of
// `m` are not used).
std::vector<std::uint8_t> codificaContestualizzata(std::span<const std::uint8_t> motoreContesto,
                                                   std::string_view contesto, const Messaggio& m);
struct Contestualizzata {
  std::vector<std::uint8_t> motore;
  std::string contesto;
  Messaggio pdu;  // versione VersioneV3, no community
};
// Trailing octets after the scoped PDU are ignored (DES pads the plaintext to 8 bytes).
Risultato<Contestualizzata> decodificaContestualizzata(std::span<const std::uint8_t> dati);

}  // namespace lettore::ber

#endif  // LETTORE_BER_H_
