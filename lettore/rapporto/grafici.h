// The charts of the report's page, drawn by the program as inline SVG: no script, no outside
// resource, every text from a printer escaped. Each chart is one <svg> carrying its kind in
// data-grafico ("contatore", "pagine", "consumabili"); a chart with nothing to draw says why in
// its own frame, so that every printer's section has all three. Geometry is in the viewBox's
// units; colours and fonts come from the page's style sheet through classes.
#ifndef LETTORE_RAPPORTO_GRAFICI_H_
#define LETTORE_RAPPORTO_GRAFICI_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/rapporto/rapporto.h"

namespace lettore::rapporto {

struct Punto {
  double x = 0;
  double y = 0;
};

// The most points one line of a chart is drawn with: 120 days of hourly readings would otherwise
// weigh more than the rest of the page. Thinning is for drawing only; figures use every reading.
inline constexpr std::size_t kPuntiMassimi = 500;

// At most `limite` (at least 4) of `punti`, kept in their order: the first, the last, and from
// each of (limite - 2) / 2 equal runs of the rest its lowest and its highest point, so that a rise,
// a fall (a counter reset) and the ends are drawn where they are. A series no longer than
// `limite` comes back unchanged.
std::vector<Punto> assottiglia(const std::vector<Punto>& punti, std::size_t limite = kPuntiMassimi);

// The colour class of a supply's colour word: "nero", "ciano", "magenta", "giallo", or "altro"
// for any other word (drawn grey).
std::string_view classeColore(std::string_view colore);

// The counters over the period [dal, al]: a legend with each counter's newest value, then a line
// per counter (total; black and colour when the printer gives them), a dot for a printer read
// once, and a dashed mark at each reset of the total.
std::string graficoContatore(const FiguraStampante& s, Tempo dal, Tempo al);

// True when the pages over [dal, al] are drawn per month: a period longer than 200 days.
bool pagineAlMese(Tempo dal, Tempo al);

// Pages per local day as bars over [dal, al], black and colour stacked when the printer counts
// colour; per month instead when the period is longer than 200 days (a day would be a hairline).
std::string graficoPagine(const FiguraStampante& s, Tempo dal, Tempo al);

// One bar per supply of the newest reading, in its colorant's colour, with its percentage (or its
// state word when the printer gives none) and the forecast day it runs out.
std::string graficoConsumabili(const FiguraStampante& s);

}  // namespace lettore::rapporto

#endif  // LETTORE_RAPPORTO_GRAFICI_H_
