#include "lettore/rapporto/pagina.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lettore/base/testo.h"
#include "lettore/rapporto/grafici.h"
#include "lettore/rapporto/html.h"

namespace lettore::rapporto {
namespace pagina_html {

// Within these a supply counts as running out, on the summary and in the table.
constexpr std::int64_t kGiorniAllarme = 14;
// The longest texts a printer's fields may put on the page, in characters; names of any length
// would otherwise stretch the table and the page.
constexpr std::size_t kBreve = 80;
constexpr std::size_t kLungo = 300;
// Lists that a printer or a folder can make as long as it likes are shown up to here, with a
// count of the rest (the JSON holds them all).
constexpr std::size_t kVociMassime = 100;

// The page's only style sheet. Sizes in px for the screen; on paper each printer starts a page.
constexpr std::string_view kStile = R"(
:root{--testo:#1d2939;--tenue:#667085;--linea:#e4e7ec;--fondo:#f2f4f7;--blu:#155eef;
--ok:#067647;--ok-f:#dcfae6;--avv:#b54708;--avv-f:#fef0c7;--grave:#b42318;--grave-f:#fee4e2}
*{box-sizing:border-box}
html{background:var(--fondo)}
body{margin:0;color:var(--testo);font:14px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,
"Helvetica Neue",Arial,"Noto Sans","Liberation Sans","DejaVu Sans",sans-serif;
font-variant-numeric:tabular-nums;-webkit-print-color-adjust:exact;print-color-adjust:exact}
main{max-width:1200px;margin:0 auto;padding:28px 24px 40px}
section{background:#fff;border:1px solid var(--linea);border-radius:12px;padding:24px 28px;
margin:0 0 20px;box-shadow:0 1px 2px rgba(16,24,40,.04)}
h1{font-size:28px;line-height:1.2;margin:4px 0 4px;font-weight:700;letter-spacing:-.01em}
h2{font-size:22px;line-height:1.25;margin:4px 0 2px;font-weight:700;letter-spacing:-.01em}
h3{font-size:12px;text-transform:uppercase;letter-spacing:.07em;color:var(--tenue);
margin:26px 0 8px;font-weight:600}
a{color:var(--blu);text-decoration:none}
a:hover{text-decoration:underline}
small{font-size:12px;color:var(--tenue)}
.occhiello{margin:0;font-size:12px;text-transform:uppercase;letter-spacing:.08em;
color:var(--tenue);font-weight:600}
.sotto{margin:0;color:var(--tenue)}
.sotto b{color:var(--testo);font-weight:600}
.testa{display:flex;justify-content:space-between;align-items:flex-start;gap:24px}
.periodo{text-align:right;white-space:nowrap}
.periodo b{display:block;font-size:17px}
.schede{display:grid;grid-template-columns:repeat(auto-fit,minmax(150px,1fr));gap:12px;
margin:22px 0 0}
.scheda{border:1px solid var(--linea);border-radius:10px;padding:12px 14px}
.scheda span{display:block;font-size:12px;color:var(--tenue)}
.scheda b{display:block;font-size:26px;line-height:1.3;font-weight:700}
.scheda.avv b{color:var(--avv)}
.scheda.grave b{color:var(--grave)}
.scheda.zero b{color:var(--tenue)}
.elenchi{display:grid;grid-template-columns:repeat(auto-fit,minmax(320px,1fr));gap:0 28px}
ul.voci{margin:0;padding:0;list-style:none}
ul.voci li{padding:5px 0;border-bottom:1px solid var(--linea)}
ul.voci li:last-child{border-bottom:0}
.vuoto-sito{margin:22px 0 0;padding:18px;border-radius:10px;background:var(--fondo);
font-size:17px;font-weight:600;text-align:center;color:var(--tenue)}
.generato{margin:22px 0 0;font-size:12px;color:var(--tenue)}
.scorre{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:12.5px}
th{font-size:11px;text-transform:uppercase;letter-spacing:.05em;color:var(--tenue);
font-weight:600;text-align:left;vertical-align:bottom;border-bottom:1px solid var(--linea);
padding:6px}
td{padding:8px 6px;border-bottom:1px solid var(--linea);vertical-align:top}
tbody tr:last-child td{border-bottom:0}
tbody tr:hover td{background:#f9fafb}
.n{text-align:right;white-space:nowrap}
.nw{white-space:nowrap}
.tenue{color:var(--tenue)}
.pill{display:inline-block;padding:1px 9px;border-radius:999px;font-size:12px;font-weight:600;
white-space:nowrap;background:#f2f4f7;color:#475467}
.pill.ok{background:var(--ok-f);color:var(--ok)}
.pill.avv{background:var(--avv-f);color:var(--avv)}
.pill.grave{background:var(--grave-f);color:var(--grave)}
.barretta{display:inline-block;width:44px;height:8px;border-radius:4px;background:#eaecf0;
vertical-align:middle;margin-right:6px;overflow:hidden}
.barretta i{display:block;height:100%;border-radius:4px}
.basso{color:var(--grave);font-weight:600}
.fatti{display:grid;grid-template-columns:repeat(auto-fill,minmax(130px,1fr));gap:12px 20px;
margin:20px 0 0;padding:14px 0 0;border-top:1px solid var(--linea)}
.fatti div{min-width:0}
.fatti dt{font-size:12px;color:var(--tenue)}
.fatti dd{margin:0;font-size:17px;font-weight:650;white-space:nowrap}
.fatti dd small{font-weight:400}
.fatti dd.data{font-size:14px;padding-top:3px}
.banner{margin:16px 0 0;padding:10px 14px;border-radius:8px;background:var(--grave-f);
color:var(--grave);font-weight:600}
.legenda{list-style:none;margin:0 0 4px;padding:0;display:flex;flex-wrap:wrap;gap:2px 20px;
font-size:13px;color:var(--tenue)}
.legenda b{color:var(--testo)}
.legenda i{display:inline-block;vertical-align:middle;margin:-2px 7px 0 0}
.legenda [class^=q-]{width:10px;height:10px;border-radius:2px}
.q-tot{background:#155eef}
.q-bn{background:#475467}
.q-co{background:#dd2590}
svg{display:block;width:100%;height:auto}
svg text{font-size:10px;fill:#667085}
text.pt{font-size:11px;font-weight:600;fill:#1d2939}
.t-tot{fill:#155eef}
.t-bn{fill:#475467}
.t-co{fill:#dd2590}
.griglia{fill:none;stroke:#eaecf0;stroke-width:1}
.griglia.v{stroke:#f2f4f7}
.asse{fill:none;stroke:#98a2b3;stroke-width:1}
text.ay{text-anchor:end}
text.ax{text-anchor:middle}
text.ax.d{text-anchor:end}
text.ax.s{text-anchor:start}
[class^=s-]{fill:none;stroke-width:1.6;stroke-linejoin:round;stroke-linecap:round}
.s-tot{stroke:#155eef}
.s-bn{stroke:#475467}
.s-co{stroke:#dd2590}
.f-tot{fill:#155eef}
.f-bn{fill:#475467}
.f-co{fill:#dd2590}
[class^=f-]{stroke:#fff;stroke-width:1.5}
.azz path{stroke:#f79009;stroke-width:1.5;stroke-dasharray:4 3}
.azz text{fill:#b54708;font-size:9.5px;font-weight:600}
.barre path{fill:none;stroke:#475467}
.barre path+path{stroke:#dd2590}
.barre.tot path{stroke:#155eef}
.barre g:hover path{opacity:.7}
rect.vuoto{fill:#f9fafb;stroke:#e4e7ec}
text.vuoto{text-anchor:middle;font-size:11px;fill:#667085}
.traccia{fill:#eaecf0}
text.cn{font-size:11px;font-weight:600;fill:#1d2939}
text.cs{font-size:9.5px;fill:#667085}
text.cp{font-size:12px;font-weight:700;fill:#1d2939}
text.cf{font-size:10.5px;font-weight:600;fill:#344054}
text.basso{fill:#b42318}
.c-nero{fill:#101828;background:#101828}
.c-ciano{fill:#00a6e0;background:#00a6e0}
.c-magenta{fill:#e0218a;background:#e0218a}
.c-giallo{fill:#fdd10b;background:#fdd10b;stroke:#dcb000}
.c-altro{fill:#98a2b3;background:#98a2b3}
table.mesi{width:auto;min-width:420px;margin:10px 0 0;font-size:12.5px}
table.mesi td,table.mesi th{padding:4px 12px 4px 0}
ul.messaggi{margin:0;padding:0;list-style:none}
ul.messaggi li{padding:6px 10px;margin:0 0 6px;border-radius:6px;border-left:3px solid}
ul.messaggi li.avv{background:var(--avv-f);border-color:#f79009}
ul.messaggi li.all{background:var(--grave-f);border-color:#f04438}
.nulla{margin:0;color:var(--tenue)}
.su{margin:22px 0 0;font-size:13px}
@page{size:A4;margin:12mm 11mm}
section.stampante{break-before:page}
@media print{
html,body{background:#fff}
body{font-size:8.5pt}
main{max-width:none;padding:0}
section{border:0;border-radius:0;box-shadow:none;padding:0;margin:0 0 5mm}
h1{font-size:17pt}
h2{font-size:14pt}
h3{margin:9px 0 3px;font-size:7pt}
.scorre{overflow:visible}
table{font-size:7pt}
th{font-size:6pt;letter-spacing:0}
td,th{padding:3px 4px}
.schede{gap:6px;margin-top:10px}
.scheda{padding:6px 8px}
.scheda b{font-size:15pt}
.fatti{margin-top:8px;padding-top:8px;gap:4px 12px}
.fatti dd{font-size:11pt}
.fatti dd.data{font-size:8.5pt;padding-top:2px}
.banner{margin-top:8px;padding:5px 10px}
.blocco svg{width:80%}
.fatti{grid-template-columns:repeat(7,1fr)}
.fatti dd{white-space:normal}
.schede{grid-template-columns:repeat(6,1fr)}
small,.legenda,.generato{font-size:6.5pt}
.periodo b{font-size:11pt}
table.mesi{font-size:7pt;margin-top:4px}
table.mesi td,table.mesi th{padding:1px 12px 1px 0}
ul.messaggi li{padding:3px 8px;margin-bottom:3px}
a{color:inherit}
.su{display:none}
.blocco,tr,.schede,.fatti,.testa,ul.messaggi li{break-inside:avoid}
}
)";

std::string idSezione(std::size_t indice) { return fmt::format("stampante-{}", indice + 1); }

// What names a printer to people: its name, else its model, else its address or key.
std::string nome(const FiguraStampante& s) {
  if (!s.Nome.empty()) return html(s.Nome, kBreve);
  std::string marcaModello = s.Marca;
  if (!s.Modello.empty()) marcaModello += (marcaModello.empty() ? "" : " ") + s.Modello;
  if (!marcaModello.empty()) return html(marcaModello, kBreve);
  return html(s.IP.empty() ? s.Chiave : s.IP, kBreve);
}

const FiguraConsumabile* piuBasso(const FiguraStampante& s) {
  const FiguraConsumabile* basso = nullptr;
  for (const FiguraConsumabile& f : s.Consumabili)
    if (f.Percentuale && (!basso || *f.Percentuale < *basso->Percentuale)) basso = &f;
  return basso;
}

bool finisce(const FiguraConsumabile& f) {
  return f.GiorniRimasti && *f.GiorniRimasti <= kGiorniAllarme;
}

std::string nomeConsumabile(const FiguraConsumabile& f) {
  if (!f.Descrizione.empty()) return html(f.Descrizione, 40);
  std::string t = f.Tipo.empty() ? std::string("consumabile") : f.Tipo;
  if (!f.Colore.empty()) t += " " + f.Colore;
  return html(t, 40);
}

// The state as one pill: absent, stopped and warned first, since those are what a look is for.
std::string pillStato(const FiguraStampante& s) {
  if (s.AssenteDa) return "<span class=\"pill grave\">assente</span>";
  std::string_view parola = !s.Stato.Stampante.empty()     ? std::string_view(s.Stato.Stampante)
                            : !s.Stato.Dispositivo.empty() ? std::string_view(s.Stato.Dispositivo)
                                                           : std::string_view("sconosciuto");
  std::string_view classe = "";
  if (s.Stato.Dispositivo == "ferma")
    classe = " grave";
  else if (!s.Stato.Avvisi.empty() || !s.Allarmi.empty() || s.Stato.Dispositivo == "avviso")
    classe = " avv";
  else if (parola == "pronta" || parola == "in stampa" || parola == "in riscaldamento" ||
           parola == "in funzione")
    classe = " ok";
  return fmt::format("<span class=\"pill{}\">{}</span>", classe, html(parola, 30));
}

std::string barretta(const FiguraConsumabile& f) {
  const std::int64_t p = std::clamp<std::int64_t>(f.Percentuale.value_or(0), 0, 100);
  return fmt::format("<span class=\"barretta\"><i class=\"c-{}\" style=\"width:{}%\"></i></span>",
                     classeColore(f.Colore), p);
}

std::string previsione(const FiguraConsumabile& f) {
  if (!f.GiorniRimasti) return "";
  if (f.Percentuale && *f.Percentuale <= 0) return "esaurito";
  if (*f.GiorniRimasti <= 0)
    return f.EsaurimentoPrevisto.empty()
               ? std::string("da sostituire")
               : "esaurimento previsto dal " + giornoIt(f.EsaurimentoPrevisto);
  const std::string tra = fmt::format("tra {} {}", numeroIt(f.GiorniRimasti),
                                      *f.GiorniRimasti == 1 ? "giorno" : "giorni");
  if (f.EsaurimentoPrevisto.empty()) return "finisce " + tra;
  return fmt::format("finisce il {} ({})", giornoIt(f.EsaurimentoPrevisto), tra);
}

// "… e altre N" under a list cut at kVociMassime.
std::string resto(std::size_t totale, std::string_view cosa) {
  if (totale <= kVociMassime) return "";
  return fmt::format("<li class=\"tenue\">… e {} {}</li>",
                     numeroIt(static_cast<std::int64_t>(totale - kVociMassime)), cosa);
}

std::string scheda(std::string_view titolo, const std::string& valore, std::string_view classe,
                   std::string_view nota = "") {
  return fmt::format("<div class=\"scheda{}\"><span>{}</span><b>{}</b>{}</div>", classe, titolo,
                     valore, nota.empty() ? "" : fmt::format("<small>{}</small>", nota));
}

void sito(std::string& out, const Rapporto& r) {
  out += "<section id=\"sito\">\n<div class=\"testa\"><div>";
  out += "<p class=\"occhiello\">Rapporto delle stampanti</p>";
  out += fmt::format("<h1>{}</h1>", r.Cliente.empty() ? std::string("Sito senza nome cliente")
                                                      : html(r.Cliente, kBreve));
  out += "<p class=\"sotto\">";
  if (!r.PC.empty()) out += fmt::format("Computer <b>{}</b>", html(r.PC, kBreve));
  if (!r.IDLettore.empty())
    out += fmt::format("{}Lettore <b>{}</b>", r.PC.empty() ? "" : " · ", html(r.IDLettore, kBreve));
  out += "</p></div>";
  out += fmt::format(
      "<div class=\"periodo\"><span class=\"occhiello\">Periodo</span><b>{} – {}</b>"
      "<small>{} · {}</small></div></div>\n",
      dataLocale(r.Dal), dataLocale(r.Al),
      r.Giorni == 1 ? std::string("ultimo giorno") : "ultimi " + numeroIt(r.Giorni) + " giorni",
      r.Letture == 1 ? std::string("1 lettura") : numeroIt(r.Letture) + " letture");

  if (r.Letture == 0) {
    out += fmt::format("<p class=\"vuoto-sito\">Nessuna lettura negli ultimi {} giorni</p>\n",
                       r.Giorni);
  } else if (r.Stampanti.empty()) {
    out += "<p class=\"vuoto-sito\">Nessuna stampante nelle letture del periodo</p>\n";
  } else {
    std::vector<std::size_t> finiscono, assenti;
    for (std::size_t i = 0; i < r.Stampanti.size(); ++i) {
      const FiguraStampante& s = r.Stampanti[i];
      if (std::any_of(s.Consumabili.begin(), s.Consumabili.end(), finisce)) finiscono.push_back(i);
      if (s.AssenteDa) assenti.push_back(i);
    }
    auto quante = [](std::size_t n) { return numeroIt(static_cast<std::int64_t>(n)); };
    out += "<div class=\"schede\">";
    out += scheda("Stampanti", quante(r.Stampanti.size()), "");
    out += scheda("Pagine in B/N", numeroIt(r.Pagine.BN), "");
    out += scheda("Pagine a colori", numeroIt(r.Pagine.Colore), "");
    out += scheda("Pagine in totale", numeroIt(r.Pagine.Totale), "");
    out += scheda("In esaurimento", quante(finiscono.size()), finiscono.empty() ? " zero" : " avv",
                  "entro 14 giorni");
    out += scheda("Assenti", quante(assenti.size()), assenti.empty() ? " zero" : " grave",
                  "dall'ultima lettura");
    out += "</div>\n";

    if (!finiscono.empty() || !assenti.empty()) {
      out += "<div class=\"elenchi\">";
      if (!finiscono.empty()) {
        out += "<div><h3>In esaurimento entro 14 giorni</h3><ul class=\"voci\">";
        for (std::size_t i : finiscono) {
          const FiguraStampante& s = r.Stampanti[i];
          out += fmt::format("<li><a href=\"#{}\">{}</a>", idSezione(i), nome(s));
          for (const FiguraConsumabile& f : s.Consumabili)
            if (finisce(f))
              out += fmt::format("<br><small>{}{}: {}</small>", nomeConsumabile(f),
                                 f.Percentuale ? fmt::format(" {}%", *f.Percentuale) : "",
                                 previsione(f));
          out += "</li>";
        }
        out += "</ul></div>";
      }
      if (!assenti.empty()) {
        out += "<div><h3>Assenti dall'ultima lettura</h3><ul class=\"voci\">";
        for (std::size_t i : assenti) {
          const FiguraStampante& s = r.Stampanti[i];
          out += fmt::format(
              "<li><a href=\"#{}\">{}</a><br><small>{} · assente dal {} · ultima lettura {}"
              "</small></li>",
              idSezione(i), nome(s), html(s.IP, kBreve), dataOraLocale(*s.AssenteDa),
              dataOraLocale(s.Ultima));
        }
        out += "</ul></div>";
      }
      out += "</div>\n";
    }
  }

  if (!r.Ignorate.empty()) {
    out += fmt::format("<h3>Letture ignorate ({})</h3><ul class=\"voci\">",
                       numeroIt(static_cast<std::int64_t>(r.Ignorate.size())));
    for (std::size_t i = 0; i < std::min(r.Ignorate.size(), kVociMassime); ++i)
      out += fmt::format("<li><b>{}</b>: {}</li>", html(r.Ignorate[i].File, kBreve),
                         html(r.Ignorate[i].Motivo, kLungo));
    out += resto(r.Ignorate.size(), "altre") + "</ul>\n";
  }
  out += fmt::format(
      "<p class=\"generato\">Generato il {} da lettore {} · date e ore nell'ora locale del "
      "computer</p>\n</section>\n",
      dataOraLocale(r.GeneratoIl), html(r.Lettore, 40));
}

void elenco(std::string& out, const Rapporto& r) {
  out +=
      "<section id=\"elenco\">\n<h2>Stampanti</h2>\n<div "
      "class=\"scorre\"><table>\n<thead><tr><th>IP</th>"
      "<th>Marca</th><th>Modello</th><th>Matricola</th><th>Nome</th><th>Posizione</th>"
      "<th class=\"n\">Pagine B/N</th><th class=\"n\">Pagine colore</th>"
      "<th>Consumabile più basso</th><th>Stato</th><th>Ultima lettura</th></tr></thead>\n"
      "<tbody>\n";
  for (std::size_t i = 0; i < r.Stampanti.size(); ++i) {
    const FiguraStampante& s = r.Stampanti[i];
    const std::string id = idSezione(i);
    std::string consumabile = "<span class=\"tenue\">—</span>";
    if (const FiguraConsumabile* f = piuBasso(s))
      consumabile = fmt::format("<span class=\"nw{}\">{}{}%</span><br><small>{}</small>",
                                finisce(*f) || *f->Percentuale <= 10 ? " basso" : "", barretta(*f),
                                *f->Percentuale, nomeConsumabile(*f));
    std::string stato = pillStato(s);
    const std::size_t messaggi = s.Stato.Avvisi.size() + s.Allarmi.size();
    if (s.AssenteDa)
      stato += fmt::format("<br><small>dal {}</small>", dataOraLocale(*s.AssenteDa));
    else if (messaggi > 0)
      stato +=
          fmt::format("<br><small>{} {}</small>", numeroIt(static_cast<std::int64_t>(messaggi)),
                      messaggi == 1 ? "avviso" : "avvisi");
    out += fmt::format(
        "<tr><td class=\"nw\"><a href=\"#{}\">{}</a></td><td>{}</td><td>{}</td><td>{}</td>"
        "<td><a href=\"#{}\">{}</a></td><td>{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td>"
        "<td>{}</td><td>{}</td><td>{}</td></tr>\n",
        id, s.IP.empty() ? std::string("—") : html(s.IP, kBreve), html(s.Marca, kBreve),
        html(s.Modello, kBreve), html(s.Matricola, kBreve), id, nome(s), html(s.Posizione, kBreve),
        numeroIt(s.Pagine.BN), numeroIt(s.Pagine.Colore), consumabile, stato,
        dataOraLocale(s.Ultima));
  }
  out += "</tbody>\n</table></div>\n</section>\n";
}

std::string fatto(std::string_view titolo, const std::string& valore) {
  return fmt::format("<div><dt>{}</dt><dd>{}</dd></div>", titolo, valore);
}

// Where the charts' time axis starts: the period's start, or the site's first reading in it when
// that is later (a site read for two days would otherwise show a sliver at the right of a month),
// with at least a day shown.
Tempo inizioAsse(const Rapporto& r) {
  Tempo prima = r.Al - std::chrono::hours(24);
  for (const FiguraStampante& s : r.Stampanti) prima = std::min(prima, s.Prima);
  return std::max(r.Dal, prima);
}

void stampante(std::string& out, const Rapporto& r, std::size_t indice) {
  const FiguraStampante& s = r.Stampanti[indice];
  out += fmt::format("<section class=\"stampante\" data-chiave=\"{}\" id=\"{}\">\n", html(s.Chiave),
                     idSezione(indice));
  std::string marcaModello = html(s.Marca, kBreve);
  if (!s.Modello.empty())
    marcaModello += (marcaModello.empty() ? "" : " ") + html(s.Modello, kBreve);
  std::vector<std::string> identita;
  if (!s.IP.empty()) identita.push_back(fmt::format("IP <b>{}</b>", html(s.IP, kBreve)));
  if (!s.Matricola.empty())
    identita.push_back(fmt::format("matricola <b>{}</b>", html(s.Matricola, kBreve)));
  if (!s.MAC.empty()) identita.push_back(fmt::format("MAC {}", html(s.MAC, kBreve)));
  if (!s.Posizione.empty()) identita.push_back(html(s.Posizione, kBreve));
  identita.push_back(s.Protocollo.empty() || s.Protocollo == "snmp"
                         ? std::string("SNMP")
                         : html(minuscolo(s.Protocollo) == "ipps" ? "IPP su TLS" : "IPP"));
  std::string riga;
  for (const std::string& pezzo : identita) riga += (riga.empty() ? "" : " · ") + pezzo;
  out += fmt::format(
      "<div class=\"testa\"><div><p class=\"occhiello\">{}</p><h2>{}</h2><p class=\"sotto\">{}"
      "</p></div>{}</div>\n",
      marcaModello.empty() ? std::string("Stampante") : marcaModello, nome(s), riga, pillStato(s));
  if (s.AssenteDa)
    out += fmt::format(
        "<p class=\"banner\">Assente dalle letture dal {}: l'ultima lettura riuscita è del "
        "{}.</p>\n",
        dataOraLocale(*s.AssenteDa), dataOraLocale(s.Ultima));

  // Pages a day over the days this printer was read: a printer read for an hour has no average.
  std::string media = "—";
  const double giorni = std::chrono::duration<double>(s.Ultima - s.Prima).count() / 86400;
  if (s.Pagine.Totale && giorni >= 1)
    media = numeroIt(static_cast<std::int64_t>(
        std::llround(std::min(static_cast<double>(*s.Pagine.Totale) / giorni, 9e18))));
  out += "<dl class=\"fatti\">";
  out += fatto("Pagine nel periodo", numeroIt(s.Pagine.Totale));
  out += fatto("Bianco e nero", numeroIt(s.Pagine.BN));
  out += fatto("Colore", numeroIt(s.Pagine.Colore));
  out += fatto("Media al giorno", media);
  out += fatto("Letture", s.Mancate > 0 ? fmt::format("{} <small>({} mancate)</small>",
                                                      numeroIt(s.Letture), numeroIt(s.Mancate))
                                        : numeroIt(s.Letture));
  out += fmt::format("<div><dt>Prima lettura</dt><dd class=\"data\">{}</dd></div>",
                     dataOraLocale(s.Prima));
  out += fmt::format("<div><dt>Ultima lettura</dt><dd class=\"data\">{}</dd></div>",
                     dataOraLocale(s.Ultima));
  out += "</dl>\n";

  const Tempo dal = inizioAsse(r);
  // Each heading stays with its chart on paper.
  out +=
      "<div class=\"blocco\"><h3>Contatore</h3>\n" + graficoContatore(s, dal, r.Al) + "</div>\n";
  const bool mensile = pagineAlMese(dal, r.Al);
  out += fmt::format("<div class=\"blocco\"><h3>{}</h3>\n",
                     mensile ? "Pagine al mese" : "Pagine al giorno") +
         graficoPagine(s, dal, r.Al) + "</div>\n";
  if (!s.AlMese.empty()) {
    out +=
        "<table class=\"mesi\"><thead><tr><th>Mese</th><th class=\"n\">Totale</th>"
        "<th class=\"n\">Bianco e nero</th><th class=\"n\">Colore</th></tr></thead><tbody>";
    for (const Periodo& m : s.AlMese)
      out += fmt::format(
          "<tr><td>{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td>"
          "<td class=\"n\">{}</td></tr>",
          meseIt(m.Quando), numeroIt(m.Pagine.Totale), numeroIt(m.Pagine.BN),
          numeroIt(m.Pagine.Colore));
    out += "</tbody></table>\n";
  }
  out += "<div class=\"blocco\"><h3>Consumabili</h3>\n" + graficoConsumabili(s) + "</div>\n";

  out += "<div class=\"blocco\"><h3>Avvisi e allarmi</h3>\n";
  if (s.Stato.Avvisi.empty() && s.Allarmi.empty()) {
    out += "<p class=\"nulla\">Nessun avviso né allarme nell'ultima lettura.</p>\n";
  } else {
    out += "<ul class=\"messaggi\">";
    for (std::size_t i = 0; i < std::min(s.Stato.Avvisi.size(), kVociMassime); ++i)
      out += fmt::format("<li class=\"avv\">{}</li>", html(s.Stato.Avvisi[i], kLungo));
    out += resto(s.Stato.Avvisi.size(), "altri avvisi");
    for (std::size_t i = 0; i < std::min(s.Allarmi.size(), kVociMassime); ++i)
      out += fmt::format("<li class=\"all\">{}</li>", html(s.Allarmi[i], kLungo));
    out += resto(s.Allarmi.size(), "altri allarmi");
    out += "</ul>\n";
  }
  out +=
      "</div>\n<p class=\"su\"><a href=\"#elenco\">↑ Elenco delle stampanti</a></p>\n</section>\n";
}

}  // namespace pagina_html

std::string paginaHtml(const Rapporto& r) {
  using namespace pagina_html;
  std::string out;
  out.reserve(64 * 1024 + r.Stampanti.size() * 40 * 1024);
  out +=
      "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light\">\n";
  out += fmt::format("<title>Rapporto delle stampanti{}{}</title>\n",
                     r.Cliente.empty() ? "" : " · ", html(r.Cliente, kBreve));
  out += "<style>";
  out += kStile;
  out += "</style>\n</head>\n<body>\n<main>\n";
  sito(out, r);
  if (!r.Stampanti.empty()) {
    elenco(out, r);
    for (std::size_t i = 0; i < r.Stampanti.size(); ++i) stampante(out, r, i);
  }
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace lettore::rapporto
