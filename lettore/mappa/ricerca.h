// The search behind `lettore mappa`: which objects of a dump hold a counter of the printer's
// panel, by value (one dump and the panel's numbers) or by difference (two dumps around a print
// job of known size).
#ifndef LETTORE_MAPPA_RICERCA_H_
#define LETTORE_MAPPA_RICERCA_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lettore/mappa/file_diagnosi.h"

namespace lettore {

// At most this many candidates per counter.
inline constexpr std::size_t kMassimoCandidati = 20;
// The tolerance of the search by value when none is given, in pages.
inline constexpr std::int64_t kScartoPredefinito = 20;

struct CandidatoMappa {
  std::string Oid;
  std::string Sezione;  // the section's name in the dump
  std::int64_t Valore = 0;
  std::optional<std::int64_t> Prima;  // only by difference
  std::int64_t Scarto = 0;
  std::vector<std::string> SommaDi;  // only for a sum of two objects
  std::string Motivo;
};

struct ContatoreMappa {
  std::string Contatore;  // "totale", "bianco e nero", "colore"
  std::int64_t Cercato = 0;
  std::vector<CandidatoMappa> Candidati;
  std::optional<std::int64_t> AltriCambiati;  // only by difference
};

// Candidates for the panel's number `cercato` in one dump: single integer objects with
// |value - cercato| <= scarto, nearest first, then the Printer MIB life count, the maker's
// private branch, the rest, then numeric OID order; when no single object equals `cercato`, also
// sums of two integer objects of one table (OIDs equal but for their last two arcs) that equal
// it, after the single ones, by their first OID. At most kMassimoCandidati in all.
ContatoreMappa cercaPerValore(const DiagnosiLetta& d, std::string contatore, std::int64_t cercato,
                              std::int64_t scarto);

// The objects present in both dumps whose integer value changed, with both values.
struct Cambiamento {
  const ValoreLetto* prima;
  const ValoreLetto* dopo;
  std::int64_t aumento;  // dopo - prima, when it fits in 64 bits
  bool oltre;            // the change does not fit in 64 bits: never a job's size
};

// Every change between two dumps of one printer, in numeric OID order.
std::vector<Cambiamento> cambiamenti(const DiagnosiLetta& prima, const DiagnosiLetta& dopo);

// Candidates for a job of `cercato` pages: the objects whose value rose by exactly `cercato`
// (life count, private branch, rest, then OID order; at most kMassimoCandidati), and in
// AltriCambiati how many changed by any other amount.
ContatoreMappa cercaPerDifferenza(const DiagnosiLetta& dopo, const std::vector<Cambiamento>& c,
                                  std::string contatore, std::int64_t cercato);

}  // namespace lettore

#endif  // LETTORE_MAPPA_RICERCA_H_
