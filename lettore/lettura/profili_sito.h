// Counter profiles of the site: the objects a technician found with `lettore mappa` for one
// printer model, read at every reading of that model after the vendor's own profiles.
//
// They come from the configuration file and are handed to every scan worker as read-only data
// with the scan's settings.
#ifndef LETTORE_PROFILI_SITO_H_
#define LETTORE_PROFILI_SITO_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/lettura/avvisi.h"
#include "lettore/snmp/snmp.h"
#include "lettore/uscita/record.h"

namespace lettore {

// Objects whose values add up to a counter of one model. An empty list: the profile does not set
// that counter.
struct ProfiloSito {
  std::string Modello;              // the reading's `modello`
  std::vector<std::string> BN;      // full instance OIDs, no leading dot, 1 to 4 per counter
  std::vector<std::string> Colore;
  std::vector<std::string> Totale;
};

// At most this many objects per counter.
inline constexpr std::size_t kMassimoOIDProfilo = 4;

// True when two model names are the same model: compared trimmed, without regard to (ASCII) case.
bool stessoModello(std::string_view a, std::string_view b);

// The profile of `modello`, or nullptr.
const ProfiloSito* profiloSitoDi(std::span<const ProfiloSito> profili, std::string_view modello);

// Fails unless `oid` is a numeric OID the reading can ask for: dotted decimal without a leading
// dot or leading zeros, at least two arcs (the first 0-2), each arc within 32 bits, at most 128.
Esito controllaOIDProfilo(std::string_view oid);

// Applies the profile of the printer's model, if any: one Get of all its objects; each counter
// whose objects all answered with an integer of zero or more becomes their sum and replaces what
// the vendor's profiles gave. bn and colore set `FonteBnColore` to "profilo", totale sets `Fonte`
// to "profilo". A failed Get notes "contatori del sito" and changes nothing.
void contatoriDelSito(sessione& s, Stampante& st, std::span<const ProfiloSito> profili,
                      const NotaErrore& nota);

}  // namespace lettore

#endif  // LETTORE_PROFILI_SITO_H_
