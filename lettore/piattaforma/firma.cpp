#include "lettore/piattaforma/firma.h"

#include <fmt/format.h>

#include <algorithm>

namespace lettore::firma {

namespace {

// The header of every P-256 key with a named curve and an uncompressed point:
// SEQUENCE(89) { SEQUENCE(19) { OID id-ecPublicKey, OID prime256v1 }, BIT STRING(66) 00 04 }.
constexpr std::array<std::uint8_t, 27> kTestaSpki = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

Errore derNonValido(std::size_t posizione, std::string_view motivo) {
  return Errore(fmt::format("firma DER non valida alla posizione {}: {}", posizione, motivo));
}

// One short-form length at `*pos`; long forms are never needed for a 72-byte signature, and
// refusing them leaves a single encoding for each value.
Risultato<std::size_t> lunghezzaDer(std::span<const std::uint8_t> der, std::size_t& pos) {
  if (pos >= der.size()) return fallimento(derNonValido(pos, "lunghezza mancante"));
  const std::uint8_t l = der[pos];
  if (l & 0x80) return fallimento(derNonValido(pos, "lunghezza in forma lunga"));
  ++pos;
  if (l > der.size() - pos) return fallimento(derNonValido(pos, "lunghezza oltre la fine"));
  return static_cast<std::size_t>(l);
}

// One INTEGER at `*pos`, written right-aligned into 32 bytes of `uscita`.
Esito interoDer(std::span<const std::uint8_t> der, std::size_t& pos, std::uint8_t* uscita) {
  const std::size_t inizio = pos;
  if (pos >= der.size() || der[pos] != 0x02)
    return fallimento(derNonValido(pos, "atteso un INTEGER"));
  ++pos;
  auto n = lunghezzaDer(der, pos);
  if (!n) return fallimento(n.error());
  if (*n == 0) return fallimento(derNonValido(inizio, "intero vuoto"));
  std::span<const std::uint8_t> v = der.subspan(pos, *n);
  if (v[0] & 0x80) return fallimento(derNonValido(inizio, "intero negativo"));
  if (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80))
    return fallimento(derNonValido(inizio, "intero non minimo"));
  if (v[0] == 0) v = v.subspan(1);
  if (v.size() > 32) return fallimento(derNonValido(inizio, "intero oltre 32 byte"));
  if (std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 0; }))
    return fallimento(derNonValido(inizio, "intero nullo"));
  std::fill(uscita, uscita + 32, 0);
  std::copy(v.begin(), v.end(), uscita + (32 - v.size()));
  pos += *n;
  return {};
}

// Numbers below 2^256 as eight 32-bit limbs, least significant first: enough for a check that
// runs once per key, done by plain shifts and additions (no speed is needed, only exactness).
using Numero = std::array<std::uint32_t, 8>;

constexpr Numero kPrimo = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000,
                           0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF};
constexpr Numero kB = {0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0,
                       0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8};

Numero daByte(const std::uint8_t* b) {
  Numero n{};
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 4; ++j) n[7 - i] = n[7 - i] << 8 | b[4 * i + j];
  return n;
}

bool minore(const Numero& a, const Numero& b) {
  for (std::size_t i = 8; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// a + b mod p, for a and b below p.
Numero somma(const Numero& a, const Numero& b) {
  Numero r{};
  std::uint64_t riporto = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    riporto += static_cast<std::uint64_t>(a[i]) + b[i];
    r[i] = static_cast<std::uint32_t>(riporto);
    riporto >>= 32;
  }
  if (riporto != 0 || !minore(r, kPrimo)) {
    std::int64_t prestito = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      prestito += static_cast<std::int64_t>(r[i]) - kPrimo[i];
      r[i] = static_cast<std::uint32_t>(prestito);
      prestito >>= 32;
    }
  }
  return r;
}

// a · b mod p by doubling and adding, from the top bit of b.
Numero prodotto(const Numero& a, const Numero& b) {
  Numero r{};
  for (std::size_t i = 256; i-- > 0;) {
    r = somma(r, r);
    if ((b[i / 32] >> (i % 32)) & 1) r = somma(r, a);
  }
  return r;
}

}  // namespace

bool puntoSullaCurva(const PuntoPubblico& punto) {
  const Numero x = daByte(punto.data()), y = daByte(punto.data() + 32);
  if (!minore(x, kPrimo) || !minore(y, kPrimo)) return false;
  const Numero tre = somma(somma(x, x), x);
  Numero menoTre = tre;  // p − 3x, or 0
  {
    std::int64_t prestito = 0;
    bool zero = true;
    for (std::uint32_t l : tre) zero = zero && l == 0;
    for (std::size_t i = 0; i < 8 && !zero; ++i) {
      prestito += static_cast<std::int64_t>(kPrimo[i]) - tre[i];
      menoTre[i] = static_cast<std::uint32_t>(prestito);
      prestito >>= 32;
    }
  }
  const Numero destra = somma(somma(prodotto(prodotto(x, x), x), menoTre), kB);
  return prodotto(y, y) == destra;
}

Risultato<FirmaGrezza> firmaDaDer(std::span<const std::uint8_t> der) {
  std::size_t pos = 0;
  if (der.empty() || der[0] != 0x30) return fallimento(derNonValido(0, "attesa una SEQUENCE"));
  pos = 1;
  auto n = lunghezzaDer(der, pos);
  if (!n) return fallimento(n.error());
  if (pos + *n != der.size()) return fallimento(derNonValido(pos + *n, "byte dopo la firma"));
  FirmaGrezza rs{};
  if (auto r = interoDer(der, pos, rs.data()); !r) return fallimento(r.error());
  if (auto s = interoDer(der, pos, rs.data() + 32); !s) return fallimento(s.error());
  if (pos != der.size()) return fallimento(derNonValido(pos, "byte dopo il secondo intero"));
  return rs;
}

Risultato<PuntoPubblico> puntoDaSpki(std::span<const std::uint8_t> spki) {
  if (spki.size() != kTestaSpki.size() + 64 ||
      !std::equal(kTestaSpki.begin(), kTestaSpki.end(), spki.begin()))
    return fallimento(Errore("non è una chiave pubblica ECDSA P-256 con punto non compresso"));
  PuntoPubblico p{};
  std::copy(spki.begin() + kTestaSpki.size(), spki.end(), p.begin());
  return p;
}

}  // namespace lettore::firma
