// The SNMP diagnostic dump: every value of one printer under the system group, the Host Resources
// devices, the Printer MIB and its maker's private branch, as a text file in which a technician
// matches the maker's counters with the numbers on the printer's panel.
#ifndef LETTORE_DIAGNOSI_H_
#define LETTORE_DIAGNOSI_H_

#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/configurazione/configurazione.h"

namespace lettore {

// One walked subtree: its title in the file and its root (dotted decimal, no leading dot).
struct SezioneDiagnosi {
  std::string nome;
  std::string oid;
};

// At most this many values per subtree.
inline constexpr std::int64_t kMassimoValoriDiagnosi = 60000;

// System, Host Resources devices and Printer MIB, and the maker's whole private branch when the
// sysObjectID lies under 1.3.6.1.4.1.
std::vector<SezioneDiagnosi> sezioniDiagnosi(std::string_view oggettoSNMP);

// Day/month/year hours:minutes:seconds, as 05/03/2025 14:07:09.
std::string dataDiagnosi(const std::tm& ora);

// The text with every control character (C0, DEL, C1, line and paragraph separators) as a blank,
// so that a device's text cannot add lines to the header.
std::string senzaControlli(std::string_view testo);

// Local time now, broken down.
using OraLocale = std::function<std::tm()>;

// Finds a version ("2c", then "1") and a community of the configuration that answer, then writes
// the dump to `file` (created, or emptied when present), with progress lines and the closing
// "Diagnosi salvata in ..." line on `errori`. Fails with "<indirizzo> non risponde a SNMP con le
// community indicate" when nothing answers (no file is created then), with the system's error
// when the file cannot be created, and with the file's name and the system's reason when a write
// or the close fails (the closing line is not written then). A walk that fails is noted in the
// file and does not fail the dump. Uses the configuration's communities, port and wait.
Esito diagnosi(const std::string& indirizzo, const std::string& file,
               const Configurazione& configurazione, std::ostream& errori,
               const OraLocale& oraLocale);

// The same with the error stream of the process and the system's clock.
Esito diagnosi(const std::string& indirizzo, const std::string& file,
               const Configurazione& configurazione);

}  // namespace lettore

#endif  // LETTORE_DIAGNOSI_H_
