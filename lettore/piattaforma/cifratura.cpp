// The platform-independent part of the cipher interface: sizes, names and the checks of the
// arguments, so that both libraries refuse the same inputs with the same words.
#include "lettore/piattaforma/cifratura.h"

#include <fmt/format.h>

#include <limits>

#include "lettore/piattaforma/cifratura_interna.h"

namespace lettore::cifratura {

using interna::kBloccoAes;
using interna::kBloccoDes;
using interna::nome;

namespace {

// Returns the first rule broken, so the order decides which message the caller sees.
Esito controlla(Cifrario c, std::span<const std::uint8_t> chiave, std::span<const std::uint8_t> iv,
                std::span<const std::uint8_t> dati) {
  // Must come first: an unknown cipher has key length 0, which an empty key would otherwise match.
  if (lunghezzaChiave(c) == 0) return fallimento("cifrario sconosciuto");
  // The IV is one cipher block long, whatever the key size: AES-256 takes a 32-byte key but a
  // 16-byte IV.
  const std::size_t lunghezzaIv = c == Cifrario::DesCbc ? kBloccoDes : kBloccoAes;
  if (chiave.size() != lunghezzaChiave(c))
    return fallimento(fmt::format("{}: chiave di {} byte, ne servono {}", nome(c), chiave.size(),
                                  lunghezzaChiave(c)));
  if (iv.size() != lunghezzaIv)
    return fallimento(fmt::format("{}: vettore di inizializzazione di {} byte, ne servono {}",
                                  nome(c), iv.size(), lunghezzaIv));
  // 13 bytes leave a remainder of 5 and are refused; 0 bytes pass. CFB takes any length, so AES
  // skips this check.
  if (c == Cifrario::DesCbc && dati.size() % kBloccoDes != 0)
    return fallimento(
        fmt::format("{}: dati di {} byte, non multiplo di {}", nome(c), dati.size(), kBloccoDes));
  // Both libraries take the length as a 32-bit count.
  if (dati.size() > std::numeric_limits<std::int32_t>::max())
    return fallimento(fmt::format("{}: dati troppo lunghi", nome(c)));
  return {};
}

// Both directions pass through here, because the platform's function reads key and IV through bare
// pointers and cannot notice a short one.
Risultato<Byte> esegui(bool cifrare, Cifrario c, std::span<const std::uint8_t> chiave,
                       std::span<const std::uint8_t> iv, std::span<const std::uint8_t> dati) {
  if (auto e = controlla(c, chiave, iv, dati); !e) return fallimento(e.error());
  return interna::esegui(cifrare, c, chiave, iv, dati);
}

}  // namespace

// Returns string literals, so the pointer stays valid and nobody frees it. The "?" is for values
// outside the enum.
const char* interna::nome(Cifrario c) {
  switch (c) {
    case Cifrario::DesCbc:
      return "DES-CBC";
    case Cifrario::Aes128Cfb:
      return "AES-128-CFB";
    case Cifrario::Aes192Cfb:
      return "AES-192-CFB";
    case Cifrario::Aes256Cfb:
      return "AES-256-CFB";
  }
  return "?";
}

// With no default case, compilers that check switches can warn when a new Hash is left out.
std::size_t lunghezza(Hash h) {
  switch (h) {
    case Hash::MD5:
      return 16;
    case Hash::SHA1:
      return 20;
    case Hash::SHA256:
      return 32;
    case Hash::SHA384:
      return 48;
    case Hash::SHA512:
      return 64;
  }
  return 0;
}

// The AES sizes are the bits in the name divided by 8: 192 / 8 = 24. The final 0 is what
// `controlla` takes to mean an unknown cipher, so no real one may return it.
std::size_t lunghezzaChiave(Cifrario c) {
  switch (c) {
    case Cifrario::DesCbc:
      return 8;
    case Cifrario::Aes128Cfb:
      return 16;
    case Cifrario::Aes192Cfb:
      return 24;
    case Cifrario::Aes256Cfb:
      return 32;
  }
  return 0;
}

Risultato<Byte> cifra(Cifrario c, std::span<const std::uint8_t> chiave,
                      std::span<const std::uint8_t> iv, std::span<const std::uint8_t> dati) {
  return esegui(true, c, chiave, iv, dati);
}

// A wrong key of the right length is not detected: there is no padding or tag to check, so the
// result is just different bytes.
Risultato<Byte> decifra(Cifrario c, std::span<const std::uint8_t> chiave,
                        std::span<const std::uint8_t> iv, std::span<const std::uint8_t> dati) {
  return esegui(false, c, chiave, iv, dati);
}

}  // namespace lettore::cifratura
