// ECDSA P-256 signatures with SHA-256, for the signed updates: the strict reading of a DER
// signature and of a public key (firma.cpp, the same code on both systems), and the check itself
// by the platform's library (libcrypto in firma_posix.cpp, CNG in firma_windows.cpp). Also the
// SHA-256 of a file read in pieces.
//
// Every input here comes from the network or from a configuration file: each reader consumes a
// byte view, never reads past its end, and refuses anything but the one canonical encoding.
// All functions may be called from any thread.
#ifndef LETTORE_FIRMA_H_
#define LETTORE_FIRMA_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "lettore/base/errore.h"

namespace lettore::firma {

// r and s, 32 bytes each, big-endian: the form CNG verifies.
using FirmaGrezza = std::array<std::uint8_t, 64>;
// The point's X and Y, 32 bytes each, big-endian.
using PuntoPubblico = std::array<std::uint8_t, 64>;

// A DER ECDSA-Sig-Value (SEQUENCE of two INTEGERs) as r‖s. Refused, with the offset and what is
// wrong: a long-form or indefinite length, a length past the end, an integer that is negative,
// zero, not minimal (a leading zero byte not needed for the sign) or wider than 32 bytes, any
// byte after the sequence.
Risultato<FirmaGrezza> firmaDaDer(std::span<const std::uint8_t> der);

// A DER SubjectPublicKeyInfo of an ECDSA P-256 key with the curve named and the point
// uncompressed: exactly 91 bytes of one fixed layout. Anything else is refused. Does not check
// that the point lies on the curve (`chiaveValida` does).
Risultato<PuntoPubblico> puntoDaSpki(std::span<const std::uint8_t> spki);

// True when the point lies on the curve P-256 (y² = x³ − 3x + b mod p, with x and y below p).
// Our own check beside the library's: Wine's CNG imports points off the curve.
bool puntoSullaCurva(const PuntoPubblico& punto);

// `puntoDaSpki`, `puntoSullaCurva`, and the platform's library accepts the point as a P-256 public
// key.
Esito chiaveValida(std::span<const std::uint8_t> spki);

// True exactly when `firmaDer` passes `firmaDaDer` and is a valid ECDSA P-256 signature with
// SHA-256 over `dati` under the public key `spki`. Any failure (a malformed key or signature, a
// library error) is false.
bool verifica(std::span<const std::uint8_t> spki, std::span<const std::uint8_t> dati,
              std::span<const std::uint8_t> firmaDer);

// The SHA-256 of the file's content, read 64 KiB at a time. Errors: the file cannot be opened
// or read ("<percorso>: reason"), or the library fails.
Risultato<std::array<std::uint8_t, 32>> sha256File(const std::string& percorso);

}  // namespace lettore::firma

#endif  // LETTORE_FIRMA_H_
