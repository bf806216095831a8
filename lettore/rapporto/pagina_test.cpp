#include "lettore/rapporto/pagina.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lettore/base/testo.h"
#include "lettore/prova/sito_esempio.h"
#include "lettore/rapporto/grafici.h"
#include "lettore/rapporto/html.h"

namespace lettore::rapporto {
namespace pagina_test {

using std::chrono::hours;

Tempo adesso() { return std::chrono::floor<hours>(std::chrono::system_clock::now()); }

std::size_t conta(const std::string& testo, const std::string& cosa) {
  std::size_t n = 0;
  for (auto i = testo.find(cosa); i != std::string::npos; i = testo.find(cosa, i + cosa.size()))
    ++n;
  return n;
}

// The section of the printer with key `chiave`.
std::string sezioneDi(const std::string& pagina, const std::string& chiave) {
  const auto inizio = pagina.find("data-chiave=\"" + chiave + "\"");
  if (inizio == std::string::npos) return "";
  return pagina.substr(inizio, pagina.find("</section>", inizio) - inizio);
}

// The text of every tag of the page (from "<" to ">"): escaped text holds no "<", so each one is
// a tag the page itself wrote.
std::vector<std::string> etichette(const std::string& pagina) {
  std::vector<std::string> out;
  for (auto i = pagina.find('<'); i != std::string::npos; i = pagina.find('<', i + 1))
    out.push_back(pagina.substr(i, pagina.find('>', i) - i + 1));
  return out;
}

// What a page must never hold, whatever the printers sent: a script, an event handler, a
// javascript: link, a link or a resource outside the page. Attribute values are read between
// their quotes, so that an escaped text inside one (a key) is not taken for an attribute.
void controllaSicura(const std::string& pagina) {
  const std::regex valore(R"re(\s([a-zA-Z:-]+)\s*=\s*("[^"]*"|'[^']*'))re");
  for (const std::string& e : etichette(pagina)) {
    SCOPED_TRACE(e);
    for (const std::string vietata : {"<script", "<img", "<iframe", "<object", "<embed", "<link",
                                      "<base", "<form", "<image", "<use", "<foreignObject"})
      EXPECT_NE(minuscolo(e).rfind(minuscolo(vietata), 0), 0u) << vietata;
    std::string fuori;  // the tag without its attribute values
    std::size_t da = 0;
    for (std::sregex_iterator m(e.begin(), e.end(), valore), fine; m != fine; ++m) {
      const std::string nome = minuscolo((*m)[1].str());
      const std::string testo = (*m)[2].str().substr(1, (*m)[2].length() - 2);
      EXPECT_NE(nome.rfind("on", 0), 0u) << nome;
      EXPECT_EQ(nome.find("src"), std::string::npos) << nome;
      if (nome == "href" || nome == "xlink:href") {
        EXPECT_EQ(testo.rfind('#', 0), 0u) << testo;
      }
      if (nome == "http-equiv" || nome == "action" || nome == "formaction" || nome == "data")
        ADD_FAILURE() << nome;
      fuori += e.substr(da, static_cast<std::size_t>(m->position()) - da);
      da = static_cast<std::size_t>(m->position() + m->length());
    }
    fuori += e.substr(da);
    // Nothing else in a tag: an unquoted attribute there would have escaped the checks above.
    EXPECT_EQ(fuori.find('='), std::string::npos) << fuori;
  }
  const auto stile = pagina.find("<style>");
  ASSERT_NE(stile, std::string::npos);
  const std::string css = pagina.substr(stile, pagina.find("</style>") - stile);
  EXPECT_EQ(css.find("url("), std::string::npos);
  EXPECT_EQ(css.find("@import"), std::string::npos);
  EXPECT_EQ(css.find('<'), 0u);
  EXPECT_EQ(pagina.find("javascript:", pagina.find("</style>")),
            pagina.find("javascript:alert(1)</li>"));
}

TEST(Pagina, SitoConAgganciEStruttura) {
  const Rapporto r = prova::sitoEsempio(adesso());
  const std::string p = paginaHtml(r);
  EXPECT_EQ(p.rfind("<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">", 0),
            0u);
  EXPECT_EQ(conta(p, "<section id=\"sito\">"), 1u);
  EXPECT_NE(p.find("@page{size:A4"), std::string::npos);
  EXPECT_NE(p.find("section.stampante{break-before:page}"), std::string::npos);
  controllaSicura(p);
  EXPECT_EQ(p.find("http"), std::string::npos);

  // One section per printer, in the report's order, each with its three charts in order; each row
  // of the table links to the id of its section, and the ids are unique.
  EXPECT_EQ(conta(p, "<section class=\"stampante\""), r.Stampanti.size());
  std::set<std::string> id;
  std::size_t da = 0;
  for (const FiguraStampante& s : r.Stampanti) {
    SCOPED_TRACE(s.Chiave);
    const std::string apertura =
        "<section class=\"stampante\" data-chiave=\"" + s.Chiave + "\" id=\"";
    const auto inizio = p.find(apertura, da);
    ASSERT_NE(inizio, std::string::npos);
    const auto fineId = p.find('"', inizio + apertura.size());
    const std::string idSezione =
        p.substr(inizio + apertura.size(), fineId - inizio - apertura.size());
    EXPECT_TRUE(id.insert(idSezione).second) << idSezione;
    EXPECT_NE(p.find("<a href=\"#" + idSezione + "\">"), std::string::npos);
    const auto fine = p.find("</section>", inizio);
    const std::string sezione = p.substr(inizio, fine - inizio);
    const auto contatore = sezione.find("<svg data-grafico=\"contatore\"");
    const auto pagine = sezione.find("<svg data-grafico=\"pagine\"");
    const auto consumabili = sezione.find("<svg data-grafico=\"consumabili\"");
    EXPECT_NE(contatore, std::string::npos);
    EXPECT_LT(contatore, pagine);
    EXPECT_LT(pagine, consumabili);
    EXPECT_NE(consumabili, std::string::npos);
    da = fine;
  }

  // What a look is for: the toners running out, the missing printer, the reset, the alerts.
  const std::string sito = p.substr(0, p.find("<section id=\"elenco\">"));
  EXPECT_NE(sito.find("Studio Bianchi &amp; Associati"), std::string::npos);
  EXPECT_NE(sito.find("<h3>In esaurimento entro 14 giorni</h3>"), std::string::npos);
  EXPECT_NE(sito.find("Toner ciano TN-426C 6%: finisce il"), std::string::npos);
  EXPECT_NE(sito.find("<h3>Assenti dall'ultima lettura</h3>"), std::string::npos);
  EXPECT_NE(sito.find(">Magazzino</a>"), std::string::npos);
  EXPECT_NE(sito.find("2026-11-14_030000.json"), std::string::npos);
  EXPECT_EQ(conta(p, "<g class=\"azz\">"), 1u);
  EXPECT_NE(p.find("<li class=\"all\">Cassetto 2: carta esaurita</li>"), std::string::npos);
  EXPECT_NE(p.find("<li class=\"avv\">carta in esaurimento</li>"), std::string::npos);
  // A black-and-white printer draws one line; a colour one three.
  const std::string mono = sezioneDi(p, "matricola:PHBQC41872");
  EXPECT_NE(mono.find("Totale (bianco e nero)"), std::string::npos);
  EXPECT_EQ(conta(mono, "<path class=\"s-"), 1u);
  const std::string colori = sezioneDi(p, "matricola:E78241K0N512");
  EXPECT_EQ(conta(colori, "<path class=\"s-"), 3u);
  // The printer read once is a dot, and its pages need a second reading.
  const std::string unaVolta = sezioneDi(p, "matricola:3100R950142");
  EXPECT_EQ(conta(unaVolta, "<path class=\"s-"), 0u);
  EXPECT_EQ(conta(unaVolta, "<circle class=\"f-"), 3u);
  EXPECT_NE(unaVolta.find("Servono almeno due letture del contatore"), std::string::npos);
}

TEST(Pagina, TestiOstiliSonoTesto) {
  const std::string img = "<img src=x onerror=alert(1)>";
  Rapporto r = prova::sitoEsempio(adesso());
  r.Cliente = "Cliente <b>grassetto</b>";
  r.PC = "pc\"onmouseover=\"alert(1)";
  r.Ignorate.push_back({"<svg onload=alert(1)>.json", "javascript:alert(1)"});
  FiguraStampante& s = r.Stampanti[1];
  s.Nome = img;
  s.Chiave = "matricola:\"><img src=x onerror=alert(2)>";
  s.Matricola = "'><script>alert(3)</script>";
  s.Posizione = "<a href=\"http://esempio.invalid/\">qui</a>";
  s.Marca = "</title><script>alert(4)</script>";
  s.Modello = "<style>body{display:none}</style>";
  s.IP = "1.2.3.4\" onfocus=\"alert(5)";
  s.Stato.Stampante = "<iframe src=x>";
  s.Stato.Avvisi = {"</li><script>alert(6)</script>"};
  s.Allarmi = {"<img src=x onerror=alert(7)>", "</ul></section><script>alert(8)</script>"};
  s.Consumabili[0].Descrizione = "<img src=x onerror=alert(9)>";
  s.Consumabili[0].Colore = "\"/><script>alert(10)</script>";
  s.Consumabili[0].Tipo = "<![CDATA[x]]>";
  s.Consumabili[0].Stato = "<script>";
  s.Consumabili[0].Percentuale.reset();
  s.Consumabili[0].EsaurimentoPrevisto = "<img src=x>";
  s.AlGiorno.front().Quando = "<img src=x onerror=alert(11)>";
  s.AlMese.front().Quando = "<img src=x onerror=alert(12)>";
  const std::string p = paginaHtml(r);
  controllaSicura(p);
  EXPECT_EQ(p.find("<img"), std::string::npos);
  EXPECT_EQ(p.find("<script"), std::string::npos);
  EXPECT_EQ(p.find("<iframe"), std::string::npos);
  EXPECT_EQ(p.find("<b>grassetto"), std::string::npos);
  EXPECT_NE(p.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(p.find("data-chiave=\"matricola:&quot;&gt;&lt;img src=x onerror=alert(2)&gt;\""),
            std::string::npos);
  EXPECT_NE(p.find("<li class=\"all\">&lt;img src=x onerror=alert(7)&gt;</li>"), std::string::npos);
  EXPECT_NE(p.find(">&lt;img src=x onerror=alert(9)&gt;</text>"), std::string::npos);
  // The section's id does not come from the key.
  EXPECT_NE(p.find("&gt;\" id=\"stampante-2\">"), std::string::npos);
  // Only the page's own closing tags: none of the hostile ones ended an element early.
  EXPECT_EQ(conta(p, "</section>"), r.Stampanti.size() + 2);
  EXPECT_EQ(conta(p, "</title>"), conta(p, "<title>"));
  EXPECT_EQ(conta(p, "</style>"), 1u);
}

TEST(Pagina, TestoHtml) {
  struct Caso {
    const char* nome;
    std::string testo;
    std::size_t massimo;
    std::string atteso;
  };
  const Caso casi[] = {
      {"segni", "<a href='x'>&\"", 0, "&lt;a href=&#39;x&#39;&gt;&amp;&quot;"},
      {"accenti e simboli", "Perché € – ok", 0, "Perché € – ok"},
      {"byte non UTF-8", "caff\xe8 \xff", 0, "caff\uFFFD \uFFFD"},
      {"sequenza troncata", "a\xe2\x82", 0, "a\uFFFD\uFFFD"},
      {"forma troppo lunga", "\xc0\xbc", 0, "\uFFFD\uFFFD"},
      {"surrogato", "\xed\xa0\x80", 0, "\uFFFD\uFFFD\uFFFD"},
      {"controlli", std::string("a\0b\x1b[31m\r\x7f\xc2\x85", 12), 0,
       "a\uFFFDb\uFFFD[31m\uFFFD\uFFFD\uFFFD"},
      {"tab e a capo restano", "a\tb\nc", 0, "a\tb\nc"},
      {"taglio a caratteri", "àèìòù€", 3, "àèì…"},
      {"taglio dopo l'escape", "<<<<", 2, "&lt;&lt;…"},
      {"entro il limite", "abc", 3, "abc"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(html(c.testo, c.massimo), c.atteso);
  }
  EXPECT_EQ(giornoIt("2027-01-05"), "05/01/2027");
  EXPECT_EQ(meseIt("2026-12"), "dicembre 2026");
  EXPECT_EQ(giornoIt("2027-13-05"), "2027-13-05");
  EXPECT_EQ(meseIt("<b>"), "&lt;b&gt;");
  EXPECT_EQ(numeroIt(1234567), "1.234.567");
  EXPECT_EQ(numeroIt(std::nullopt), "—");
  struct Coordinata {
    double valore;
    const char* atteso;
  };
  for (const Coordinata& c : std::initializer_list<Coordinata>{{0, "0"},
                                                               {12, "12"},
                                                               {12.54, "12.5"},
                                                               {0.46, ".5"},
                                                               {-0.5, "-.5"},
                                                               {-3.21, "-3.2"},
                                                               {0.04, "0"},
                                                               {1e300, "1000000000"}}) {
    std::string s;
    aggiungiCoordinata(s, c.valore);
    EXPECT_EQ(s, c.atteso) << c.valore;
  }
}

// The number of points of an SVG path made of one move and relative line steps.
std::size_t puntiDelTracciato(const std::string& d) {
  const std::regex numero(R"(-?(\d+\.?\d*|\.\d+))");
  const auto n = static_cast<std::size_t>(
      std::distance(std::sregex_iterator(d.begin(), d.end(), numero), std::sregex_iterator()));
  return n / 2;
}

TEST(Pagina, LineeLungheAssottigliate) {
  // 120 days of hourly points, with a reset in the middle.
  std::vector<Punto> punti;
  for (int i = 0; i < 2880; ++i)
    punti.push_back({i * 0.25, i < 1500 ? 200.0 - i * 0.05 : 190.0 - (i - 1500) * 0.05});
  const auto pochi = assottiglia(punti);
  ASSERT_LE(pochi.size(), kPuntiMassimi);
  EXPECT_GE(pochi.size(), kPuntiMassimi - 4);
  EXPECT_EQ(pochi.front().x, punti.front().x);
  EXPECT_EQ(pochi.back().x, punti.back().x);
  for (std::size_t i = 1; i < pochi.size(); ++i) EXPECT_LT(pochi[i - 1].x, pochi[i].x);
  // The fall is drawn where it is: its last point before and first point after are both kept.
  bool prima = false, dopo = false;
  for (const Punto& q : pochi) {
    prima = prima || q.x == punti[1499].x;
    dopo = dopo || q.x == punti[1500].x;
  }
  EXPECT_TRUE(prima && dopo);
  EXPECT_EQ(assottiglia(std::vector<Punto>(punti.begin(), punti.begin() + 500)).size(), 500u);

  // On the page: every line of a printer read hourly for 120 days.
  const Rapporto r = prova::sitoGrande(adesso(), 1, 120);
  ASSERT_EQ(r.Stampanti[0].Contatore.size(), 2880u);
  const std::string p = paginaHtml(r);
  const std::regex linea("<path class=\"s-(tot|bn|co)\" d=\"([^\"]*)\"");
  std::size_t linee = 0;
  for (std::sregex_iterator m(p.begin(), p.end(), linea), fine; m != fine; ++m) {
    ++linee;
    SCOPED_TRACE((*m)[1].str());
    EXPECT_LE(puntiDelTracciato((*m)[2].str()), kPuntiMassimi);
    EXPECT_GE(puntiDelTracciato((*m)[2].str()), 200u);
  }
  EXPECT_EQ(linee, 3u);
}

TEST(Pagina, SenzaLettureEGraficiVuoti) {
  Rapporto vuoto;
  vuoto.Giorni = 31;
  vuoto.Al = adesso();
  vuoto.Dal = vuoto.Al - hours(24 * 31);
  vuoto.GeneratoIl = vuoto.Al;
  std::string p = paginaHtml(vuoto);
  EXPECT_NE(p.find("Nessuna lettura negli ultimi 31 giorni"), std::string::npos);
  EXPECT_EQ(conta(p, "<section id=\"sito\">"), 1u);
  EXPECT_EQ(p.find("<section class=\"stampante\""), std::string::npos);
  EXPECT_EQ(p.find("<table"), std::string::npos);
  controllaSicura(p);

  // A printer that answered with nothing but its address: each chart says why it is empty.
  Rapporto r = vuoto;
  r.Letture = 1;
  FiguraStampante s;
  s.Chiave = "ip:10.1.2.3";
  s.IP = "10.1.2.3";
  s.Prima = s.Ultima = r.Al;
  s.Letture = 1;
  s.Contatore.push_back({r.Al, std::nullopt, std::nullopt, std::nullopt});
  r.Stampanti.push_back(s);
  p = paginaHtml(r);
  EXPECT_EQ(p.find("Nessuna lettura negli ultimi"), std::string::npos);
  EXPECT_NE(p.find("<h2>10.1.2.3</h2>"), std::string::npos);
  for (const char* motivo :
       {"Nessun contatore nelle letture del periodo",
        "Servono almeno due letture del contatore per contare le pagine",
        "Nessun consumabile nell'ultima lettura", "Nessun avviso né allarme nell'ultima lettura."})
    EXPECT_NE(p.find(motivo), std::string::npos) << motivo;
  for (const char* grafico : {"contatore", "pagine", "consumabili"})
    EXPECT_EQ(conta(p, fmt::format("<svg data-grafico=\"{}\"", grafico)), 1u) << grafico;
  controllaSicura(p);
}

// Figures no real printer gives, but a reading file can hold: every chart is still drawn, within
// its frame, without undefined arithmetic (the sanitizer build runs this too).
TEST(Pagina, ValoriEstremiNeiGrafici) {
  constexpr std::int64_t kMassimo = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMinimo = std::numeric_limits<std::int64_t>::min();
  Rapporto r = prova::sitoGrande(adesso(), 1, 3);
  FiguraStampante& s = r.Stampanti[0];
  s.Contatore.push_back({r.Al + hours(1000), kMassimo, kMinimo, 0});
  s.Contatore.push_back({r.Dal - hours(1000), kMinimo, kMassimo, kMassimo});
  s.Contatore.push_back({r.Al, kMassimo - 1, kMassimo, kMassimo});
  for (int i = 0; i < 10000; ++i) s.Azzeramenti.push_back(r.Dal + std::chrono::seconds(26 * i));
  s.AlGiorno.push_back({"2027-02-30", {kMassimo, kMassimo, kMassimo}});
  s.AlGiorno.push_back({"9999-99-99", {kMinimo, kMinimo, kMinimo}});
  s.AlGiorno.push_back({"", {1, 1, 1}});
  s.AlMese.push_back({"0000-00", {kMassimo, std::nullopt, kMinimo}});
  s.Consumabili[0].Percentuale = 250;
  s.Consumabili[1].Percentuale = -5;
  s.Consumabili[2].GiorniRimasti = kMassimo;
  s.Consumabili[3].GiorniRimasti = kMinimo;
  s.Consumabili[3].EsaurimentoPrevisto = "non è una data";
  s.Pagine = {kMassimo, kMinimo, kMassimo};
  s.Prima = r.Al;
  s.Ultima = r.Dal;
  const std::string p = paginaHtml(r);
  controllaSicura(p);
  // At most one mark per pixel column of the plot.
  const std::size_t segni = conta(p, "<g class=\"azz\">");
  EXPECT_LE(segni, 683u);
  EXPECT_GE(segni, 600u);
  const std::regex coordinata(R"re(\s(x|y|cx|cy|width|height)="(-?[0-9.]+)")re");
  for (std::sregex_iterator m(p.begin(), p.end(), coordinata), fine; m != fine; ++m) {
    const double v = std::stod((*m)[2].str());
    EXPECT_GE(v, -1);
    EXPECT_LE(v, 800) << (*m)[0].str();
  }
}

TEST(Pagina, CinquantaStampantiPerCentoventiGiorniSottoDueMB) {
  const Rapporto r = prova::sitoGrande(adesso(), 50, 120);
  const std::string p = paginaHtml(r);
  EXPECT_EQ(conta(p, "<section class=\"stampante\""), 50u);
  EXPECT_LT(p.size(), 2u * 1024 * 1024);
  RecordProperty("byte", static_cast<int>(p.size()));
  std::printf("pagina di 50 stampanti per 120 giorni: %zu byte\n", p.size());
}

}  // namespace pagina_test
}  // namespace lettore::rapporto
