/*
 * Exercises keys, names, messages and reports in memory, with no agent or network. Known keys are
 * checked first through the uncached functions, then through `chiaviLocali`; the message test then
 * uses such keys to seal a PDU with `preparaRichiesta` and open it again with `apriRisposta`. The
 * key cache and its counters belong to the whole process and are shared by the tests, so counts
 * are compared as differences. The cache test also needs its phrase and engine not to have been
 * asked of `chiaviLocali` earlier in the same run.
 */
#include "lettore/snmp/usm.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace lettore::usm {
namespace {

using cifratura::Hash;

// Two lowercase digits per byte, zero-padded, so results compare directly with the literals below.
std::string esa(std::span<const std::uint8_t> b) {
  std::string s;
  for (auto x : b) s += fmt::format("{:02x}", x);
  return s;
}

// Reads digits in pairs, "80001f" giving 0x80, 0x00, 0x1f; an odd last digit is dropped. The bound
// is written `i + 1 < size` because `size() - 1` would wrap around on an empty text.
Ottetti daEsa(std::string_view s) {
  Ottetti o;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    o.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return o;
}

// RFC 3414 A.3's pass phrase and engine; MD5 and SHA-1 are the RFC's own values, the SHA-2 ones
// agree with an independent implementation.
TEST(ChiaviUsm, EspansioneELocalizzazioneNote) {
  const Ottetti motore = daEsa("000000000000000000000002");
  struct Caso {
    Hash h;
    const char* ku;
    const char* kul;
  };
  const Caso casi[] = {
      {Hash::MD5, "9faf3283884e92834ebc9847d8edd963", "526f5eed9fcce26f8964c2930787d82b"},
      {Hash::SHA1, "9fb5cc0381497b3793528939ff788d5d79145211",
       "6695febc9288e36282235fc7151f128497b38f3f"},
      {Hash::SHA256, "ab51014d1e077f6017df2b12bee5f5aa72993177e9bb569c4dff5a4ca0b4afac",
       "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
      {Hash::SHA384,
       "e06eccdf2c68a06ed034723c9c26e0db3b669e1e2efed49150b55377a2e98f383c86fb836857444654b287c93f5"
       "1ff64",
       "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f0455a53689a3937eea07319a633d2c"
       "cba78"},
      {Hash::SHA512,
       "7e4396de5aadc77be853819b98c9406265b3a9c37cc3176569847a4e4f6fba63dd3a73d04924d31a63f95a601f9"
       "385af6be4ed1b37f87d040f7c6ed6f8d38a91",
       "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099ad1ea87a8db096714d9788bd544"
       "047c9021e4229ce27e4c0a69250adfcffbb0b"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.ku);
    // `chiaveDaFrase` and `localizza` are checked separately, the second fed with the first's
    // result. If both comparisons fail, look at the expansion first, since a wrong Ku spoils the
    // Kul too.
    auto ku = chiaveDaFrase(c.h, "maplesyrup");
    ASSERT_TRUE(ku) << ku.error().messaggio();
    EXPECT_EQ(esa(*ku), c.ku);
    auto kul = localizza(c.h, *ku, motore);
    ASSERT_TRUE(kul);
    EXPECT_EQ(esa(*kul), c.kul);
  }
}

// The cached way in gives the same keys, truncated or extended as each cipher needs, and computes
// each phrase and each engine only once.
TEST(ChiaviUsm, ChiaviLocaliDallaCacheUnaVoltaSola) {
  const Ottetti motore = daEsa("000000000000000000000002");
  Credenziali k;
  k.utente = "u";
  k.autenticazione = Autenticazione::MD5;
  k.fraseAutenticazione = "maplesyrup";
  k.cifratura = Cifratura::DES;
  k.fraseCifratura = "maplesyrup";
  // The counters run for the life of the process, so this snapshot is what makes the differences
  // below independent of other tests.
  ContoChiavi prima = contoChiavi();
  auto c = chiaviLocali(k, motore);
  ASSERT_TRUE(c);
  EXPECT_EQ(esa(c->autenticazione), "526f5eed9fcce26f8964c2930787d82b");
  // DES: 8 bytes of key, then 8 of pre-IV, both from Kul.
  EXPECT_EQ(esa(c->cifratura), "526f5eed9fcce26f8964c2930787d82b");
  ContoChiavi dopo = contoChiavi();
  // The privacy phrase goes through the authentication protocol's hash, MD5 here. With equal
  // phrases, both keys therefore come from the same Ku and the same Kul, and each is computed once
  // instead of twice.
  EXPECT_EQ(dopo.espansioni - prima.espansioni, 1);  // same phrase for both keys
  EXPECT_EQ(dopo.localizzazioni - prima.localizzazioni, 1);
  // Repeated calls must be pure cache hits, leaving both counters where they were.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(chiaviLocali(k, motore));
  EXPECT_EQ(contoChiavi().espansioni, dopo.espansioni);
  EXPECT_EQ(contoChiavi().localizzazioni, dopo.localizzazioni);
  // Another engine: a new localisation, no new expansion.
  ASSERT_TRUE(chiaviLocali(k, daEsa("000000000000000000000003")));
  EXPECT_EQ(contoChiavi().espansioni, dopo.espansioni);
  EXPECT_EQ(contoChiavi().localizzazioni, dopo.localizzazioni + 1);

  // AES-128 takes the first 16 bytes of SHA-1's Kul; AES-256 extends it by hash(Kul).
  k.autenticazione = Autenticazione::SHA;
  k.cifratura = Cifratura::AES;
  auto aes = chiaviLocali(k, motore);
  ASSERT_TRUE(aes);
  EXPECT_EQ(esa(aes->cifratura), "6695febc9288e36282235fc7151f1284");
  k.cifratura = Cifratura::AES256;
  auto aes256 = chiaviLocali(k, motore);
  ASSERT_TRUE(aes256);
  // AES-256 needs 32 bytes and SHA-1's Kul has only 20. The missing 12 are the start of hash(Kul),
  // hence the 24 hex digits taken from `estensione`.
  auto estensione = cifratura::hash(Hash::SHA1, daEsa("6695febc9288e36282235fc7151f128497b38f3f"));
  ASSERT_TRUE(estensione);
  EXPECT_EQ(esa(aes256->cifratura),
            "6695febc9288e36282235fc7151f128497b38f3f" + esa(*estensione).substr(0, 24));
}

TEST(Usm, NomiLivelliEVerifica) {
  EXPECT_EQ(*autenticazioneDa("sha-256"), Autenticazione::SHA256);
  EXPECT_EQ(*cifraturaDa("aes-192"), Cifratura::AES192);
  // SHA-224 must be refused with a message that names it, so the user learns that this protocol is
  // not supported.
  auto sha224 = autenticazioneDa("SHA-224");
  ASSERT_FALSE(sha224);
  EXPECT_NE(sha224.error().messaggio().find("SHA-224 non supportato"), std::string::npos);
  EXPECT_FALSE(cifraturaDa("3DES"));
  // Each digest is the hash cut short: 12 of MD5's 16 bytes, 12 of SHA's 20, 24 of 32, 32 of 48
  // and 48 of 64. Both sides must cut at the same length or no message would authenticate.
  EXPECT_EQ(lunghezzaDigest(Autenticazione::MD5), 12u);
  EXPECT_EQ(lunghezzaDigest(Autenticazione::SHA), 12u);
  EXPECT_EQ(lunghezzaDigest(Autenticazione::SHA256), 24u);
  EXPECT_EQ(lunghezzaDigest(Autenticazione::SHA384), 32u);
  EXPECT_EQ(lunghezzaDigest(Autenticazione::SHA512), 48u);

  // One set of credentials is changed step by step, so each check depends on the lines before it.
  // `verifica` returns the error, not the success: an empty result means the credentials are
  // acceptable.
  Credenziali k;
  k.utente = "lettore";
  EXPECT_EQ(k.livello(), Livello::noAuthNoPriv);
  EXPECT_FALSE(verifica(k));
  // Privacy without authentication is refused, and the blame falls on the protocol field although
  // the phrase is long enough.
  k.cifratura = Cifratura::AES;
  k.fraseCifratura = "abbastanzalunga";
  ASSERT_TRUE(verifica(k));
  EXPECT_EQ(verifica(k)->campo, Campo::cifratura);
  k.autenticazione = Autenticazione::SHA;
  // Five characters, under the minimum of eight. The "12345678" further down has exactly eight and
  // must pass.
  k.fraseAutenticazione = "corta";
  ASSERT_TRUE(verifica(k));
  EXPECT_EQ(verifica(k)->campo, Campo::fraseAutenticazione);
  EXPECT_EQ(verifica(k)->motivo.find("corta"), std::string::npos);
  k.fraseAutenticazione = "12345678";
  EXPECT_FALSE(verifica(k));
  EXPECT_EQ(k.livello(), Livello::authPriv);
  EXPECT_EQ(nome(k.livello()), "authPriv");
}

// A message made by one side opens on the other for every protocol pair; one changed byte
// anywhere in it, or the other key, and it is refused.
TEST(Usm, RichiestaERispostaAndataERitorno) {
  const Ottetti motore = daEsa("80001f8880e9630000d61ff449");
  for (Autenticazione a : {Autenticazione::MD5, Autenticazione::SHA, Autenticazione::SHA256,
                           Autenticazione::SHA384, Autenticazione::SHA512}) {
    // Five authentication protocols by five cipher choices make 25 pairs, `Cifratura::Nessuna`
    // covering authNoPriv. `Autenticazione::Nessuna` is left out because without a digest a
    // changed byte could go unnoticed.
    for (Cifratura c : {Cifratura::Nessuna, Cifratura::DES, Cifratura::AES, Cifratura::AES192,
                        Cifratura::AES256}) {
      SCOPED_TRACE(fmt::format("{} {}", nome(a), nome(c)));
      Credenziali k;
      k.utente = "lettore";
      k.autenticazione = a;
      k.fraseAutenticazione = "frase di autenticazione";
      k.cifratura = c;
      // Set even when the cipher is `Nessuna`; `chiaviLocali` must still succeed then.
      k.fraseCifratura = "frase di cifratura";
      k.contesto = "stampante";
      auto chiavi = chiaviLocali(k, motore);
      ASSERT_TRUE(chiavi);
      ber::Messaggio pdu;
      pdu.versione = ber::VersioneV3;
      // Marked as a response so that what `preparaRichiesta` builds can play the agent's answer
      // for `apriRisposta`.
      pdu.pdu = ber::PduRisposta;
      pdu.idRichiesta = 4242;
      pdu.binding.push_back(ber::Binding{*ber::analizzaOid("1.3.6.1.2.1.1.5.0"), tipo_snmp::Ottetti,
                                         std::vector<std::uint8_t>{'X', 'Y', 'Z'}});
      Motore m{motore, 7, 123456};
      // The salt has eight different bytes: AES uses all of them, DES only the low half,
      // 0x05060708. Message id, boots and time travel in the envelope and must come back
      // unchanged.
      auto d = preparaRichiesta(k, &*chiavi, m, 99, 0x0102030405060708ull, pdu);
      ASSERT_TRUE(d);
      auto r = apriRisposta(k, &*chiavi, *d);
      ASSERT_TRUE(r) << r.error().messaggio();
      EXPECT_EQ(r->busta.idMessaggio, 99);
      EXPECT_EQ(r->busta.motore, motore);
      EXPECT_EQ(r->busta.avvii, 7);
      EXPECT_EQ(r->busta.tempo, 123456);
      EXPECT_EQ(r->contesto, "stampante");
      EXPECT_EQ(r->pdu.idRichiesta, 4242);
      // Must stop the test on failure, because the next line indexes the first binding.
      ASSERT_EQ(r->pdu.binding.size(), 1u);
      EXPECT_EQ(std::get<std::vector<std::uint8_t>>(r->pdu.binding[0].valore),
                (std::vector<std::uint8_t>{'X', 'Y', 'Z'}));
      // Samples every seventh byte, from the outermost tag onwards. Flipping one bit with XOR
      // guarantees a different value, and each round starts from a fresh copy so that just one
      // byte is wrong. Whether decoding or the digest refuses it does not matter.
      for (std::size_t i = 0; i < d->size(); i += 7) {
        Ottetti guasto = *d;
        guasto[i] ^= 0x20;
        EXPECT_FALSE(apriRisposta(k, &*chiavi, guasto)) << i;
      }
      // Only the authentication phrase differs, and the receiver uses the keys derived from it, so
      // the refusal has to come from the digest.
      Credenziali altra = k;
      altra.fraseAutenticazione = "un'altra frase";
      auto altre = chiaviLocali(altra, motore);
      ASSERT_TRUE(altre);
      EXPECT_FALSE(apriRisposta(altra, &*altre, *d));
    }
  }
}

TEST(Usm, ReportDiventanoErroriChiari) {
  Credenziali k;
  k.utente = "lettore";
  k.autenticazione = Autenticazione::SHA256;
  // The privacy phrase begins with this same text, so the single search at the end of the loop
  // catches a leak of either.
  k.fraseAutenticazione = "segretissima";
  k.cifratura = Cifratura::AES;
  k.fraseCifratura = "segretissima2";
  struct Caso {
    const char* oid;
    Report tipo;
    const char* testo;
  };
  // The first six are the usmStats counters, then snmpUnknownContexts. The last is a counter
  // without a kind of its own: it falls to `Altro`, whose message must show the OID, the only clue
  // left to the reader.
  const Caso casi[] = {
      {"1.3.6.1.6.3.15.1.1.1.0", Report::LivelloNonSupportato, "authPriv non supportato"},
      {"1.3.6.1.6.3.15.1.1.2.0", Report::FuoriFinestra, "finestra temporale"},
      {"1.3.6.1.6.3.15.1.1.3.0", Report::UtenteSconosciuto, "non conosce l'utente \"lettore\""},
      {"1.3.6.1.6.3.15.1.1.4.0", Report::MotoreSconosciuto, "dopo la scoperta"},
      {"1.3.6.1.6.3.15.1.1.5.0", Report::DigestErrato,
       "frase e il protocollo di autenticazione (SHA-256)"},
      {"1.3.6.1.6.3.15.1.1.6.0", Report::DecifraturaFallita, "protocollo di cifratura (AES)"},
      {"1.3.6.1.6.3.12.1.5.0", Report::ContestoSconosciuto, "contesto"},
      {"1.3.6.1.6.3.11.2.1.3.0", Report::Altro, "report .1.3.6.1.6.3.11.2.1.3.0"},
  };
  for (const Caso& c : casi) {
    ber::Messaggio pdu;
    pdu.pdu = ber::PduReport;
    // The value is 1 in every case, so the kind can be told only from the OID.
    pdu.binding.push_back(
        ber::Binding{*ber::analizzaOid(c.oid), tipo_snmp::Contatore32, std::uint64_t{1}});
    EXPECT_EQ(tipoReport(pdu), c.tipo) << c.oid;
    // Given the expected kind rather than the result of `tipoReport`, so a wrong classification
    // does not also upset the check on the text.
    std::string testo = erroreReport(c.tipo, k, pdu).messaggio();
    EXPECT_NE(testo.find(c.testo), std::string::npos) << testo;
    EXPECT_EQ(testo.find("segretissima"), std::string::npos);
  }
}

// Timing of the pass-phrase expansion for scripts/bench-snmpv3.sh; skipped in ordinary runs.
TEST(BancoChiavi, DISABLED_TempoPerFrase) {
  for (auto a : {Autenticazione::MD5, Autenticazione::SHA, Autenticazione::SHA256,
                 Autenticazione::SHA384, Autenticazione::SHA512}) {
    // Keeps the fastest of five runs, the one least disturbed by other load. The starting value,
    // in milliseconds, is far above a real run, so the first one replaces it.
    double migliore = 1e9;
    for (int i = 0; i < 5; ++i) {
      auto inizio = std::chrono::steady_clock::now();
      // Calls the uncached function on purpose: through `chiaviLocali`, the runs after the first
      // would be cache hits and measure nothing.
      ASSERT_TRUE(chiaveDaFrase(hashDi(a), "maplesyrup"));
      migliore = std::min(migliore, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - inizio)
                                        .count());
    }
    // `nome` returns a string_view, which need not end in a zero byte, so it is copied into a
    // string for `%s`.
    std::printf("espansione %s %.2f ms\n", std::string(nome(a)).c_str(), migliore);
  }
}

}  // namespace
}  // namespace lettore::usm
