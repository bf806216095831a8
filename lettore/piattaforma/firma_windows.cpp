// CNG behind the signature check. CNG verifies r‖s, not DER: the signature goes through the
// strict reader of firma.cpp first, which refuses every encoding but the canonical one, so the
// same bytes are accepted here as by libcrypto on Linux.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <bcrypt.h>
#include <ntstatus.h>

#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "lettore/piattaforma/cifratura.h"
#include "lettore/piattaforma/firma.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/piattaforma_interna.h"

namespace lettore::firma {

namespace {

struct Algoritmo {
  BCRYPT_ALG_HANDLE h = nullptr;
  explicit Algoritmo(const wchar_t* nome) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, nome, nullptr, 0))) h = nullptr;
  }
  ~Algoritmo() {
    if (h) BCryptCloseAlgorithmProvider(h, 0);
  }
  Algoritmo(const Algoritmo&) = delete;
  Algoritmo& operator=(const Algoritmo&) = delete;
};

struct ChiaveCng {
  BCRYPT_KEY_HANDLE h = nullptr;
  ~ChiaveCng() {
    if (h) BCryptDestroyKey(h);
  }
};

// Imports the point as a CNG public key into `chiave`; false when CNG refuses it.
bool importa(const Algoritmo& a, const PuntoPubblico& punto, ChiaveCng& chiave) {
  if (!a.h || !puntoSullaCurva(punto)) return false;
  std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + punto.size());
  BCRYPT_ECCKEY_BLOB testa{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &testa, sizeof testa);
  std::memcpy(blob.data() + sizeof testa, punto.data(), punto.size());
  return BCRYPT_SUCCESS(BCryptImportKeyPair(a.h, nullptr, BCRYPT_ECCPUBLIC_BLOB, &chiave.h,
                                            blob.data(), static_cast<ULONG>(blob.size()), 0));
}

}  // namespace

Esito chiaveValida(std::span<const std::uint8_t> spki) {
  auto punto = puntoDaSpki(spki);
  if (!punto) return fallimento(punto.error());
  Algoritmo a(BCRYPT_ECDSA_P256_ALGORITHM);
  ChiaveCng k;
  if (!importa(a, *punto, k)) return fallimento(Errore("il punto non appartiene alla curva P-256"));
  return {};
}

bool verifica(std::span<const std::uint8_t> spki, std::span<const std::uint8_t> dati,
              std::span<const std::uint8_t> firmaDer) {
  auto rs = firmaDaDer(firmaDer);
  if (!rs) return false;
  auto punto = puntoDaSpki(spki);
  if (!punto) return false;
  auto digest = cifratura::hash(cifratura::Hash::SHA256, dati);
  if (!digest) return false;
  Algoritmo a(BCRYPT_ECDSA_P256_ALGORITHM);
  ChiaveCng k;
  if (!importa(a, *punto, k)) return false;
  return BCryptVerifySignature(k.h, nullptr, digest->data(), static_cast<ULONG>(digest->size()),
                               rs->data(), static_cast<ULONG>(rs->size()), 0) == STATUS_SUCCESS;
}

Risultato<std::array<std::uint8_t, 32>> sha256File(const std::string& percorso) {
  HANDLE f =
      CreateFileW(piattaforma::interna::largo(percorso).c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return fallimento(piattaforma::erroreSistema(
        percorso, std::error_code(static_cast<int>(GetLastError()), std::system_category())));
  Algoritmo a(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE h = nullptr;
  bool ok = a.h && BCRYPT_SUCCESS(BCryptCreateHash(a.h, &h, nullptr, 0, nullptr, 0, 0));
  DWORD errore = 0;
  std::vector<std::uint8_t> blocco(65536);
  while (ok) {
    DWORD letti = 0;
    if (!ReadFile(f, blocco.data(), static_cast<DWORD>(blocco.size()), &letti, nullptr)) {
      errore = GetLastError();
      break;
    }
    if (letti == 0) break;
    ok = BCRYPT_SUCCESS(BCryptHashData(h, blocco.data(), letti, 0));
  }
  CloseHandle(f);
  std::array<std::uint8_t, 32> impronta{};
  ok = ok && errore == 0 &&
       BCRYPT_SUCCESS(BCryptFinishHash(h, impronta.data(), static_cast<ULONG>(impronta.size()), 0));
  if (h) BCryptDestroyHash(h);
  if (errore != 0)
    return fallimento(piattaforma::erroreSistema(
        percorso, std::error_code(static_cast<int>(errore), std::system_category())));
  if (!ok) return fallimento(Errore("calcolo del digest non riuscito"));
  return impronta;
}

}  // namespace lettore::firma
