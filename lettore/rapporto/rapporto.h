// The site report: what the saved readings of one data folder say about each printer over a period
// (pages, pages per day and month, counter resets, gaps, supplies and when each runs out), computed
// from every reading in the period and written as JSON, CSV (rapporto.h) and one offline HTML page
// (pagina.h). Readings are only read, never changed.
#ifndef LETTORE_RAPPORTO_RAPPORTO_H_
#define LETTORE_RAPPORTO_RAPPORTO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/uscita/record.h"

namespace lettore::rapporto {

// Pages made (the sum of a counter's rises); absent when the counter has fewer than two values.
struct Pagine {
  std::optional<std::int64_t> Totale;
  std::optional<std::int64_t> BN;
  std::optional<std::int64_t> Colore;
};

// The rises counted on one local calendar day ("YYYY-MM-DD") or month ("YYYY-MM").
struct Periodo {
  std::string Quando;
  lettore::rapporto::Pagine Pagine;
};

// One reading's counters, for the counter chart.
struct PuntoContatore {
  Tempo Quando{};
  std::optional<std::int64_t> Totale;
  std::optional<std::int64_t> BN;
  std::optional<std::int64_t> Colore;
};

struct FiguraConsumabile {
  std::string Descrizione;
  std::string Colore;
  std::string Tipo;
  std::optional<std::int64_t> Percentuale;  // the newest one
  std::string Stato;                        // the newest one
  std::vector<Tempo> Cambi;                 // a rise of 20 points or more: a new cartridge
  std::string EsaurimentoPrevisto;          // local date "YYYY-MM-DD", "" when none
  std::optional<std::int64_t> GiorniRimasti;
};

struct FiguraStampante {
  std::string Chiave;  // "matricola:…", "mac:…" or "ip:…"
  // Identity, from the printer's newest reading.
  std::string IP;
  std::string MAC;
  std::string Marca;
  std::string Modello;
  std::string Matricola;
  std::string Nome;
  std::string Posizione;
  std::string Protocollo;  // "snmp", or the reading's own ("ipp", "ipps")
  Tempo Prima{};           // its first letta_il in the period
  Tempo Ultima{};          // its newest letta_il
  std::int64_t Letture = 0;
  std::int64_t Mancate = 0;
  std::optional<Tempo> AssenteDa;
  lettore::rapporto::Pagine Pagine;
  std::vector<Tempo> Azzeramenti;      // falls of the total counter
  std::vector<Periodo> AlGiorno;       // ascending, only days with a rise
  std::vector<Periodo> AlMese;         // ascending, only months with a rise
  lettore::Stato Stato;                // of the newest reading
  std::vector<std::string> Allarmi;    // texts of the newest reading's alerts
  std::vector<FiguraConsumabile> Consumabili;  // in the order of the newest reading
  std::vector<PuntoContatore> Contatore;       // every reading in the period, in time order
};

struct Ignorata {
  std::string File;  // name without folder
  std::string Motivo;
};

struct Rapporto {
  Tempo GeneratoIl{};
  std::string Lettore;  // program version
  std::string Cliente;  // these three from the site's newest reading, "" without one
  std::string PC;
  std::string IDLettore;
  Tempo Dal{};
  Tempo Al{};
  std::int64_t Giorni = 0;
  std::int64_t Letture = 0;  // site readings in the period
  std::vector<Ignorata> Ignorate;
  lettore::rapporto::Pagine Pagine;  // sums over the printers
  std::vector<FiguraStampante> Stampanti;  // by IPv4 address (numerically), then by key
};

// The bounds of the period in days.
inline constexpr std::int64_t kGiorniMinimi = 1;
inline constexpr std::int64_t kGiorniMassimi = 3660;
// A saved reading is a few hundred kilobytes at most; a larger file is skipped unread.
inline constexpr std::uintmax_t kLetturaMassima = 16u << 20;

// The report of the data folder `cartellaDati` over the `giorni` days (24 hours each) up to `ora`,
// made by the program version `versione`. Reads every regular file named *.json in its folder
// `letture` one at a time, keeping only the series the figures need; a file that is no reading
// (unreadable, larger than kLetturaMassima, empty, not JSON, not a reading) is listed in
// `Ignorate` with the reason, in name order. Readings count by their `inizio` in [ora - giorni
// days, ora]. A folder `letture` that is missing gives a report without readings. Errors: the data
// folder does not exist ("cartella dati inesistente: <path>"), or `giorni` is outside
// [kGiorniMinimi, kGiorniMassimi] ("--giorni deve essere tra 1 e 3660").
// Local dates and months follow piattaforma::oraLocale.
Risultato<Rapporto> calcola(const std::string& cartellaDati, std::int64_t giorni, Tempo ora,
                            std::string_view versione);

// The figures as JSON: two-space indentation, the keys in their fixed order, instants in UTC,
// absent texts "", absent numbers and dates null, absent lists []. No line end after the closing
// brace.
std::string jsonRapporto(const Rapporto& r);

// The pages per printer and local month, for a spreadsheet: a UTF-8 byte-order mark, the header
// line, then one line per printer (in the report's order) and month with a rise; fields split by
// ";", quoted with '"' (doubled inside) only when they hold ";", '"', CR or LF; absent figures
// empty; every line ends in CRLF.
std::string csvRapporto(const Rapporto& r);

// The local calendar day of `t` as "YYYY-MM-DD" (piattaforma::oraLocale).
std::string giornoLocale(Tempo t);

}  // namespace lettore::rapporto

#endif  // LETTORE_RAPPORTO_RAPPORTO_H_
