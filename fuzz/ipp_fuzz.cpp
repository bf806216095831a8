// libFuzzer target: the IPP answer decoder on arbitrary bytes. Whatever decodes is encoded again
// and must decode to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lettore/ipp/messaggio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  using namespace lettore;
  auto m = ipp::decodifica(std::span<const std::uint8_t>(dati, n));
  if (!m) return 0;
  const auto byte = ipp::codifica(*m);
  auto di_nuovo = ipp::decodifica(byte);
  if (!di_nuovo || !(*di_nuovo == *m)) std::abort();
  return 0;
}
