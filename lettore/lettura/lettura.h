// Telling a printer from other devices, and reading one printer completely.
#ifndef LETTORE_LETTURA_H_
#define LETTORE_LETTURA_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lettore/uscita/record.h"
#include "lettore/snmp/snmp.h"
#include "lettore/snmp/valori.h"

namespace lettore {

// The system values (sysDescr.0, sysObjectID.0) and whether the device is a printer. No system
// values (nullopt) when the device gave no answer. Never fails: SNMP errors only make a test fail.
std::pair<std::optional<Mappa>, bool> eStampante(sessione& s);

// The complete reading of one printer. Never fails as a whole: failed steps become notes in
// `Errori` ("step: error text") and leave their fields empty. `sistema` are the values
// `eStampante` returned; `grezzi` asks for the raw values of the maker's private subtrees. The
// session stays open.
Stampante leggiStampante(sessione& s, const std::string& ip, const Mappa& sistema, bool grezzi);

// Uptime in Italian words: "2 giorni 1 ora" from a day on, else "1 ora 5 minuti".
std::string durata(std::chrono::nanoseconds d);

// The warnings of an hrPrinterDetectedErrorState value, in bit order.
std::vector<std::string> avvisi(std::span<const std::uint8_t> ottetti);

// The supplies of a walk of the supplies table entry (1.3.6.1.2.1.43.11.1.1), with the colorant
// names of a walk of prtMarkerColorantValue, in row order.
std::vector<Consumabile> consumabiliDa(const Mappa& forniture, const Mappa& coloranti);

// One supply by the rules of the supplies table, whatever the protocol that gave its numbers:
// `tipo` a prtMarkerSuppliesType code, `colorante` the colorant's name ("" for none: the
// description then names the colour), `livello` and `massimo` as the printer reports them.
Consumabile consumabile(std::string descrizione, std::optional<std::int64_t> tipo,
                        std::string_view colorante, std::optional<std::int64_t> livello,
                        std::optional<std::int64_t> massimo);

}  // namespace lettore

#endif  // LETTORE_LETTURA_H_
