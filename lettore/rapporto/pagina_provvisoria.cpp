// A plain stand-in for the report page until its real layout is in: the same hooks (the site
// section, one section per printer keyed as the figures are) and the text of an empty period.
#include <fmt/format.h>

#include "lettore/rapporto/pagina.h"

namespace lettore::rapporto {
namespace {

std::string html(std::string_view t) {
  std::string s;
  for (char c : t) {
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&quot;";
        break;
      case '\'':
        s += "&#39;";
        break;
      default:
        s += c;
    }
  }
  return s;
}

}  // namespace

std::string paginaHtml(const Rapporto& r) {
  std::string p =
      "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Rapporto stampanti</title>\n</head>\n<body>\n<section id=\"sito\">\n";
  p += fmt::format("<h1>{}</h1>\n<p>{} · {} stampanti · {} letture</p>\n", html(r.Cliente),
                   html(r.PC), r.Stampanti.size(), r.Letture);
  if (r.Letture == 0) p += fmt::format("<p>Nessuna lettura negli ultimi {} giorni</p>\n", r.Giorni);
  p += "</section>\n";
  for (const FiguraStampante& f : r.Stampanti) {
    p += fmt::format(
        "<section class=\"stampante\" data-chiave=\"{}\">\n<h2>{} {}</h2>\n"
        "<p>{}</p>\n</section>\n",
        html(f.Chiave), html(f.Marca), html(f.Modello), html(f.Nome));
  }
  p += "</body>\n</html>\n";
  return p;
}

}  // namespace lettore::rapporto
