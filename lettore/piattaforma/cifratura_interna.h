// What the two platform files of the cipher interface share with its portable part.
#ifndef LETTORE_CIFRATURA_INTERNA_H_
#define LETTORE_CIFRATURA_INTERNA_H_

#include <cstddef>

#include "lettore/piattaforma/cifratura.h"

namespace lettore::cifratura::interna {

inline constexpr std::size_t kBloccoAes = 16;
inline constexpr std::size_t kBloccoDes = 8;

// "DES-CBC", "AES-128-CFB"..., for messages.
const char* nome(Cifrario c);

// The platform's cipher, with key, IV and data lengths already checked by `cifra` / `decifra`.
Risultato<Byte> esegui(bool cifrare, Cifrario c, std::span<const std::uint8_t> chiave,
                       std::span<const std::uint8_t> iv, std::span<const std::uint8_t> dati);

}  // namespace lettore::cifratura::interna

#endif  // LETTORE_CIFRATURA_INTERNA_H_
