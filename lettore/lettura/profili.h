// What the program knows of printer makers and the Italian words of the reading: vendor entries
// with their private subtrees and counter profiles, the brand names by enterprise number, and the
// word tables for statuses, warnings, counter units, supply kinds and colours.
//
// Every table is built on first use and never changes afterwards, so all scan workers may read
// them at the same time without a lock.
#ifndef LETTORE_PROFILI_H_
#define LETTORE_PROFILI_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lettore/base/testo.h"

namespace lettore {

// Private objects whose values add up to one counter of the reading.
struct profiloContatore {
  std::string nome;              // "bn", "colore" or "totale"
  std::vector<std::string> oid;  // full instance OIDs, read with one Get
  bool attivo = true;
};

// One printer maker the program reads private data of.
struct produttore {
  std::string marca;
  std::string enterprise;          // IANA private enterprise number, decimal
  std::vector<std::string> radici; // private subtrees walked for raw vendor data
  std::vector<profiloContatore> contatori;
};

// The nine vendor entries; their order breaks ties of the name match.
const std::vector<produttore>& produttori();
// Enterprise number to brand, 13 makers (the nine above and four known by number only).
const std::map<std::string, std::string, std::less<>>& marche();

// Brand of a device from its sysObjectID and a description, with its vendor entry (nullptr when the
// maker has none). The brand may be empty. The entry points into `produttori()`.
std::pair<std::string, const produttore*> marcaDa(std::string_view oggettoSNMP,
                                                  std::string_view descrizione);
// The entry part of `marcaDa`.
const produttore* profiloDi(std::string_view oggettoSNMP, std::string_view descrizione);

// The model text trimmed, without a firmware tail after ";".
std::string pulisciModello(std::string_view modello);

// hrDeviceStatus, hrPrinterStatus, prtMarkerCounterUnit and prtMarkerSuppliesType to their Italian
// words. A code outside a table gives "" (for the supply kind: "sconosciuto").
const std::map<std::int64_t, std::string>& statiDispositivo();
const std::map<std::int64_t, std::string>& statiStampante();
const std::map<std::int64_t, std::string>& unitaContatore();
const std::map<std::int64_t, std::string>& tipiConsumabile();
std::string parolaDi(const std::map<std::int64_t, std::string>& tabella, std::int64_t codice);
std::string tipoConsumabile(std::int64_t codice);

// Warning texts of hrPrinterDetectedErrorState by bit number (bit 0 = top bit of the first octet).
const std::vector<std::string>& testiAvvisi();

// Colour word of a colorant name (trimmed, lower-cased; unknown names come back lower-cased).
std::string traduciColore(std::string_view nome);
// Colour word named inside a supply description, or "".
std::string coloreDaDescrizione(std::string_view descrizione);

}  // namespace lettore

#endif  // LETTORE_PROFILI_H_
