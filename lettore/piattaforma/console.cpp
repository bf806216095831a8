#include "lettore/piattaforma/console.h"

namespace lettore::piattaforma {

std::size_t codaIncompleta(std::string_view testo) {
  // The last byte that is not a continuation byte (10xxxxxx) among the last four begins the
  // last character.
  std::size_t inizio = testo.size();
  const std::size_t limite = testo.size() > 4 ? testo.size() - 4 : 0;
  for (;;) {
    if (inizio == limite) return 0;
    --inizio;
    if ((static_cast<unsigned char>(testo[inizio]) & 0xC0) != 0x80) break;
  }
  const auto primo = static_cast<unsigned char>(testo[inizio]);
  std::size_t lunghezza;
  // The range the second byte must fall in: no overlong forms, no surrogates, nothing past
  // U+10FFFF (RFC 3629).
  unsigned char minimo = 0x80, massimo = 0xBF;
  if (primo >= 0xC2 && primo <= 0xDF) {
    lunghezza = 2;
  } else if (primo >= 0xE0 && primo <= 0xEF) {
    lunghezza = 3;
    if (primo == 0xE0) minimo = 0xA0;
    if (primo == 0xED) massimo = 0x9F;
  } else if (primo >= 0xF0 && primo <= 0xF4) {
    lunghezza = 4;
    if (primo == 0xF0) minimo = 0x90;
    if (primo == 0xF4) massimo = 0x8F;
  } else {
    return 0;  // ASCII, or a byte that starts no character
  }
  const std::size_t presenti = testo.size() - inizio;
  if (presenti >= lunghezza) return 0;
  if (presenti >= 2) {
    const auto secondo = static_cast<unsigned char>(testo[inizio + 1]);
    if (secondo < minimo || secondo > massimo) return 0;
  }
  return presenti;
}

std::string_view CaratteriInteri::aggiungi(std::string_view pezzo) {
  dati_.erase(0, consegnati_);
  dati_.append(pezzo);
  consegnati_ = dati_.size() - codaIncompleta(dati_);
  return std::string_view(dati_).substr(0, consegnati_);
}

}  // namespace lettore::piattaforma
