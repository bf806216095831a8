#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include "lettore/piattaforma/cifratura.h"
#include "lettore/piattaforma/cifratura_interna.h"

namespace lettore::cifratura {
namespace {

const EVP_MD* digest(Hash h) {
  switch (h) {
    case Hash::MD5:
      return EVP_md5();
    case Hash::SHA1:
      return EVP_sha1();
    case Hash::SHA256:
      return EVP_sha256();
    case Hash::SHA384:
      return EVP_sha384();
    case Hash::SHA512:
      return EVP_sha512();
  }
  return nullptr;
}

// OpenSSL 3 moved single DES into the "legacy" provider, which is not loaded by default; loading a
// provider by hand also stops the default one from loading by itself, so both are loaded, once per
// process. Without the legacy provider (a library built without it) DES is an error, AES still
// works.
const EVP_CIPHER* desCbc() {
  static const EVP_CIPHER* des = [] {
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    return static_cast<const EVP_CIPHER*>(EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr));
  }();
  return des;
}

const EVP_CIPHER* algoritmo(Cifrario c) {
  switch (c) {
    case Cifrario::DesCbc:
      return desCbc();
    case Cifrario::Aes128Cfb:
      return EVP_aes_128_cfb128();
    case Cifrario::Aes192Cfb:
      return EVP_aes_192_cfb128();
    case Cifrario::Aes256Cfb:
      return EVP_aes_256_cfb128();
  }
  return nullptr;
}

}  // namespace

Risultato<Byte> interna::esegui(bool cifrare, Cifrario c, std::span<const std::uint8_t> chiave,
                                std::span<const std::uint8_t> iv,
                                std::span<const std::uint8_t> dati) {
  const EVP_CIPHER* alg = algoritmo(c);
  if (alg == nullptr)
    return fallimento(Errore("cifrario DES non disponibile nella libreria crittografica"));
  const std::size_t blocco = c == Cifrario::DesCbc ? interna::kBloccoDes : interna::kBloccoAes;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return fallimento(Errore("memoria insufficiente per la cifratura"));
  Byte out(dati.size() + blocco);
  int n1 = 0;
  int n2 = 0;
  bool ok =
      EVP_CipherInit_ex(ctx, alg, nullptr, chiave.data(), iv.data(), cifrare ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &n1, dati.data(), static_cast<int>(dati.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok)
    return fallimento(Errore(cifrare ? "cifratura non riuscita" : "decifratura non riuscita"));
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

Risultato<Byte> hash(Hash h, std::span<const std::uint8_t> dati) {
  Byte out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  if (EVP_Digest(dati.data(), dati.size(), out.data(), &n, digest(h), nullptr) != 1)
    return fallimento(Errore("calcolo del digest non riuscito"));
  out.resize(n);
  return out;
}

Risultato<Byte> hmac(Hash h, std::span<const std::uint8_t> chiave,
                     std::span<const std::uint8_t> dati) {
  Byte out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  // An empty key still needs a valid pointer.
  static const std::uint8_t vuota = 0;
  if (HMAC(digest(h), chiave.empty() ? &vuota : chiave.data(), static_cast<int>(chiave.size()),
           dati.data(), dati.size(), out.data(), &n) == nullptr)
    return fallimento(Errore("calcolo dell'HMAC non riuscito"));
  out.resize(n);
  return out;
}

}  // namespace lettore::cifratura
