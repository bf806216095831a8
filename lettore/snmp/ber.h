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

// Message versions on the wire.
inline constexpr std::int64_t VersioneV1 = 0;
inline constexpr std::int64_t VersioneV2c = 1;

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

// Decodes one message. Trailing octets after it are ignored.
Risultato<Messaggio> decodifica(std::span<const std::uint8_t> dati);

}  // namespace lettore::ber

#endif  // LETTORE_BER_H_
