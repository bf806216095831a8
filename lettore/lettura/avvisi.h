// What a printer reports about its own condition and paper: the active alerts of the Printer MIB,
// the front-panel lines and the input trays.
#ifndef LETTORE_AVVISI_H_
#define LETTORE_AVVISI_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/uscita/record.h"
#include "lettore/snmp/snmp.h"
#include "lettore/snmp/valori.h"

namespace lettore {

// Adds the error note "passo: error text" to the reading when `errore` holds one.
using NotaErrore = std::function<void(std::string_view passo, const std::optional<Errore>& errore)>;

// Fills `Allarmi` (at most 50), `Display` and `Cassetti` (at most 20) of `stampante`, whose
// `LettaIl` must already be set: alert times are counted back from it with the uptime
// (`accesaDa`, hundredths of a second, meaningful only when `accesaPresente`). Failed alert and
// tray walks are noted ("avvisi", "cassetti") and keep what they received; the display walk fails
// silently. Never fails.
void leggiAvvisi(sessione& s, Stampante& stampante, std::int64_t accesaDa, bool accesaPresente,
                 const NotaErrore& nota);

// A device text made fit for one line: invalid UTF-8 bytes become U+FFFD, control characters and
// the no-break space become blanks, runs of white space one blank, no blanks at the ends, and at
// most `limite` bytes, cut at a character boundary.
std::string pulisciTesto(std::string_view testo, std::size_t limite);

// The first non-empty cleaned text (80 bytes) among the input-table columns named by `suffissi`
// (".13", ".18", ...) for `riga`; "" when none.
std::string primoTesto(const Mappa& valori, std::string_view riga,
                       const std::vector<std::string_view>& suffissi);

}  // namespace lettore

#endif  // LETTORE_AVVISI_H_
