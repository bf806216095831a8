// The mode `rapporto`: the site report of the saved readings as a page, and on request as JSON
// and CSV, opened in the browser with --apri.
#ifndef LETTORE_RAPPORTO_MODO_H_
#define LETTORE_RAPPORTO_MODO_H_

#include "lettore/comandi/comandi.h"

namespace lettore {

// Reads the readings of the data folder of --config over --giorni days up to the run's clock,
// names every skipped file on the error stream ("lettura ignorata: <file>: <reason>"), writes the
// page to --file (default rapporto.html in the data folder), --json and --csv, each atomically,
// and prints "Rapporto: <page> (<P> stampanti, <L> letture dal <day> al <day>)". Exit code 0, or
// 1 through `fallisci` (a bad --giorni, no data folder, an output not written, the browser
// refused).
int modoRapporto(Esecuzione& e);

}  // namespace lettore

#endif  // LETTORE_RAPPORTO_MODO_H_
