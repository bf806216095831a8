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

}  // namespace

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
