// Keys and signatures for the update tests, made by the openssl command line exactly as a
// provider makes them (scripts/firma-aggiornamento.sh): a P-256 key pair in a PEM file, the
// base64 public key for lettore.json, a DER signature of some bytes. All files live in the
// folder given; each call runs openssl once.
#ifndef LETTORE_PROVA_FIRME_H_
#define LETTORE_PROVA_FIRME_H_

#include <optional>
#include <string>

namespace lettore::prova {

// True when the openssl command can be run from this test program.
bool opensslPresente();

// Makes `cartella`/`nome`.pem; false when openssl failed.
bool nuovaChiave(const std::string& cartella, const std::string& nome);

// The base64 DER SubjectPublicKeyInfo of `cartella`/`nome`.pem.
std::optional<std::string> chiavePubblica(const std::string& cartella, const std::string& nome);

// `openssl dgst -sha256 -sign` of `dati` with `cartella`/`nome`.pem: the DER signature.
std::optional<std::string> firma(const std::string& cartella, const std::string& nome,
                                 const std::string& dati);

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_FIRME_H_
