// Digests, HMAC and the block ciphers of SNMPv3's security model, from the platform's own
// cryptographic library: OpenSSL's libcrypto on POSIX (cifratura_posix.cpp), CNG's bcrypt on
// Windows (cifratura_windows.cpp). Nothing here is written by us but the glue: both sides pass the
// same known-answer tests.
#ifndef LETTORE_CIFRATURA_H_
#define LETTORE_CIFRATURA_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lettore/base/errore.h"

namespace lettore::cifratura {

using Byte = std::vector<std::uint8_t>;

enum class Hash { MD5, SHA1, SHA256, SHA384, SHA512 };

// The digest's full length in bytes (16, 20, 32, 48, 64).
std::size_t lunghezza(Hash h);

// The digest of `dati`.
Risultato<Byte> hash(Hash h, std::span<const std::uint8_t> dati);

// HMAC of `dati` with `chiave`, untruncated (the caller keeps as many bytes as its protocol wants).
Risultato<Byte> hmac(Hash h, std::span<const std::uint8_t> chiave,
                     std::span<const std::uint8_t> dati);

// DES-CBC takes an 8-byte key and IV and a length that is a multiple of 8 (no padding: the caller
// pads); the AES modes are CFB with a 128-bit feedback segment, any length, 16-byte IV, key of 16,
// 24 or 32 bytes.
enum class Cifrario { DesCbc, Aes128Cfb, Aes192Cfb, Aes256Cfb };

// Key length in bytes (8, 16, 24, 32).
std::size_t lunghezzaChiave(Cifrario c);

Risultato<Byte> cifra(Cifrario c, std::span<const std::uint8_t> chiave,
                      std::span<const std::uint8_t> iv, std::span<const std::uint8_t> dati);
Risultato<Byte> decifra(Cifrario c, std::span<const std::uint8_t> chiave,
                        std::span<const std::uint8_t> iv, std::span<const std::uint8_t> dati);

}  // namespace lettore::cifratura

#endif  // LETTORE_CIFRATURA_H_
