// libFuzzer target: the site report's reader of saved readings on arbitrary bytes. What it
// accepts, written again by the program's writer, must read back to the very same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lettore/rapporto/lettura_salvata.h"
#include "lettore/uscita/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  auto letta = lettore::rapporto::leggiLetturaSalvata(testo);
  if (!letta) return 0;
  const std::string scritta = lettore::jsonIndentato(*letta);
  auto riletta = lettore::rapporto::leggiLetturaSalvata(scritta);
  if (!riletta || lettore::jsonIndentato(*riletta) != scritta) std::abort();
  return 0;
}
