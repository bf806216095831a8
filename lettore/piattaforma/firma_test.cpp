// The strict readers of DER signatures and P-256 keys, and the platform's verification on both
// systems against signatures made by openssl.
#include "lettore/piattaforma/firma.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lettore/base/base64.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/firme.h"

namespace lettore::firma {
namespace {

std::vector<std::uint8_t> byte(std::initializer_list<int> v) {
  std::vector<std::uint8_t> r;
  for (int b : v) r.push_back(static_cast<std::uint8_t>(b));
  return r;
}

std::span<const std::uint8_t> vista(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(FirmaDer, SoloLaCodificaCanonica) {
  struct Caso {
    const char* nome;
    std::vector<std::uint8_t> der;
    const char* errore;  // nullptr: accepted
  };
  const std::vector<Caso> casi = {
      {"minima", byte({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}), nullptr},
      {"zero per il segno", byte({0x30, 0x07, 0x02, 0x02, 0x00, 0x80, 0x02, 0x01, 0x02}), nullptr},
      {"lunghezza lunga", byte({0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}),
       "firma DER non valida alla posizione 1: lunghezza in forma lunga"},
      {"intero non minimo", byte({0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x02}),
       "firma DER non valida alla posizione 2: intero non minimo"},
      {"intero negativo", byte({0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x02}),
       "firma DER non valida alla posizione 2: intero negativo"},
      {"intero nullo", byte({0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x02}),
       "firma DER non valida alla posizione 2: intero nullo"},
      {"intero vuoto", byte({0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x02}),
       "firma DER non valida alla posizione 2: intero vuoto"},
      {"byte dopo", byte({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x00}),
       "firma DER non valida alla posizione 8: byte dopo la firma"},
      {"byte dentro dopo s", byte({0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x00}),
       "firma DER non valida alla posizione 8: byte dopo il secondo intero"},
      {"troncata", byte({0x30, 0x06, 0x02, 0x01, 0x01, 0x02}),
       "firma DER non valida alla posizione 2: lunghezza oltre la fine"},
      {"lunghezza di r oltre", byte({0x30, 0x06, 0x02, 0x09, 0x01, 0x02, 0x01, 0x02}),
       "firma DER non valida alla posizione 4: lunghezza oltre la fine"},
      {"non una sequenza", byte({0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}),
       "firma DER non valida alla posizione 0: attesa una SEQUENCE"},
      {"vuota", {}, "firma DER non valida alla posizione 0: attesa una SEQUENCE"},
      {"un solo intero", byte({0x30, 0x03, 0x02, 0x01, 0x01}),
       "firma DER non valida alla posizione 5: atteso un INTEGER"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = firmaDaDer(c.der);
    if (c.errore == nullptr) {
      ASSERT_TRUE(r.has_value()) << r.error().messaggio();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().messaggio(), c.errore);
    }
  }
  auto r = firmaDaDer(byte({0x30, 0x07, 0x02, 0x02, 0x00, 0x80, 0x02, 0x01, 0x02}));
  EXPECT_EQ((*r)[31], 0x80);
  EXPECT_EQ((*r)[30], 0x00);
  EXPECT_EQ((*r)[63], 0x02);
  // 33 bytes with a leading zero fit; 33 significant bytes do not.
  std::vector<std::uint8_t> largo = {0x30, 0x26, 0x02, 0x21, 0x01};
  largo.insert(largo.end(), 32, 0x01);
  largo.insert(largo.end(), {0x02, 0x01, 0x02});
  EXPECT_EQ(firmaDaDer(largo).error().messaggio(),
            "firma DER non valida alla posizione 2: intero oltre 32 byte");
}

PuntoPubblico daEsadecimale(std::string_view h) {
  PuntoPubblico p{};
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>(std::stoi(std::string(h.substr(2 * i, 2)), nullptr, 16));
  return p;
}

// Our own curve check, which must hold where the library does not check (Wine's CNG).
TEST(PuntoP256, IlGeneratoreStaSullaCurvaIPuntiVicinoNo) {
  const std::string g =
      "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
      "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";
  EXPECT_TRUE(puntoSullaCurva(daEsadecimale(g)));
  std::string y1 = g;
  y1.back() = '6';
  EXPECT_FALSE(puntoSullaCurva(daEsadecimale(y1)));
  // x = p and the generator's y: a coordinate not below p is refused before any arithmetic.
  EXPECT_FALSE(puntoSullaCurva(daEsadecimale(
      "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF" + g.substr(64))));
  EXPECT_FALSE(puntoSullaCurva(PuntoPubblico{}));
}

class FirmaOpenssl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!prova::opensslPresente()) GTEST_SKIP() << "serve openssl";
    ASSERT_TRUE(prova::nuovaChiave(cartella_.percorso().string(), "k"));
    auto pub = prova::chiavePubblica(cartella_.percorso().string(), "k");
    ASSERT_TRUE(pub.has_value());
    spki_ = decodificaBase64(*pub).value_or("");
    ASSERT_EQ(spki_.size(), 91u);
  }
  prova::CartellaTemporanea cartella_;
  std::string spki_;
};

TEST_F(FirmaOpenssl, VerificaLeFirmeDiOpensslERifiutaLeAltre) {
  EXPECT_TRUE(chiaveValida(vista(spki_)).has_value());
  // Several signatures: r and s with and without their high bit, so both DER lengths occur.
  for (int i = 0; i < 8; ++i) {
    const std::string dati = "manifesto " + std::to_string(i);
    auto der = prova::firma(cartella_.percorso().string(), "k", dati);
    ASSERT_TRUE(der.has_value());
    SCOPED_TRACE(der->size());
    EXPECT_TRUE(verifica(vista(spki_), vista(dati), vista(*der)));
    EXPECT_FALSE(verifica(vista(spki_), vista(dati + "x"), vista(*der)));
    EXPECT_FALSE(verifica(vista(spki_), vista(dati), vista(*der + std::string(1, '\0'))));
    std::string girata = *der;
    girata.back() = static_cast<char>(girata.back() ^ 1);
    EXPECT_FALSE(verifica(vista(spki_), vista(dati), vista(girata)));
  }
  // A point moved off the curve, and a compressed or truncated key.
  std::string fuori = spki_;
  fuori.back() = static_cast<char>(fuori.back() ^ 1);
  EXPECT_EQ(chiaveValida(vista(fuori)).error().messaggio(),
            "il punto non appartiene alla curva P-256");
  EXPECT_FALSE(chiaveValida(vista(spki_.substr(0, 90))).has_value());
  std::string compressa = spki_;
  compressa[26] = 0x02;
  EXPECT_EQ(chiaveValida(vista(compressa)).error().messaggio(),
            "non è una chiave pubblica ECDSA P-256 con punto non compresso");
}

TEST(Base64Rigoroso, UnSoloTestoPerOgniSequenza) {
  EXPECT_EQ(decodificaBase64("TWFu").value_or("?"), "Man");
  EXPECT_EQ(decodificaBase64("TWE=").value_or("?"), "Ma");
  EXPECT_EQ(decodificaBase64("TQ==").value_or("?"), "M");
  EXPECT_EQ(decodificaBase64("").value_or("?"), "");
  for (const char* t : {"TWF", "TWE", "TQ=", "TR==", "TWF=", "T===", "====", "TW E", "TWFu\n",
                        "TQ==TWFu", "TW-u", "TW_u", "=TWF"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(decodificaBase64(t).has_value());
  }
  EXPECT_FALSE(decodificaBase64("TWFu", 2).has_value());
  for (std::size_t n = 0; n < 8; ++n) {
    const std::string dati(n, static_cast<char>(0xA5 + n));
    EXPECT_EQ(decodificaBase64(codificaBase64(dati)).value_or("?"), dati);
  }
}

}  // namespace
}  // namespace lettore::firma
