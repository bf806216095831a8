// Site reports for the page's tests and for the README's picture, built directly as figures:
// hourly counters of printers working office hours on weekdays, with the pages per day and month,
// the resets and the gaps computed from them the way the report counts them.
#ifndef LETTORE_PROVA_SITO_ESEMPIO_H_
#define LETTORE_PROVA_SITO_ESEMPIO_H_

#include <cstdint>
#include <vector>

#include "lettore/rapporto/rapporto.h"

namespace lettore::prova {

// A small office over the 90 days up to `ora`: six printers, colour and black-and-white; one
// with a counter reset and a new toner, one whose cyan runs out within a week, one missing from
// the newest readings, one found and read only once, one with alerts; and one file ignored.
rapporto::Rapporto sitoEsempio(Tempo ora);

// `stampanti` colour printers read every hour for `giorni` days up to `ora`, each with four
// toners, a drum and two alerts: the largest page the report is expected to make.
rapporto::Rapporto sitoGrande(Tempo ora, int stampanti, int giorni);

// Fills a printer's pages, pages per day and month and resets from its counter points (in time
// order), as the report counts them: the rises between consecutive present values, on the local
// day of the later reading; a fall counts nothing.
void contaPagine(rapporto::FiguraStampante& s);

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_SITO_ESEMPIO_H_
