// libcrypto behind the signature check. The DER signature is first read by our own strict
// reader, then handed to libcrypto as it came: libcrypto refuses non-canonical DER itself, so
// both readers must agree before anything verifies.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "lettore/piattaforma/firma.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::firma {

namespace {

struct LiberaChiave {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using ChiaveEvp = std::unique_ptr<EVP_PKEY, LiberaChiave>;

ChiaveEvp chiaveDa(std::span<const std::uint8_t> spki) {
  auto punto = puntoDaSpki(spki);
  if (!punto || !puntoSullaCurva(*punto)) return nullptr;
  const unsigned char* p = spki.data();
  ChiaveEvp k(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  if (!k || p != spki.data() + spki.size()) return nullptr;
  // d2i_PUBKEY already refuses a point off the curve; the check says so explicitly.
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(k.get(), nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_public_check(ctx.get()) != 1) return nullptr;
  return k;
}

}  // namespace

Esito chiaveValida(std::span<const std::uint8_t> spki) {
  auto p = puntoDaSpki(spki);
  if (!p) return fallimento(p.error());
  if (!puntoSullaCurva(*p) || !chiaveDa(spki))
    return fallimento(Errore("il punto non appartiene alla curva P-256"));
  return {};
}

bool verifica(std::span<const std::uint8_t> spki, std::span<const std::uint8_t> dati,
              std::span<const std::uint8_t> firmaDer) {
  if (!firmaDaDer(firmaDer)) return false;
  ChiaveEvp k = chiaveDa(spki);
  if (!k) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, k.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), firmaDer.data(), firmaDer.size(), dati.data(), dati.size()) ==
         1;
}

Risultato<std::array<std::uint8_t, 32>> sha256File(const std::string& percorso) {
  int f;
  do {
    f = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  } while (f < 0 && errno == EINTR);
  if (f < 0)
    return fallimento(
        piattaforma::erroreSistema(percorso, std::error_code(errno, std::generic_category())));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  int errore = 0;
  std::array<char, 65536> blocco;
  while (ok) {
    const ssize_t n = ::read(f, blocco.data(), blocco.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      errore = errno;
      break;
    }
    if (n == 0) break;
    ok = EVP_DigestUpdate(ctx.get(), blocco.data(), static_cast<std::size_t>(n)) == 1;
  }
  ::close(f);
  if (errore != 0)
    return fallimento(
        piattaforma::erroreSistema(percorso, std::error_code(errore, std::generic_category())));
  std::array<std::uint8_t, 32> impronta{};
  unsigned int lunghezza = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), impronta.data(), &lunghezza) != 1 || lunghezza != 32)
    return fallimento(Errore("calcolo del digest non riuscito"));
  return impronta;
}

}  // namespace lettore::firma
