// libFuzzer target: everything the update check reads from the network before and after the
// signature, on arbitrary bytes: the answer's JSON and base64, the manifest's fields, the strict
// DER reader of signatures (with the platform's verification behind it), versions and instants.
// What a strict reader accepts must come back byte for byte when written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/base64.h"
#include "lettore/invio/aggiornamento.h"
#include "lettore/piattaforma/firma.h"

namespace {

using namespace lettore;

// The canonical DER of r‖s: what `firmaDaDer` accepts must be exactly this.
std::string derDi(const firma::FirmaGrezza& rs) {
  std::string corpo;
  for (std::size_t parte = 0; parte < 2; ++parte) {
    std::size_t i = parte * 32;
    const std::size_t fine = i + 32;
    while (i < fine - 1 && rs[i] == 0) ++i;
    std::string intero;
    if (rs[i] & 0x80) intero += '\0';
    for (; i < fine; ++i) intero += static_cast<char>(rs[i]);
    corpo += '\x02';
    corpo += static_cast<char>(intero.size());
    corpo += intero;
  }
  return std::string("\x30", 1) + static_cast<char>(corpo.size()) + corpo;
}

// A valid P-256 key, so that signatures that pass the reader reach the library's check.
const std::string& chiave() {
  static const std::string k = *decodificaBase64(
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEugopX1qervcHfV9FNZQ70tIeSrpQXMOzd6R4IUkWCq+bPDdCCwLQjiDp"
      "z/TkCgBEnPYOHRXRQkF+FrwkHT3jJQ==");
  return k;
}

std::span<const std::uint8_t> byte(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void der(std::string_view dati) {
  auto rs = firma::firmaDaDer(byte(dati));
  if (rs && derDi(*rs) != dati) std::abort();
  (void)firma::verifica(byte(chiave()), byte("manifesto"), byte(dati));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  if (auto r = aggiornamento::leggiRisposta(testo)) {
    if (r->manifesto.size() > aggiornamento::kManifestoMassimo) std::abort();
    (void)aggiornamento::leggiManifesto(r->manifesto);
    der(r->firma);
  }
  if (auto m = aggiornamento::leggiManifesto(testo)) {
    if (m->dimensione < 1 || m->dimensione > aggiornamento::kDimensioneMassima) std::abort();
    if (!aggiornamento::leggiIstante(m->scadenza)) std::abort();
  }
  der(testo);
  if (auto d = decodificaBase64(testo); d && codificaBase64(*d) != testo) std::abort();
  if (auto v = aggiornamento::leggiVersione(testo); v && aggiornamento::testoVersione(*v) != testo)
    std::abort();
  if (auto t = aggiornamento::leggiIstante(testo); t && aggiornamento::testoIstante(*t) != testo)
    std::abort();
  (void)firma::puntoDaSpki(byte(testo));
  return 0;
}
