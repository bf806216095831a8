// The site report as one offline HTML page: no script, no outside resource, charts drawn by the
// program as inline SVG, every text from a printer or a file escaped. Printable on A4, one printer
// per page.
#ifndef LETTORE_RAPPORTO_PAGINA_H_
#define LETTORE_RAPPORTO_PAGINA_H_

#include <string>

#include "lettore/rapporto/rapporto.h"

namespace lettore::rapporto {

// The whole page (UTF-8) for `r`.
std::string paginaHtml(const Rapporto& r);

}  // namespace lettore::rapporto

#endif  // LETTORE_RAPPORTO_PAGINA_H_
