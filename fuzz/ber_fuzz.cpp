// libFuzzer target: the SNMP response decoder and the value decoding behind it, on arbitrary bytes.
// Whatever decodes is encoded again and must decode to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lettore/snmp/ber.h"
#include "lettore/snmp/snmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  using namespace lettore;
  auto m = ber::decodifica(std::span(dati, n));
  if (!m) return 0;
  for (const auto& b : m->binding) {
    std::string nome = ber::testoOid(b.oid);
    auto v = valore(b.valore, nome, b.tipo);
    (void)v;
    if (auto* o = std::get_if<std::vector<std::uint8_t>>(&b.valore)) (void)testo(*o);
  }
  auto di_nuovo = ber::decodifica(ber::codifica(*m));
  if (!di_nuovo) std::abort();
  if (di_nuovo->binding.size() != m->binding.size() || di_nuovo->idRichiesta != m->idRichiesta ||
      di_nuovo->community != m->community || di_nuovo->pdu != m->pdu)
    std::abort();
  for (std::size_t i = 0; i < m->binding.size(); ++i) {
    if (di_nuovo->binding[i].oid != m->binding[i].oid) std::abort();
  }
  return 0;
}
