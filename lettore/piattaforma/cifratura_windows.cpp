// CNG (bcrypt.dll) behind the digest and cipher interface.
//
// Three choices here come from what the same .exe meets on Windows 8.1, Windows 10/11 and Wine 8,
// so that one path is used and tested everywhere:
// - Digests and HMAC go through BCryptCreateHash / BCryptHashData / BCryptFinishHash: BCryptHash
//   exists only from Windows 10, and importing it would stop the program from starting on 8.1.
// - DES-CBC is 3DES-CBC with the 8-byte key written three times (K1 = K2 = K3 makes encrypt,
//   decrypt, encrypt collapse to a single DES): Wine's bcrypt has no single-DES provider.
// - AES-CFB with a 128-bit segment is the feedback loop below over CNG's AES in ECB mode. CNG's
//   own CFB mode defaults to 8-bit segments and takes 128-bit ones only through the
//   MessageBlockLength property, which Wine does not know: there it silently produces CFB-8, a
//   different ciphertext from the agent's. The loop only chains AES blocks and XORs them in, the
//   cipher itself is the system's.
//
// Algorithm handles are opened once per process, on first use, and shared by every thread of the
// scan: CNG allows concurrent use of an algorithm handle as long as its properties do not change,
// and ours are set before the handle is published. Key and hash objects are per call. The handles
// stay open until the process ends.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <bcrypt.h>
#include <fmt/format.h>
#include <ntstatus.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "lettore/piattaforma/cifratura.h"
#include "lettore/piattaforma/cifratura_interna.h"

namespace lettore::cifratura {

namespace {

using interna::kBloccoAes;
using interna::kBloccoDes;
using interna::nome;

std::string descriviStato(NTSTATUS stato) {
  switch (stato) {
    case STATUS_NOT_FOUND:
      return "algoritmo non disponibile in questo sistema";
    case STATUS_NOT_SUPPORTED:
      return "operazione non supportata da questo sistema";
    case STATUS_INVALID_PARAMETER:
      return "parametro non valido";
    case STATUS_INVALID_BUFFER_SIZE:
      return "lunghezza dei dati non valida";
    case STATUS_NO_MEMORY:
      return "memoria insufficiente";
    case STATUS_INVALID_HANDLE:
      return "handle non valido";
    default:
      return fmt::format("codice 0x{:08X}", static_cast<unsigned long>(stato));
  }
}

Errore daStato(std::string_view contesto, NTSTATUS stato) {
  return Errore(fmt::format("{}: {}", contesto, descriviStato(stato)));
}

// An algorithm handle opened once, or the status that prevented it.
struct Algoritmo {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS stato = STATUS_SUCCESS;
};

Algoritmo apri(const wchar_t* nome, ULONG flag, const wchar_t* modo) {
  Algoritmo a;
  a.stato = BCryptOpenAlgorithmProvider(&a.handle, nome, nullptr, flag);
  if (!BCRYPT_SUCCESS(a.stato)) {
    a.handle = nullptr;
    return a;
  }
  if (modo != nullptr) {
    a.stato = BCryptSetProperty(a.handle, BCRYPT_CHAINING_MODE,
                                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(modo)),
                                static_cast<ULONG>((std::wcslen(modo) + 1) * sizeof(wchar_t)), 0);
    if (!BCRYPT_SUCCESS(a.stato)) {
      BCryptCloseAlgorithmProvider(a.handle, 0);
      a.handle = nullptr;
    }
  }
  return a;
}

const wchar_t* nomeCng(Hash h) {
  switch (h) {
    case Hash::MD5:
      return BCRYPT_MD5_ALGORITHM;
    case Hash::SHA1:
      return BCRYPT_SHA1_ALGORITHM;
    case Hash::SHA256:
      return BCRYPT_SHA256_ALGORITHM;
    case Hash::SHA384:
      return BCRYPT_SHA384_ALGORITHM;
    case Hash::SHA512:
      return BCRYPT_SHA512_ALGORITHM;
  }
  return L"";
}

const char* nome(Hash h) {
  switch (h) {
    case Hash::MD5:
      return "MD5";
    case Hash::SHA1:
      return "SHA-1";
    case Hash::SHA256:
      return "SHA-256";
    case Hash::SHA384:
      return "SHA-384";
    case Hash::SHA512:
      return "SHA-512";
  }
  return "?";
}

constexpr std::size_t kHash = 5;

std::size_t indice(Hash h) { return static_cast<std::size_t>(h); }

// One table for plain digests, one for HMAC: CNG fixes the HMAC choice when the handle is opened.
const Algoritmo& algoritmoHash(Hash h, bool conChiave) {
  static const std::array<Algoritmo, kHash> semplici = [] {
    std::array<Algoritmo, kHash> t;
    for (std::size_t i = 0; i < kHash; ++i) t[i] = apri(nomeCng(static_cast<Hash>(i)), 0, nullptr);
    return t;
  }();
  static const std::array<Algoritmo, kHash> hmac = [] {
    std::array<Algoritmo, kHash> t;
    for (std::size_t i = 0; i < kHash; ++i)
      t[i] = apri(nomeCng(static_cast<Hash>(i)), BCRYPT_ALG_HANDLE_HMAC_FLAG, nullptr);
    return t;
  }();
  return conChiave ? hmac[indice(h)] : semplici[indice(h)];
}

const Algoritmo& aesEcb() {
  static const Algoritmo a = apri(BCRYPT_AES_ALGORITHM, 0, BCRYPT_CHAIN_MODE_ECB);
  return a;
}

const Algoritmo& tripleDesCbc() {
  static const Algoritmo a = apri(BCRYPT_3DES_ALGORITHM, 0, BCRYPT_CHAIN_MODE_CBC);
  return a;
}

class OggettoHash {
 public:
  OggettoHash() = default;
  OggettoHash(const OggettoHash&) = delete;
  OggettoHash& operator=(const OggettoHash&) = delete;
  ~OggettoHash() {
    if (h_ != nullptr) BCryptDestroyHash(h_);
  }
  BCRYPT_HASH_HANDLE* indirizzo() { return &h_; }
  BCRYPT_HASH_HANDLE get() const { return h_; }

 private:
  BCRYPT_HASH_HANDLE h_ = nullptr;
};

class Chiave {
 public:
  Chiave() = default;
  Chiave(const Chiave&) = delete;
  Chiave& operator=(const Chiave&) = delete;
  ~Chiave() {
    if (k_ != nullptr) BCryptDestroyKey(k_);
  }
  BCRYPT_KEY_HANDLE* indirizzo() { return &k_; }
  BCRYPT_KEY_HANDLE get() const { return k_; }

 private:
  BCRYPT_KEY_HANDLE k_ = nullptr;
};

PUCHAR puntatore(std::span<const std::uint8_t> s) {
  return s.empty() ? nullptr : const_cast<PUCHAR>(s.data());
}

// CNG counts bytes in a ULONG; SNMP's messages and the key expansion's 1 MB are far below that,
// but a larger input is refused rather than truncated.
bool entraInUlong(std::size_t n) { return n <= 0xFFFFFFFFu; }

Risultato<Byte> calcola(Hash h, bool conChiave, std::span<const std::uint8_t> chiave,
                        std::span<const std::uint8_t> dati) {
  if (lunghezza(h) == 0) return fallimento("funzione di hash sconosciuta");
  std::string contesto = conChiave ? fmt::format("HMAC-{}", nome(h)) : std::string(nome(h));
  const Algoritmo& a = algoritmoHash(h, conChiave);
  if (a.handle == nullptr) return fallimento(daStato(contesto, a.stato));
  if (!entraInUlong(chiave.size()) || !entraInUlong(dati.size()))
    return fallimento(contesto + ": dati troppo lunghi");
  OggettoHash o;
  NTSTATUS s =
      BCryptCreateHash(a.handle, o.indirizzo(), nullptr, 0, conChiave ? puntatore(chiave) : nullptr,
                       conChiave ? static_cast<ULONG>(chiave.size()) : 0, 0);
  if (!BCRYPT_SUCCESS(s)) return fallimento(daStato(contesto, s));
  if (!dati.empty()) {
    s = BCryptHashData(o.get(), puntatore(dati), static_cast<ULONG>(dati.size()), 0);
    if (!BCRYPT_SUCCESS(s)) return fallimento(daStato(contesto, s));
  }
  Byte risultato(lunghezza(h));
  s = BCryptFinishHash(o.get(), risultato.data(), static_cast<ULONG>(risultato.size()), 0);
  if (!BCRYPT_SUCCESS(s)) return fallimento(daStato(contesto, s));
  return risultato;
}

Risultato<Byte> des(bool cifrare, std::span<const std::uint8_t> chiave,
                    std::span<const std::uint8_t> iv, std::span<const std::uint8_t> dati) {
  const char* contesto = cifrare ? "cifratura DES-CBC" : "decifratura DES-CBC";
  if (dati.empty()) return Byte{};
  const Algoritmo& a = tripleDesCbc();
  if (a.handle == nullptr) return fallimento(daStato(contesto, a.stato));
  std::array<std::uint8_t, 3 * kBloccoDes> tripla;
  for (std::size_t i = 0; i < 3; ++i)
    std::copy(chiave.begin(), chiave.end(), tripla.begin() + 8 * i);
  Chiave k;
  NTSTATUS s = BCryptGenerateSymmetricKey(a.handle, k.indirizzo(), nullptr, 0, tripla.data(),
                                          static_cast<ULONG>(tripla.size()), 0);
  SecureZeroMemory(tripla.data(), tripla.size());
  if (!BCRYPT_SUCCESS(s)) return fallimento(daStato(contesto, s));
  // CNG writes the last ciphertext block back into the IV buffer: it must be our copy.
  std::array<std::uint8_t, kBloccoDes> registro;
  std::copy(iv.begin(), iv.end(), registro.begin());
  Byte uscita(dati.size());
  ULONG scritti = 0;
  auto n = static_cast<ULONG>(dati.size());
  s = cifrare ? BCryptEncrypt(k.get(), puntatore(dati), n, nullptr, registro.data(),
                              static_cast<ULONG>(registro.size()), uscita.data(), n, &scritti, 0)
              : BCryptDecrypt(k.get(), puntatore(dati), n, nullptr, registro.data(),
                              static_cast<ULONG>(registro.size()), uscita.data(), n, &scritti, 0);
  if (!BCRYPT_SUCCESS(s)) return fallimento(daStato(contesto, s));
  if (scritti != n) return fallimento(fmt::format("{}: {} byte su {}", contesto, scritti, n));
  return uscita;
}

// AES in ECB over whole blocks: `ingresso` and `uscita` have the same length, a multiple of 16.
Esito blocchiAes(BCRYPT_KEY_HANDLE k, const std::uint8_t* ingresso, std::uint8_t* uscita,
                 std::size_t n, const char* contesto) {
  ULONG scritti = 0;
  NTSTATUS s = BCryptEncrypt(k, const_cast<PUCHAR>(ingresso), static_cast<ULONG>(n), nullptr,
                             nullptr, 0, uscita, static_cast<ULONG>(n), &scritti, 0);
  if (!BCRYPT_SUCCESS(s)) return fallimento(daStato(contesto, s));
  if (scritti != n) return fallimento(fmt::format("{}: {} byte su {}", contesto, scritti, n));
  return {};
}

// CFB with 128-bit segments: each keystream block is AES of the previous ciphertext block (of the
// IV for the first), XORed into the text; a short last block uses only the keystream's head.
// Encrypting must go block by block, since the next input is the ciphertext just made; decrypting
// has all inputs at hand and sends them to CNG in one call.
Risultato<Byte> aesCfb(Cifrario c, bool cifrare, std::span<const std::uint8_t> chiave,
                       std::span<const std::uint8_t> iv, std::span<const std::uint8_t> dati) {
  std::string contesto = fmt::format("{} {}", cifrare ? "cifratura" : "decifratura", nome(c));
  if (dati.empty()) return Byte{};
  const Algoritmo& a = aesEcb();
  if (a.handle == nullptr) return fallimento(daStato(contesto, a.stato));
  Chiave k;
  NTSTATUS s = BCryptGenerateSymmetricKey(a.handle, k.indirizzo(), nullptr, 0, puntatore(chiave),
                                          static_cast<ULONG>(chiave.size()), 0);
  if (!BCRYPT_SUCCESS(s)) return fallimento(daStato(contesto, s));

  Byte uscita(dati.size());
  std::size_t blocchi = (dati.size() + kBloccoAes - 1) / kBloccoAes;
  if (cifrare) {
    std::array<std::uint8_t, kBloccoAes> registro;
    std::array<std::uint8_t, kBloccoAes> flusso;
    std::copy(iv.begin(), iv.end(), registro.begin());
    for (std::size_t b = 0; b < blocchi; ++b) {
      if (auto e =
              blocchiAes(k.get(), registro.data(), flusso.data(), kBloccoAes, contesto.c_str());
          !e)
        return fallimento(e.error());
      std::size_t inizio = b * kBloccoAes;
      std::size_t m = std::min(kBloccoAes, dati.size() - inizio);
      for (std::size_t i = 0; i < m; ++i) uscita[inizio + i] = dati[inizio + i] ^ flusso[i];
      if (m == kBloccoAes) std::copy_n(uscita.begin() + inizio, kBloccoAes, registro.begin());
    }
  } else {
    Byte ingresso(blocchi * kBloccoAes);
    std::copy(iv.begin(), iv.end(), ingresso.begin());
    std::copy_n(dati.begin(), (blocchi - 1) * kBloccoAes, ingresso.begin() + kBloccoAes);
    Byte flusso(ingresso.size());
    if (auto e =
            blocchiAes(k.get(), ingresso.data(), flusso.data(), ingresso.size(), contesto.c_str());
        !e)
      return fallimento(e.error());
    for (std::size_t i = 0; i < dati.size(); ++i) uscita[i] = dati[i] ^ flusso[i];
  }
  return uscita;
}

}  // namespace

Risultato<Byte> hash(Hash h, std::span<const std::uint8_t> dati) {
  return calcola(h, false, {}, dati);
}

Risultato<Byte> hmac(Hash h, std::span<const std::uint8_t> chiave,
                     std::span<const std::uint8_t> dati) {
  return calcola(h, true, chiave, dati);
}

Risultato<Byte> interna::esegui(bool cifrare, Cifrario c, std::span<const std::uint8_t> chiave,
                                std::span<const std::uint8_t> iv,
                                std::span<const std::uint8_t> dati) {
  if (c == Cifrario::DesCbc) return des(cifrare, chiave, iv, dati);
  return aesCfb(c, cifrare, chiave, iv, dati);
}

}  // namespace lettore::cifratura
