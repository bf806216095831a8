// Base64 (RFC 4648) with the standard alphabet, for keys, signatures and signed manifests that
// travel in JSON texts. The decoder is strict: one text for each byte string, so that nothing
// can be smuggled in the slack of the encoding.
#ifndef LETTORE_BASE64_H_
#define LETTORE_BASE64_H_

#include <optional>
#include <string>
#include <string_view>

namespace lettore {

// The standard alphabet with "=" padding to a multiple of 4 characters.
std::string codificaBase64(std::string_view dati);

// The bytes of `testo`, or nothing when it is not exactly what `codificaBase64` writes: a length
// that is a multiple of 4, only the standard alphabet, "=" only as the last one or two
// characters, the unused bits of the last character zero, no blanks or line breaks. `massimo`
// bounds the decoded length (checked before decoding anything).
std::optional<std::string> decodificaBase64(std::string_view testo,
                                            std::size_t massimo = std::string::npos);

}  // namespace lettore

#endif  // LETTORE_BASE64_H_
