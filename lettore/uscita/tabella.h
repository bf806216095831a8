// The console table of an interactive reading run.
#ifndef LETTORE_TABELLA_H_
#define LETTORE_TABELLA_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lettore/uscita/record.h"

namespace lettore {

// Writes the aligned table of the printers to `uscita` (the standard output in the program).
void stampaTabella(const std::vector<Stampante>& stampanti, std::ostream& uscita);

// "-" when absent, otherwise the digits grouped by three with ".".
std::string numero(const std::optional<std::int64_t>& valore);

}  // namespace lettore

#endif  // LETTORE_TABELLA_H_
