// Telling a printer from other devices, and reading one printer completely.
#ifndef LETTORE_LETTURA_H_
#define LETTORE_LETTURA_H_

#include <optional>
#include <string>
#include <utility>

#include "lettore/record.h"
#include "lettore/snmp.h"
#include "lettore/valori.h"

namespace lettore {

// The system values (sysDescr.0, sysObjectID.0) and whether the device is a printer. No system
// values (nullopt) when the device gave no answer.
std::pair<std::optional<Mappa>, bool> eStampante(sessione& s);

// The complete reading of one printer. Never fails as a whole: failed steps become notes in
// `Errori`.
Stampante leggiStampante(sessione& s, const std::string& ip, const Mappa& sistema, bool grezzi);

}  // namespace lettore

#endif  // LETTORE_LETTURA_H_
