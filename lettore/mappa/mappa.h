// `lettore mappa`: from one or two dumps of `lettore diagnosi` and the counters of the printer's
// panel to the SNMP objects that hold those counters, as a console table per counter and, on
// request, a JSON file.
#ifndef LETTORE_MAPPA_MAPPA_H_
#define LETTORE_MAPPA_MAPPA_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/mappa/ricerca.h"

namespace lettore {

// What the command line asks.
struct RichiestaMappa {
  std::vector<std::string> file;  // one dump (by value) or two (before and after, by difference)
  std::optional<std::int64_t> totale;
  std::optional<std::int64_t> biancoENero;
  std::optional<std::int64_t> colore;
  std::int64_t scarto = kScartoPredefinito;
  std::string json;  // empty: no JSON file
};

struct StampanteMappa {
  std::string Indirizzo;
  std::string OggettoSNMP;
  std::string Marca;
};

// The outcome, in the shape of the JSON file.
struct Mappatura {
  std::string Metodo;  // "valori" or "differenza"
  StampanteMappa Stampante;
  std::vector<ContatoreMappa> Contatori;  // totale, bianco e nero, colore: those asked
};

// The request from the command line's values, where a counter of 0 means "not given". Fails on a
// number beyond the 64-bit signed range.
Risultato<RichiestaMappa> richiestaMappa(std::vector<std::string> file, std::uint64_t totale,
                                         std::uint64_t biancoENero, std::uint64_t colore,
                                         std::uint64_t scarto, std::string json);

// Reads the dumps and searches. Fails, before anything is written, on a wrong number of files, a
// dump that cannot be read, no counter to search, or two dumps of different printers.
Risultato<Mappatura> calcolaMappa(const RichiestaMappa& richiesta);

// The console tables, one per counter.
void stampaMappa(const Mappatura& m, std::int64_t scarto, std::ostream& uscita);

// The indented JSON form (no line end after the closing brace).
std::string jsonMappa(const Mappatura& m);

// The whole mode: search, tables on `uscita`, and with `richiesta.json` the JSON file (replaced
// whole, never left half written) and "Mappa salvata in <file>" on `errori`.
Esito mappa(const RichiestaMappa& richiesta, std::ostream& uscita, std::ostream& errori);

}  // namespace lettore

#endif  // LETTORE_MAPPA_MAPPA_H_
