/*
 * Runs the openssl command through the shell and exchanges data with it by files in the caller's
 * folder. nuovaChiave leaves a key that chiavePubblica and firma find again by the same name, so
 * it must come first. An exit status of zero counts as success.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "lettore/prova/firme.h"

namespace lettore::prova {

namespace {

bool esegui(const std::string& comando) { return std::system(comando.c_str()) == 0; }

std::optional<std::string> leggiTutto(const std::string& percorso) {
  std::ifstream f(percorso, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Single quotes keep spaces and shell characters literal, so `s` must hold no single quote itself.
std::string citato(const std::string& s) { return "'" + s + "'"; }

}  // namespace

bool opensslPresente() { return esegui("openssl version >/dev/null 2>&1"); }

bool nuovaChiave(const std::string& cartella, const std::string& nome) {
  return esegui("openssl ecparam -name prime256v1 -genkey -noout -out " +
                citato(cartella + "/" + nome + ".pem") + " 2>/dev/null");
}

std::optional<std::string> chiavePubblica(const std::string& cartella, const std::string& nome) {
  const std::string uscita = cartella + "/" + nome + ".pub";
  if (!esegui("openssl ec -in " + citato(cartella + "/" + nome + ".pem") +
              " -pubout -outform DER 2>/dev/null | openssl base64 -A > " + citato(uscita)))
    return std::nullopt;
  return leggiTutto(uscita);
}

std::optional<std::string> firma(const std::string& cartella, const std::string& nome,
                                 const std::string& dati) {
  // Fixed names: each call overwrites the last, so signatures in one folder must be made one at a
  // time.
  const std::string ingresso = cartella + "/firmando.bin", uscita = cartella + "/firma.der";
  {
    // The block closes the stream, so the data is on file before openssl reads it.
    std::ofstream f(ingresso, std::ios::binary | std::ios::trunc);
    f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
  }
  if (!esegui("openssl dgst -sha256 -sign " + citato(cartella + "/" + nome + ".pem") + " -out " +
              citato(uscita) + " " + citato(ingresso)))
    return std::nullopt;
  return leggiTutto(uscita);
}

}  // namespace lettore::prova
