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
#include "lettore/lettura/profili_sito.h"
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
  // Save what was found as the site profile of the dump's model, in the configuration file
  // `config`.
  bool salvaProfilo = false;
  std::string config;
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
  std::vector<ContatoreMappa> Contatori;  // totale, bianco e nero, colore: those searched
  // Not in the JSON file: the dump's model, and which counters the technician asked for (by
  // difference the total is also searched when only bn and colore were given).
  std::string Modello;
  std::vector<std::string> Chiesti;
};

// What `--salva-profilo` saves: the profile of the dump's model, and the counters asked for that
// it leaves out because their object is the Printer MIB life count the reading has already.
struct ProfiloTrovato {
  ProfiloSito profilo;
  std::vector<std::string> esclusi;
};

// The profile of a search. By value a counter's object is its first candidate, provided no other
// candidate is as close to the panel's number; by difference it is the one object that rose
// exactly. Fails, naming each counter and why ("bianco e nero: 2 oggetti alla stessa distanza,
// profilo non salvato"), when a counter asked for has no such object, when nothing is left to
// save, or when the dump names no model.
Risultato<ProfiloTrovato> profiloDa(const Mappatura& m);

// Adds `trovato` to the configuration file at `config` (loaded and written as the scheduled run
// does: created when missing, replaced whole, everything else kept), replacing the profile of the
// same model, and says on `uscita` what was saved.
Esito salvaProfilo(const std::string& config, const ProfiloTrovato& trovato, std::ostream& uscita);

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

// The whole mode: search, tables on `uscita`, with `richiesta.json` the JSON file (replaced whole,
// never left half written) and "Mappa salvata in <file>" on `errori`, and with
// `richiesta.salvaProfilo` the site profile. A profile that cannot be made or a configuration
// that cannot be loaded fails the run before any file is written.
Esito mappa(const RichiestaMappa& richiesta, std::ostream& uscita, std::ostream& errori);

}  // namespace lettore

#endif  // LETTORE_MAPPA_MAPPA_H_
