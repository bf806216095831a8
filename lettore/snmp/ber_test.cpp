/*
 * Checks the BER codec in three ways: round trips through codifica and decodifica, comparison with
 * fixed octets, and malformed input. Messages come either from hex literals turned into octets by
 * esadecimale or from bindings wrapped by risposta. The malformed cases compare the whole error
 * text with its byte offset, so a change in wording, or in the octet the decoder blames, fails
 * here. The OID text, order and subtree functions are tested on their own at the end.
 */
#include "lettore/snmp/ber.h"

#include <gtest/gtest.h>

namespace lettore::ber {
namespace {

// Characters other than 0-9 and a-f are skipped, so literals may be spaced freely. Upper-case
// digits are skipped too, so literals have to be lower case, and an odd last digit is dropped.
std::vector<std::uint8_t> esadecimale(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // Holds the first digit of a pair, or -1 when none is waiting: "29" stores 2, then pushes 2 * 16
  // + 9 = 0x29.
  int alto = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    if (v < 0) continue;
    if (alto < 0) {
      alto = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(alto * 16 + v));
      alto = -1;
    }
  }
  return out;
}

Messaggio risposta(std::vector<Binding> b) {
  Messaggio m;
  m.versione = VersioneV2c;
  m.community = "public";
  m.pdu = PduRisposta;
  m.idRichiesta = 0x12345678;
  m.binding = std::move(b);
  return m;
}

TEST(Ber, AndataERitornoDiOgniTipo) {
  auto o = *analizzaOid("1.3.6.1.2.1.1.5.0");
  // The values sit on encoding edges. 128 needs a leading zero octet (00 80), because 80 alone
  // reads as -128, and UINT64_MAX needs nine octets for the same reason. In .2.999.3 the first two
  // arcs share one number, 2 * 40 + 999 = 1079, which takes two octets (88 37).
  std::vector<Binding> b = {
      {o, tipo_snmp::Intero, std::int64_t{-2}},
      {o, tipo_snmp::Intero, std::int64_t{INT64_MIN}},
      {o, tipo_snmp::Intero, std::int64_t{128}},
      {o, tipo_snmp::Ottetti, std::vector<std::uint8_t>{0x00, 0x1B, 0xFF}},
      {o, tipo_snmp::Nullo, {}},
      {o, tipo_snmp::OID, std::string(".1.3.6.1.4.1.4294967295.0")},
      {o, tipo_snmp::OID, std::string(".2.999.3")},
      {o, tipo_snmp::IndirizzoIP, std::string("192.0.2.254")},
      {o, tipo_snmp::Contatore32, std::uint64_t{4294967295u}},
      {o, tipo_snmp::Misura32, std::uint64_t{0}},
      {o, tipo_snmp::TimeTicks, std::uint64_t{123456}},
      {o, tipo_snmp::Opaco, std::vector<std::uint8_t>{0x9F, 0x78, 0x04}},
      {o, tipo_snmp::Contatore64, std::uint64_t{UINT64_MAX}},
      {o, tipo_snmp::SenzaSegno32, std::uint64_t{7}},
      {o, tipo_snmp::NessunOggetto, {}},
      {o, tipo_snmp::NessunaIstanza, {}},
      {o, tipo_snmp::FineMib, {}},
  };
  Messaggio m = risposta(b);
  auto d = decodifica(codifica(m));
  ASSERT_TRUE(d) << d.error().messaggio();
  EXPECT_EQ(d->versione, m.versione);
  EXPECT_EQ(d->community, m.community);
  EXPECT_EQ(d->pdu, PduRisposta);
  EXPECT_EQ(d->idRichiesta, m.idRichiesta);
  // Has to be an ASSERT: the loop below indexes the decoded bindings with the size of the original
  // list.
  ASSERT_EQ(d->binding.size(), b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d->binding[i].oid, o);
    EXPECT_EQ(d->binding[i].tipo, b[i].tipo);
    EXPECT_EQ(d->binding[i].valore, b[i].valore);
  }
}

// What net-snmp's snmpget puts on the wire for `-v2c -c public 1.3.6.1.2.1.1.1.0`.
TEST(Ber, CodificaUnaGetComeNetSnmp) {
  Messaggio m;
  m.community = "public";
  m.pdu = PduGet;
  m.idRichiesta = 0x1A2B3C4D;
  m.binding = {{*analizzaOid("1.3.6.1.2.1.1.1.0"), tipo_snmp::Nullo, {}}};
  // The lengths add up from the inside: the PDU holds 6 + 3 + 3 + 16 = 28 octets (1c), and the
  // message 3 + 8 + 30 = 41 (29). Arcs 1.3 fold into 1 * 40 + 3 = 2b.
  EXPECT_EQ(codifica(m), esadecimale("30 29 02 01 01 04 06 7075626c6963 a0 1c 02 04 1a2b3c4d"
                                     " 02 01 00 02 01 00 30 0e 30 0c 06 08 2b06010201010100 05 00"));
}

TEST(Ber, RifiutaIMessaggiMalformatiSenzaLeggereOltre) {
  // A valid answer to mutate: one binding sysDescr.0 = "ab".
  const std::string valida =
      "30 22 02 01 01 04 06 7075626c6963 a2 15 02 01 05 02 01 00 02 01 00"
      " 30 0a 30 08 06 02 2b06 04 02 6162";
  ASSERT_TRUE(decodifica(esadecimale(valida)));
  struct Caso {
    const char* nome;
    std::string hex;
    const char* errore;
  };
  // Offsets count from the start of the message. In the 32-bit arc case 90 80 80 80 00 means 16 *
  // 2^28 = 2^32, one more than fits, and byte 29 is the last octet of that arc. The length 84 ff
  // ff ff ff has a permitted form and fails only against the octets left.
  const Caso casi[] = {
      {"vuoto", "", "messaggio troncato (byte 0)"},
      {"solo il tag", "30", "messaggio troncato (byte 0)"},
      {"lunghezza oltre la fine", "30 7f 02 01 01", "lunghezza oltre la fine (byte 1)"},
      {"lunghezza indefinita", "30 80 02 01 01 00 00", "lunghezza indefinita (byte 1)"},
      {"lunghezza di 5 byte", "30 85 00 00 00 00 05 0201010000", "lunghezza di oltre 4 byte (byte 1)"},
      {"lunghezza lunga troncata", "30 82 01", "lunghezza troncata (byte 1)"},
      {"lunghezza enorme", "30 84 ff ff ff ff 02 01 01", "lunghezza oltre la fine (byte 1)"},
      {"non una sequenza", "31 03 02 01 01", "sequenza del messaggio attesa, tag 0x31 (byte 0)"},
      {"versione 3", "30 05 02 01 03 04 00", "versione 3 non gestita (byte 4)"},
      {"versione vuota", "30 04 02 00 04 00", "intero vuoto (byte 4)"},
      {"versione di 9 byte", "30 0b 02 09 000000000000000001", "intero troppo lungo (byte 4)"},
      {"PDU trap v1", "30 0b 02 01 00 04 01 70 a4 03 02 01 00", "PDU sconosciuta 0xA4 (byte 8)"},
      {"tag esteso", "30 05 02 01 01 1f 00", "tag esteso non ammesso (byte 5)"},
      {"arco di OID oltre 32 bit",
       "30 1e 02 01 01 04 00 a2 17 02 01 05 02 01 00 02 01 00 30 0c 30 0a 06 06 2b 9080808000 05 00",
       "arco di OID oltre 32 bit (byte 29)"},
      {"OID troncato", "30 19 02 01 01 04 00 a2 12 02 01 05 02 01 00 02 01 00 30 07 30 05 06 01 81 05 00",
       "OID troncato (byte 24)"},
      {"OID vuoto", "30 18 02 01 01 04 00 a2 11 02 01 05 02 01 00 02 01 00 30 06 30 04 06 00 05 00",
       "OID vuoto (byte 24)"},
      {"Counter64 di 9 byte senza zero iniziale",
       "30 23 02 01 01 04 00 a2 1c 02 01 05 02 01 00 02 01 00 30 11 30 0f 06 02 2b06 46 09 010000000000000000",
       "intero troppo lungo (byte 28)"},
      {"binding senza valore", "30 17 02 01 01 04 00 a2 10 02 01 05 02 01 00 02 01 00 30 05 30 03 06 01 2b",
       "messaggio troncato (byte 25)"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto d = decodifica(esadecimale(c.hex));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().messaggio(), std::string("risposta SNMP malformata: ") + c.errore);
  }
  // Every prefix of a valid answer is refused, never over-read (the sanitizer build checks that).
  auto intera = esadecimale(valida);
  for (std::size_t n = 0; n < intera.size(); ++n) {
    // Copying into a vector of n octets puts the end of the storage at the cut; a span over
    // `intera` would let a read past the cut land on valid memory unnoticed.
    std::vector<std::uint8_t> corta(intera.begin(), intera.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(decodifica(corta)) << n;
  }
}

TEST(Ber, Counter64ConZeroInizialeEMigliaiaDiBinding) {
  // Counterpart of the refused nine-octet Counter64: here the first octet is only the zero that
  // keeps the number positive, so the value still fits 64 bits.
  auto d = decodifica(esadecimale(
      "30 23 02 01 01 04 00 a2 1c 02 01 05 02 01 00 02 01 00 30 11 30 0f 06 02 2b06 46 09 00ffffffffffffffff"));
  ASSERT_TRUE(d) << d.error().messaggio();
  EXPECT_EQ(d->binding.at(0).valore, ValoreClient(std::uint64_t{UINT64_MAX}));

  // Tries both sides of the limit: 257 bindings are refused and, after pop_back, 256 are accepted.
  std::vector<Binding> tanti(kMassimoBinding + 1, Binding{{1, 3}, tipo_snmp::Nullo, {}});
  auto troppi = decodifica(codifica(risposta(tanti)));
  ASSERT_FALSE(troppi);
  EXPECT_NE(troppi.error().messaggio().find("troppi binding"), std::string::npos);
  tanti.pop_back();
  EXPECT_TRUE(decodifica(codifica(risposta(tanti))));
}

TEST(Ber, TestiDiOid) {
  EXPECT_EQ(testoOid(*analizzaOid(".1.3.6.1.2.1")), ".1.3.6.1.2.1");
  EXPECT_EQ(testoOid(*analizzaOid("1.3.6.1.2.1")), ".1.3.6.1.2.1");
  // Covers the empty arcs, the first arc above 2, the second arc of 40 under 1, and 4294967296,
  // which is 2^32.
  for (const char* cattivo : {"", ".", "1", "1..3", "1.3.", "3.1", "1.40", "1.3.x", "1.3.4294967296"}) {
    SCOPED_TRACE(cattivo);
    auto r = analizzaOid(cattivo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio(), std::string("OID non valido: ") + cattivo);
  }
  EXPECT_LT(confronta(*analizzaOid("1.3.6"), *analizzaOid("1.3.6.1")), 0);
  EXPECT_GT(confronta(*analizzaOid("1.3.10"), *analizzaOid("1.3.9.5")), 0);
  EXPECT_TRUE(sotto(*analizzaOid("1.3.6.1"), *analizzaOid("1.3.6")));
  EXPECT_FALSE(sotto(*analizzaOid("1.3.6"), *analizzaOid("1.3.6")));
  // Guards against comparing text prefixes: "1.3.60" begins with "1.3.6", but its third arc is 60.
  EXPECT_FALSE(sotto(*analizzaOid("1.3.60"), *analizzaOid("1.3.6")));
}

}  // namespace
}  // namespace lettore::ber
