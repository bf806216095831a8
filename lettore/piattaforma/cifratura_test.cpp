// Known answers for the platform's digests, HMAC and ciphers. The same file runs against OpenSSL on
// Linux and against CNG in the Windows build under Wine: a platform whose library computes
// something else (CFB with 8-bit feedback instead of 128, say) fails here, not in front of an
// agent.
#include "lettore/piattaforma/cifratura.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lettore::cifratura {
namespace {

Byte esa(std::string_view testo) {
  Byte b;
  auto cifra = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < testo.size(); i += 2)
    b.push_back(static_cast<std::uint8_t>(cifra(testo[i]) << 4 | cifra(testo[i + 1])));
  return b;
}

Byte byte(std::string_view testo) { return Byte(testo.begin(), testo.end()); }

std::string esadecimale(const Byte& b) {
  static const char kCifre[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t c : b) {
    s += kCifre[c >> 4];
    s += kCifre[c & 15];
  }
  return s;
}

Byte testa(const Byte& b, std::size_t n) { return Byte(b.begin(), b.begin() + n); }

// FIPS 180 and RFC 1321 examples, and the million "a" that stands for the 1 MB of the key
// expansion.
TEST(Cifratura, Digest) {
  struct Caso {
    const char* nome;
    Hash h;
    std::string dati;
    const char* atteso;
  };
  const std::string milione(1000000, 'a');
  const std::string dueBlocchi = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const Caso casi[] = {
      {"MD5 vuoto", Hash::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5 abc", Hash::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5 un milione di a", Hash::MD5, milione, "7707d6ae4e027c70eea2a935c2296f21"},
      {"SHA-1 vuoto", Hash::SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SHA-1 abc", Hash::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-1 due blocchi", Hash::SHA1, dueBlocchi, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA-1 un milione di a", Hash::SHA1, milione, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"SHA-256 vuoto", Hash::SHA256, "",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA-256 abc", Hash::SHA256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-256 due blocchi", Hash::SHA256, dueBlocchi,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-256 un milione di a", Hash::SHA256, milione,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"SHA-384 vuoto", Hash::SHA384, "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
       "274edebfe76f65fbd51ad2f14898b95b"},
      {"SHA-384 abc", Hash::SHA384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-384 un milione di a", Hash::SHA384, milione,
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b"
       "07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {"SHA-512 vuoto", Hash::SHA512, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"SHA-512 abc", Hash::SHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"SHA-512 un milione di a", Hash::SHA512, milione,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = hash(c.h, byte(c.dati));
    ASSERT_TRUE(r) << r.error().messaggio();
    EXPECT_EQ(esadecimale(*r), c.atteso);
    EXPECT_EQ(r->size(), lunghezza(c.h));
  }
}

// RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-2) test cases 1, 2 and the key longer than the hash's
// block, which HMAC must hash first.
TEST(Cifratura, Hmac) {
  struct Caso {
    const char* nome;
    Hash h;
    Byte chiave;
    std::string dati;
    const char* atteso;
  };
  const std::string hiThere = "Hi There";
  const std::string jefe = "what do ya want for nothing?";
  const std::string lunga = "Test Using Larger Than Block-Size Key - Hash Key First";
  const Caso casi[] = {
      {"MD5 caso 1", Hash::MD5, Byte(16, 0x0b), hiThere, "9294727a3638bb1c13f48ef8158bfc9d"},
      {"MD5 caso 2", Hash::MD5, byte("Jefe"), jefe, "750c783e6ab0b503eaa86e310a5db738"},
      {"MD5 chiave lunga", Hash::MD5, Byte(80, 0xaa), lunga, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"SHA-1 caso 1", Hash::SHA1, Byte(20, 0x0b), hiThere,
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"SHA-1 caso 2", Hash::SHA1, byte("Jefe"), jefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"SHA-1 chiave lunga", Hash::SHA1, Byte(80, 0xaa), lunga,
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"SHA-256 caso 1", Hash::SHA256, Byte(20, 0x0b), hiThere,
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"SHA-256 caso 2", Hash::SHA256, byte("Jefe"), jefe,
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"SHA-256 chiave lunga", Hash::SHA256, Byte(131, 0xaa), lunga,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"SHA-384 caso 1", Hash::SHA384, Byte(20, 0x0b), hiThere,
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59c"
       "faea9ea9076ede7f4af152e8b2fa9cb6"},
      {"SHA-384 caso 2", Hash::SHA384, byte("Jefe"), jefe,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
       "8e2240ca5e69e2c78b3239ecfab21649"},
      {"SHA-384 chiave lunga", Hash::SHA384, Byte(131, 0xaa), lunga,
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c6"
       "0c2ef6ab4030fe8296248df163f44952"},
      {"SHA-512 caso 1", Hash::SHA512, Byte(20, 0x0b), hiThere,
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {"SHA-512 caso 2", Hash::SHA512, byte("Jefe"), jefe,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {"SHA-512 chiave lunga", Hash::SHA512, Byte(131, 0xaa), lunga,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = hmac(c.h, c.chiave, byte(c.dati));
    ASSERT_TRUE(r) << r.error().messaggio();
    EXPECT_EQ(esadecimale(*r), c.atteso);
  }
}

// One vector per row; every prefix length listed is checked both ways against the same vector.
// Both modes give the ciphertext of a prefix as the prefix of the ciphertext (CBC at whole blocks,
// CFB at any byte), so a short or ragged message needs no vector of its own, and an implementation
// that pads, drops a partial block, or uses another feedback width shows up at once.
struct Vettore {
  const char* nome;
  Cifrario c;
  const char* chiave;
  const char* iv;
  const char* chiaro;
  const char* cifrato;
  std::vector<std::size_t> lunghezze;
};

// SP 800-38A's four blocks for F.3.13-F.3.18.
constexpr const char* kChiaroNist =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
constexpr const char* kIvNist = "000102030405060708090a0b0c0d0e0f";
const std::vector<std::size_t> kLunghezzeCfb = {0, 1, 15, 16, 17, 31, 33, 48, 63, 64};

const Vettore kVettori[] = {
    {"AES-128-CFB, SP 800-38A F.3.13/F.3.14", Cifrario::Aes128Cfb,
     "2b7e151628aed2a6abf7158809cf4f3c", kIvNist, kChiaroNist,
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6",
     kLunghezzeCfb},
    {"AES-192-CFB, SP 800-38A F.3.15/F.3.16", Cifrario::Aes192Cfb,
     "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", kIvNist, kChiaroNist,
     "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff",
     kLunghezzeCfb},
    {"AES-256-CFB, SP 800-38A F.3.17/F.3.18", Cifrario::Aes256Cfb,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", kIvNist, kChiaroNist,
     "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471",
     kLunghezzeCfb},
    // "Now is the time for all ".
    {"DES-CBC, FIPS 81",
     Cifrario::DesCbc,
     "0123456789abcdef",
     "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20",
     "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6",
     {0, 8, 16, 24}},
    // The same key with every parity bit flipped: DES ignores them, and SNMP's keys are digest
    // bytes that were never parity-adjusted, so a library that checks parity would refuse them.
    {"DES-CBC, bit di parità ignorati",
     Cifrario::DesCbc,
     "0022446688aaccee",
     "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20",
     "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6",
     {24}},
    {"DES-CBC, un blocco con IV nullo",
     Cifrario::DesCbc,
     "133457799bbcdff1",
     "0000000000000000",
     "0123456789abcdef",
     "85e813540f0ab405",
     {8}},
};

TEST(Cifratura, VettoriNoti) {
  for (const Vettore& v : kVettori) {
    SCOPED_TRACE(v.nome);
    Byte chiave = esa(v.chiave), iv = esa(v.iv), chiaro = esa(v.chiaro), cifrato = esa(v.cifrato);
    for (std::size_t n : v.lunghezze) {
      SCOPED_TRACE("lunghezza " + std::to_string(n));
      auto c = cifra(v.c, chiave, iv, testa(chiaro, n));
      ASSERT_TRUE(c) << c.error().messaggio();
      EXPECT_EQ(esadecimale(*c), esadecimale(testa(cifrato, n)));
      auto d = decifra(v.c, chiave, iv, testa(cifrato, n));
      ASSERT_TRUE(d) << d.error().messaggio();
      EXPECT_EQ(esadecimale(*d), esadecimale(testa(chiaro, n)));
    }
  }
}

// A message of SNMP's size, beyond the vectors' four blocks: there and back, and the same answer
// on a second call (no IV or feedback state may survive from one call to the next).
TEST(Cifratura, AndataERitorno) {
  const Cifrario cifrari[] = {Cifrario::DesCbc, Cifrario::Aes128Cfb, Cifrario::Aes192Cfb,
                              Cifrario::Aes256Cfb};
  for (Cifrario c : cifrari) {
    Byte chiave(lunghezzaChiave(c));
    for (std::size_t i = 0; i < chiave.size(); ++i)
      chiave[i] = static_cast<std::uint8_t>(7 * i + 1);
    Byte iv(c == Cifrario::DesCbc ? 8 : 16, 0x5a);
    for (std::size_t n : {std::size_t{1496}, std::size_t{1499}}) {
      if (c == Cifrario::DesCbc && n % 8 != 0) continue;
      SCOPED_TRACE(std::to_string(static_cast<int>(c)) + ", " + std::to_string(n) + " byte");
      Byte chiaro(n);
      for (std::size_t i = 0; i < n; ++i) chiaro[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
      auto c1 = cifra(c, chiave, iv, chiaro);
      auto c2 = cifra(c, chiave, iv, chiaro);
      ASSERT_TRUE(c1 && c2);
      EXPECT_EQ(*c1, *c2);
      EXPECT_NE(*c1, chiaro);
      auto d = decifra(c, chiave, iv, *c1);
      ASSERT_TRUE(d) << d.error().messaggio();
      EXPECT_EQ(*d, chiaro);
    }
  }
}

TEST(Cifratura, LunghezzeErrateRifiutate) {
  struct Caso {
    const char* nome;
    Cifrario c;
    std::size_t chiave, iv, dati;
  };
  const Caso casi[] = {
      {"DES chiave vuota", Cifrario::DesCbc, 0, 8, 16},
      {"DES chiave di 7 byte", Cifrario::DesCbc, 7, 8, 16},
      {"DES chiave di 16 byte", Cifrario::DesCbc, 16, 8, 16},
      {"DES chiave di 24 byte (3DES)", Cifrario::DesCbc, 24, 8, 16},
      {"DES IV di 7 byte", Cifrario::DesCbc, 8, 7, 16},
      {"DES IV di 16 byte", Cifrario::DesCbc, 8, 16, 16},
      {"DES dati non multipli di 8", Cifrario::DesCbc, 8, 8, 13},
      {"AES-128 chiave di 15 byte", Cifrario::Aes128Cfb, 15, 16, 20},
      {"AES-128 chiave di 24 byte", Cifrario::Aes128Cfb, 24, 16, 20},
      {"AES-192 chiave di 16 byte", Cifrario::Aes192Cfb, 16, 16, 20},
      {"AES-256 chiave di 24 byte", Cifrario::Aes256Cfb, 24, 16, 20},
      {"AES-256 chiave di 33 byte", Cifrario::Aes256Cfb, 33, 16, 20},
      {"AES IV vuoto", Cifrario::Aes128Cfb, 16, 0, 20},
      {"AES IV di 8 byte", Cifrario::Aes128Cfb, 16, 8, 20},
      {"AES IV di 17 byte", Cifrario::Aes256Cfb, 32, 17, 20},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    Byte chiave(c.chiave, 1), iv(c.iv, 2), dati(c.dati, 3);
    auto a = cifra(c.c, chiave, iv, dati);
    ASSERT_FALSE(a);
    EXPECT_FALSE(a.error().messaggio().empty());
    auto b = decifra(c.c, chiave, iv, dati);
    ASSERT_FALSE(b);
    EXPECT_FALSE(b.error().messaggio().empty());
  }
}

// The scan reads many printers at once; the library's handles and contexts are shared or per call,
// never per thread by accident. Every thread must get the known answers.
TEST(Cifratura, ThreadInParallelo) {
  const Byte chiave = esa("2b7e151628aed2a6abf7158809cf4f3c");
  const Byte iv = esa(kIvNist), chiaro = esa(kChiaroNist);
  const std::string attesoAes = kVettori[0].cifrato;
  const std::string attesoHmac = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
  const Byte chiaveHmac = byte("Jefe"), datiHmac = byte("what do ya want for nothing?");
  std::vector<int> errori(8, 0);
  std::vector<std::thread> thread;
  for (std::size_t t = 0; t < errori.size(); ++t) {
    thread.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        auto c = cifra(Cifrario::Aes128Cfb, chiave, iv, chiaro);
        auto d = c ? decifra(Cifrario::Aes128Cfb, chiave, iv, *c) : c;
        auto h = hmac(Hash::SHA256, chiaveHmac, datiHmac);
        if (!c || esadecimale(*c) != attesoAes || !d || *d != chiaro || !h ||
            esadecimale(*h) != attesoHmac)
          ++errori[t];
      }
    });
  }
  for (auto& t : thread) t.join();
  for (std::size_t t = 0; t < errori.size(); ++t) EXPECT_EQ(errori[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace lettore::cifratura
