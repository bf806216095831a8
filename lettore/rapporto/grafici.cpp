#include "lettore/rapporto/grafici.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "lettore/piattaforma/piattaforma.h"
#include "lettore/rapporto/html.h"

namespace lettore::rapporto {
namespace grafici_svg {

// The drawing area shared by the time charts, so that the counter and the pages of one printer
// line up day by day.
constexpr double kLarghezza = 760;
constexpr double kSinistra = 66;
constexpr double kDestra = 748;
constexpr double kAlto = 12;

constexpr std::string_view kMesiBrevi[] = {"gen", "feb", "mar", "apr", "mag", "giu",
                                           "lug", "ago", "set", "ott", "nov", "dic"};

std::time_t secondiDi(Tempo t) {
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
}

Tempo tempoDi(std::time_t t) { return Tempo(std::chrono::seconds(static_cast<std::int64_t>(t))); }

// Time to x over the period; instants outside it (there should be none) stay at its edges.
class Asse {
 public:
  Asse(Tempo dal, Tempo al)
      : inizio_(std::chrono::duration<double>(dal.time_since_epoch()).count()),
        durata_(std::chrono::duration<double>(al - dal).count()) {
    if (!(durata_ > 0)) durata_ = 1;
  }
  double operator()(Tempo t) const {
    const double s = std::chrono::duration<double>(t.time_since_epoch()).count() - inizio_;
    return kSinistra + std::clamp(s / durata_, 0.0, 1.0) * (kDestra - kSinistra);
  }

 private:
  double inizio_;
  double durata_;
};

// The period to draw: [dal, al] as given, or a day around what there is when it is empty.
std::pair<Tempo, Tempo> periodo(Tempo dal, Tempo al) {
  if (al > dal) return {dal, al};
  return {al - std::chrono::hours(24), al};
}

struct Tacca {
  double x = 0;
  std::string etichetta;
};

// Days since 1970-01-01 of a local calendar date.
std::int64_t giornoCivile(const std::tm& ora) {
  using namespace std::chrono;
  return sys_days{year{ora.tm_year + 1900} / month{static_cast<unsigned>(ora.tm_mon + 1)} /
                  day{static_cast<unsigned>(ora.tm_mday)}}
      .time_since_epoch()
      .count();
}

constexpr std::string_view kGiorniBrevi[] = {"dom", "lun", "mar", "mer", "gio", "ven", "sab"};

// "lun 7 set": the day of a bar; the period of daily bars is shorter than a year.
std::string giornoBreve(Tempo t) {
  const std::tm ora = piattaforma::oraLocale(t);
  return fmt::format("{} {} {}", kGiorniBrevi[ora.tm_wday], ora.tm_mday, kMesiBrevi[ora.tm_mon]);
}

std::string giornoMese(const std::tm& ora) {
  return fmt::format("{} {}", ora.tm_mday, kMesiBrevi[ora.tm_mon]);
}

// Labels of the time axis on round local times: hours, midnights, Mondays or firsts of the month,
// the finest step that leaves at most 10 labels; a change of daylight saving time moves none.
std::vector<Tacca> taccheTempo(const Asse& asse, Tempo dal, Tempo al) {
  const std::time_t inizio = secondiDi(dal), fine = secondiDi(al);
  const double durata = static_cast<double>(fine - inizio);
  constexpr double kMassime = 10;
  std::vector<Tacca> tacche;
  std::time_t ultima = -1;
  // Local broken-down `base` moved by `quanti` units of `campo`, as an instant; -1 when the zone
  // cannot represent it, or it repeats the one before (the hour a clock turns back).
  auto prossima = [&](std::tm base, int std::tm::*campo, int quanti) -> std::time_t {
    base.*campo += quanti;
    base.tm_isdst = -1;
    const std::time_t t = piattaforma::istanteLocale(base);
    if (t == static_cast<std::time_t>(-1) || t == ultima) return -1;
    return t;
  };
  auto aggiungi = [&](std::time_t t, std::string etichetta) {
    ultima = t;
    tacche.push_back({asse(tempoDi(t)), std::move(etichetta)});
  };
  std::tm base = piattaforma::oraLocale(inizio);
  base.tm_min = base.tm_sec = 0;
  if (durata <= 4 * 86400.0) {
    for (int passo : {1, 2, 3, 6, 12}) {
      if (durata / (passo * 3600.0) > kMassime) continue;
      for (int k = 0; k <= static_cast<int>(durata / 3600) + 1; ++k) {
        const std::time_t t = prossima(base, &std::tm::tm_hour, k);
        if (t < inizio) continue;
        if (t > fine) break;
        const std::tm ora = piattaforma::oraLocale(t);
        if (ora.tm_hour % passo != 0 || ora.tm_min != 0) continue;
        aggiungi(t, ora.tm_hour == 0 ? giornoMese(ora) : fmt::format("{:02}:00", ora.tm_hour));
      }
      return tacche;
    }
  }
  base.tm_hour = 0;
  for (int passo : {1, 2, 7, 14}) {
    if (durata / (passo * 86400.0) > kMassime) continue;
    for (int k = 0; k <= static_cast<int>(durata / 86400) + 1; ++k) {
      const std::time_t t = prossima(base, &std::tm::tm_mday, k);
      if (t < inizio) continue;
      if (t > fine) break;
      const std::tm ora = piattaforma::oraLocale(t);
      const std::int64_t g = giornoCivile(ora);
      // 1970-01-05 was a Monday: day 4.
      const bool tiene = passo == 1 || (passo == 2 && g % 2 == 0) ||
                         (passo == 7 && ora.tm_wday == 1) ||
                         (passo == 14 && ora.tm_wday == 1 && ((g - 4) / 7) % 2 == 0);
      if (tiene) aggiungi(t, giornoMese(ora));
    }
    return tacche;
  }
  base.tm_mday = 1;
  for (int passo : {1, 2, 3, 6, 12, 24, 60, 120}) {
    if (passo < 120 && durata / (passo * 30.44 * 86400.0) > kMassime) continue;
    for (int k = 0; k <= static_cast<int>(durata / (28 * 86400.0)) + 1; ++k) {
      const std::time_t t = prossima(base, &std::tm::tm_mon, k);
      if (t < inizio) continue;
      if (t > fine) break;
      const std::tm ora = piattaforma::oraLocale(t);
      if (((ora.tm_year + 1900) * 12 + ora.tm_mon) % passo != 0) continue;
      aggiungi(t, passo >= 12 ? fmt::format("{}", ora.tm_year + 1900)
                              : fmt::format("{} {}", kMesiBrevi[ora.tm_mon], ora.tm_year + 1900));
    }
    break;
  }
  return tacche;
}

// A value axis on round steps (1, 2 or 5 times a power of ten, whole numbers), from 0 when
// `daZero`, with about `divisioni` to twice as many steps.
struct Scala {
  double basso = 0;
  double alto = 1;
  double passo = 1;
};

Scala scalaValori(double basso, double alto, bool daZero, int divisioni = 5) {
  if (daZero) basso = 0;
  const bool positivo = basso >= 0;
  if (!(alto > basso) && !daZero) {
    // One value (a printer read once, or idle): the decade it lies in, in two halves, rather
    // than a magnifying glass on nothing.
    const double decade = std::pow(10.0, std::floor(std::log10(std::max(std::fabs(basso), 10.0))));
    Scala s;
    s.basso = std::floor(basso / decade) * decade;
    s.alto = s.basso + decade;
    s.passo = decade / 2;
    return s;
  }
  if (!(alto > basso)) alto = basso + 1;
  const double grezzo = (alto - basso) / divisioni;
  const double potenza = std::pow(10.0, std::floor(std::log10(grezzo)));
  const double f = grezzo / potenza;
  // 2.5 only where it still gives whole numbers.
  double passo = (f <= 1                      ? 1
                  : f <= 2                    ? 2
                  : f <= 2.5 && potenza >= 10 ? 2.5
                  : f <= 5                    ? 5
                                              : 10) *
                 potenza;
  if (!(passo >= 1)) passo = 1;
  Scala s;
  s.basso = std::floor(basso / passo) * passo;
  if (positivo && s.basso < 0) s.basso = 0;
  s.alto = std::ceil(alto / passo) * passo;
  if (!(s.alto > s.basso)) s.alto = s.basso + passo;
  s.passo = passo;
  return s;
}

std::optional<std::int64_t> intero(double v) {
  // A double beyond the 64-bit range cannot be converted (undefined behaviour).
  constexpr double kLimite = 9.2e18;
  return static_cast<std::int64_t>(std::llround(std::clamp(v, -kLimite, kLimite)));
}

// Appends a number of tenths the way aggiungiCoordinata writes it.
void decimi(std::string& out, long long d) {
  aggiungiCoordinata(out, static_cast<double>(d) / 10.0);
}

// The separator a path needs before a number: none when the number's own sign separates it.
void separa(std::string& out, double v) {
  if (std::llround(v * 10) >= 0) out += ' ';
}

// A polyline as a path of relative moves: each step is a few bytes ("1.4-.3"), and the
// positions are rounded once, absolutely, so that no error builds up along the line.
std::string tracciato(const std::vector<Punto>& punti) {
  std::string d;
  d.reserve(punti.size() * 8);
  long long px = 0, py = 0;
  bool primo = true;
  for (const Punto& p : punti) {
    const long long x = std::llround(std::clamp(p.x, -1e6, 1e6) * 10);
    const long long y = std::llround(std::clamp(p.y, -1e6, 1e6) * 10);
    if (primo) {
      d += 'M';
      decimi(d, x);
      separa(d, static_cast<double>(y) / 10);
      decimi(d, y);
      d += 'l';
      primo = false;
    } else {
      if (x == px && y == py) continue;
      if (d.back() != 'l') separa(d, static_cast<double>(x - px) / 10);
      decimi(d, x - px);
      separa(d, static_cast<double>(y - py) / 10);
      decimi(d, y - py);
    }
    px = x;
    py = y;
  }
  if (!d.empty() && d.back() == 'l') d.pop_back();
  return d;
}

std::string c(double v) {
  std::string s;
  aggiungiCoordinata(s, v);
  return s;
}

std::string apertura(std::string_view tipo, double altezza, std::string_view descrizione) {
  return fmt::format(
      "<svg data-grafico=\"{}\" viewBox=\"0 0 {} {}\" role=\"img\" aria-label=\"{}\">", tipo,
      c(kLarghezza), c(altezza), descrizione);
}

// A chart with nothing to draw: its frame with the reason.
std::string vuoto(std::string_view tipo, std::string_view descrizione, std::string_view motivo) {
  return apertura(tipo, 84, descrizione) +
         fmt::format(
             "<rect class=\"vuoto\" x=\".5\" y=\".5\" width=\"{}\" height=\"83\" "
             "rx=\"8\"/><text class=\"vuoto\" x=\"{}\" y=\"47\">{}</text></svg>",
             c(kLarghezza - 1), c(kLarghezza / 2), motivo);
}

// Horizontal lines and labels of the value axis between y `alto` (top) and `basso` (bottom).
std::string assiValori(const Scala& s, double alto, double basso) {
  std::string griglia, etichette;
  // Counted in steps, never by adding a step to a value: next to a huge counter a step can be
  // smaller than the spacing of doubles.
  const double passi = std::min(std::round((s.alto - s.basso) / s.passo), 20.0);
  for (int k = 0; k <= static_cast<int>(passi); ++k) {
    const double v = s.basso + k * s.passo;
    const double y = basso - k / passi * (basso - alto);
    griglia += fmt::format("M{} {}H{}", c(kSinistra), c(y), c(kDestra));
    etichette += fmt::format("<text class=\"ay\" x=\"{}\" y=\"{}\">{}</text>", c(kSinistra - 8),
                             c(y + 3.5), numeroIt(intero(v)));
  }
  return fmt::format("<path class=\"griglia\" d=\"{}\"/>", griglia) + etichette;
}

std::string assiTempo(const Asse& asse, Tempo dal, Tempo al, double alto, double basso) {
  std::string griglia, etichette;
  for (const Tacca& t : taccheTempo(asse, dal, al)) {
    griglia += fmt::format("M{} {}V{}", c(t.x), c(alto), c(basso));
    // A label at an end of the axis stays inside the chart.
    const std::string_view classe = t.x > kDestra - 28    ? "ax d"
                                    : t.x < kSinistra + 4 ? "ax s"
                                                          : "ax";
    etichette += fmt::format("<text class=\"{}\" x=\"{}\" y=\"{}\">{}</text>", classe, c(t.x),
                             c(basso + 18), t.etichetta);
  }
  std::string out;
  if (!griglia.empty()) out += fmt::format("<path class=\"griglia v\" d=\"{}\"/>", griglia);
  out += fmt::format("<path class=\"asse\" d=\"M{} {}H{}\"/>", c(kSinistra), c(basso), c(kDestra));
  return out + etichette;
}

// A local calendar day ("YYYY-MM-DD") or month ("YYYY-MM") as the instants of its start and of
// the next one's; nullopt for any other text.
std::optional<std::pair<Tempo, Tempo>> intervallo(std::string_view quando) {
  auto cifre = [&](std::size_t da, std::size_t quanti) {
    int n = 0;
    for (std::size_t i = da; i < da + quanti; ++i) {
      if (quando[i] < '0' || quando[i] > '9') return -1;
      n = n * 10 + (quando[i] - '0');
    }
    return n;
  };
  const bool giorno = quando.size() == 10 && quando[7] == '-';
  if (!(giorno || quando.size() == 7) || quando[4] != '-') return std::nullopt;
  std::tm ora{};
  ora.tm_year = cifre(0, 4) - 1900;
  ora.tm_mon = cifre(5, 2) - 1;
  ora.tm_mday = giorno ? cifre(8, 2) : 1;
  if (ora.tm_year < -1900 || ora.tm_mon < 0 || ora.tm_mon > 11 || ora.tm_mday < 1 ||
      ora.tm_mday > 31)
    return std::nullopt;
  ora.tm_isdst = -1;
  const std::time_t inizio = piattaforma::istanteLocale(ora);
  if (giorno)
    ++ora.tm_mday;
  else
    ++ora.tm_mon;
  ora.tm_isdst = -1;
  const std::time_t fine = piattaforma::istanteLocale(ora);
  if (inizio == static_cast<std::time_t>(-1) || fine == static_cast<std::time_t>(-1) ||
      fine <= inizio)
    return std::nullopt;
  return std::pair{tempoDi(inizio), tempoDi(fine)};
}

struct Serie {
  std::string_view classe;
  std::string_view nome;
  std::optional<std::int64_t> PuntoContatore::*campo;
};

}  // namespace grafici_svg

std::vector<Punto> assottiglia(const std::vector<Punto>& punti, std::size_t limite) {
  limite = std::max<std::size_t>(limite, 4);
  if (punti.size() <= limite) return punti;
  const std::size_t interni = punti.size() - 2;
  const std::size_t gruppi = (limite - 2) / 2;
  std::vector<Punto> out;
  out.reserve(limite);
  out.push_back(punti.front());
  for (std::size_t g = 0; g < gruppi; ++g) {
    const std::size_t da = 1 + g * interni / gruppi, a = 1 + (g + 1) * interni / gruppi;
    if (da >= a) continue;
    std::size_t basso = da, alto = da;
    for (std::size_t i = da; i < a; ++i) {
      if (punti[i].y < punti[basso].y) basso = i;
      if (punti[i].y > punti[alto].y) alto = i;
    }
    out.push_back(punti[std::min(basso, alto)]);
    if (basso != alto) out.push_back(punti[std::max(basso, alto)]);
  }
  out.push_back(punti.back());
  return out;
}

std::string_view classeColore(std::string_view colore) {
  for (std::string_view nota : {"nero", "ciano", "magenta", "giallo"})
    if (colore == nota) return nota;
  return "altro";
}

std::string graficoContatore(const FiguraStampante& s, Tempo dal, Tempo al) {
  using namespace grafici_svg;
  constexpr std::string_view kTipo = "contatore";
  constexpr std::string_view kDescrizione = "Contatore delle pagine nel periodo";
  const Serie tutte[] = {{"tot", "Totale", &PuntoContatore::Totale},
                         {"bn", "Bianco e nero", &PuntoContatore::BN},
                         {"co", "Colore", &PuntoContatore::Colore}};
  bool presente[3] = {false, false, false};
  bool bnComeTotale = true;
  for (const PuntoContatore& p : s.Contatore) {
    for (int i = 0; i < 3; ++i) presente[i] = presente[i] || (p.*(tutte[i].campo)).has_value();
    if (p.BN && p.Totale && *p.BN != *p.Totale) bnComeTotale = false;
  }
  // A black-and-white printer counts its black pages as its total: one line says it all.
  const bool unaSola = presente[0] && presente[1] && !presente[2] && bnComeTotale;
  if (unaSola) presente[1] = false;
  const int quante = presente[0] + presente[1] + presente[2];
  // Read once in the period: a dot per counter needs no tall panel.
  const bool soloPunti = s.Contatore.size() < 2;
  if (quante == 0) return vuoto(kTipo, kDescrizione, "Nessun contatore nelle letture del periodo");

  const auto [inizio, fine] = periodo(dal, al);
  const Asse asse(inizio, fine);
  // One panel per counter, each on its own scale: on a shared one a colour counter far below the
  // total would be drawn flat. The total gets the tallest panel.
  std::string pannelli;
  double y0 = 4, primo = 0, ultimo = 0;
  bool iniziato = false;
  for (int i = 0; i < 3; ++i) {
    if (!presente[i]) continue;
    const double altezza = soloPunti ? 44 : quante == 1 ? 176 : i == 0 ? 130 : 74;
    const double alto = y0 + 22, basso = alto + altezza;
    if (!iniziato) primo = alto;
    iniziato = true;
    ultimo = basso;
    std::vector<std::pair<Tempo, double>> valori;
    double minimo = std::numeric_limits<double>::infinity(), massimo = -minimo;
    for (const PuntoContatore& p : s.Contatore) {
      const auto& v = p.*(tutte[i].campo);
      if (!v) continue;
      valori.emplace_back(p.Quando, static_cast<double>(*v));
      minimo = std::min(minimo, static_cast<double>(*v));
      massimo = std::max(massimo, static_cast<double>(*v));
    }
    const Scala scala = scalaValori(minimo, massimo, false, altezza > 100 ? 5 : 2);
    auto y = [&](double v) {
      return basso - (v - scala.basso) / (scala.alto - scala.basso) * altezza;
    };
    std::vector<Punto> serie;
    serie.reserve(valori.size());
    for (const auto& [t, v] : valori) serie.push_back({asse(t), y(v)});
    const std::string nome =
        unaSola ? std::string("Totale (bianco e nero)") : std::string(tutte[i].nome);
    const std::string valore = numeroIt(intero(valori.back().second));
    pannelli += fmt::format(
        "<text class=\"pt\" x=\"{}\" y=\"{}\"><tspan class=\"t-{}\">{}</tspan> {}</text>",
        c(kSinistra), c(y0 + 12), tutte[i].classe, nome, valore);
    pannelli += assiValori(scala, alto, basso);
    if (serie.size() > 1)
      pannelli += fmt::format("<path class=\"s-{}\" d=\"{}\"/>", tutte[i].classe,
                              tracciato(assottiglia(serie)));
    pannelli += fmt::format(
        "<circle class=\"f-{}\" cx=\"{}\" cy=\"{}\" r=\"{}\"><title>{}: {} · {}</title></circle>",
        tutte[i].classe, c(serie.back().x), c(serie.back().y), serie.size() > 1 ? "3" : "4.5", nome,
        valore, dataOraLocale(valori.back().first));
    y0 = basso + 18;
  }

  // Resets drawn once per pixel column: a counter that falls at every reading makes no more
  // marks than the plot is wide.
  std::string azzeramenti;
  std::vector<bool> segnata(static_cast<std::size_t>(kDestra) + 2, false);
  double ultimaEtichetta = -1000;
  for (const Tempo& t : s.Azzeramenti) {
    const double x = std::round(asse(t));
    if (segnata[static_cast<std::size_t>(x)]) continue;
    segnata[static_cast<std::size_t>(x)] = true;
    azzeramenti +=
        fmt::format("<g class=\"azz\"><path d=\"M{} {}V{}\"/>", c(x), c(primo), c(ultimo));
    if (x - ultimaEtichetta > 90 && x < kDestra - 70) {
      azzeramenti +=
          fmt::format("<text x=\"{}\" y=\"{}\">azzeramento</text>", c(x + 4), c(primo + 10));
      ultimaEtichetta = x;
    }
    azzeramenti +=
        fmt::format("<title>Azzeramento del contatore · {}</title></g>", dataOraLocale(t));
  }
  return apertura(kTipo, ultimo + 28, kDescrizione) + assiTempo(asse, inizio, fine, primo, ultimo) +
         pannelli + azzeramenti + "</svg>";
}

bool pagineAlMese(Tempo dal, Tempo al) {
  const auto [inizio, fine] = grafici_svg::periodo(dal, al);
  return fine - inizio > std::chrono::hours(24 * 200);
}

std::string graficoPagine(const FiguraStampante& s, Tempo dal, Tempo al) {
  using namespace grafici_svg;
  constexpr std::string_view kTipo = "pagine";
  constexpr double kBasso = 170, kAltezza = 198;
  const auto [inizio, fine] = periodo(dal, al);
  const bool mensile = pagineAlMese(dal, al);
  const std::string_view descrizione = mensile ? "Pagine al mese" : "Pagine al giorno";
  const std::vector<Periodo>& elenco = mensile ? s.AlMese : s.AlGiorno;
  if (elenco.empty()) {
    const bool contate = s.Pagine.Totale || s.Pagine.BN || s.Pagine.Colore;
    return vuoto(kTipo, descrizione,
                 contate ? "Nessuna pagina stampata nel periodo"
                         : "Servono almeno due letture del contatore per contare le pagine");
  }
  // Black and colour stacked when the printer counts colour; otherwise one bar of the total.
  const bool impilato = s.Pagine.Colore.has_value();
  auto parti = [&](const Periodo& p) -> std::pair<double, double> {
    if (impilato)
      return {static_cast<double>(std::max<std::int64_t>(p.Pagine.BN.value_or(0), 0)),
              static_cast<double>(std::max<std::int64_t>(p.Pagine.Colore.value_or(0), 0))};
    const auto v = p.Pagine.Totale ? p.Pagine.Totale : p.Pagine.BN;
    return {static_cast<double>(std::max<std::int64_t>(v.value_or(0), 0)), 0};
  };
  double massimo = 0;
  for (const Periodo& p : elenco) {
    const auto [a, b] = parti(p);
    massimo = std::max(massimo, a + b);
  }
  const Asse asse(inizio, fine);
  const Scala scala = scalaValori(0, massimo, true);
  auto altezza = [&](double v) { return v / (scala.alto - scala.basso) * (kBasso - kAlto); };

  // Each bar is a line as thick as the bar (one short path, no rectangle), all of one width:
  // nine tenths of a day or month, and never thinner than a hairline.
  const double unita = mensile ? 30.44 * 86400 : 86400;
  const double larghezza =
      std::max(0.6, 0.8 * (kDestra - kSinistra) * unita /
                        std::max(1.0, std::chrono::duration<double>(fine - inizio).count()));
  std::string barre = fmt::format("<g class=\"barre{}\" stroke-width=\"{}\">",
                                  impilato ? "" : " tot", c(larghezza));
  std::size_t disegnate = 0;
  for (const Periodo& p : elenco) {
    const auto tratto = intervallo(p.Quando);
    if (!tratto || tratto->second <= inizio || tratto->first >= fine) continue;
    if (++disegnate > kPuntiMassimi) break;
    // A day or month cut by the period's ends is drawn over its part inside, as a thinner bar.
    const double x0 = asse(tratto->first), x1 = asse(tratto->second);
    const double x = (x0 + x1) / 2;
    const double propria = std::min(larghezza, std::max(0.6, 0.8 * (x1 - x0)));
    const std::string spessore =
        propria < larghezza - 0.05 ? fmt::format(" stroke-width=\"{}\"", c(propria)) : "";
    const auto [a, b] = parti(p);
    std::string quando = mensile ? meseIt(p.Quando) : giornoBreve(tratto->first);
    std::string titolo = fmt::format("{}: {} pagine", quando, numeroIt(intero(a + b)));
    if (impilato)
      titolo +=
          fmt::format(", B/N {}, colore {}", numeroIt(p.Pagine.BN), numeroIt(p.Pagine.Colore));
    // The colour of each part comes from its place in the group: first black, then colour.
    const double cima = kBasso - altezza(a);
    barre += fmt::format("<g{}><title>{}</title><path d=\"M{} {}V{}\"/>", spessore, titolo, c(x),
                         c(kBasso), c(cima));
    if (impilato)
      barre += fmt::format("<path d=\"M{} {}V{}\"/>", c(x), c(cima), c(cima - altezza(b)));
    barre += "</g>";
  }
  barre += "</g>";

  std::string legenda = "<ul class=\"legenda\">";
  if (impilato)
    legenda += "<li><i class=\"q-bn\"></i>Bianco e nero</li><li><i class=\"q-co\"></i>Colore</li>";
  else
    legenda += "<li><i class=\"q-tot\"></i>Pagine</li>";
  legenda += "</ul>";
  return legenda + apertura(kTipo, kAltezza, descrizione) + assiValori(scala, kAlto, kBasso) +
         assiTempo(asse, inizio, fine, kAlto, kBasso) + barre + "</svg>";
}

std::string graficoConsumabili(const FiguraStampante& s) {
  using namespace grafici_svg;
  constexpr std::string_view kTipo = "consumabili";
  constexpr std::string_view kDescrizione = "Livello dei consumabili";
  if (s.Consumabili.empty())
    return vuoto(kTipo, kDescrizione, "Nessun consumabile nell'ultima lettura");
  // Between the bar's end and the forecast there is room for a state of 16 letters ("in
  // esaurimento", "sconosciuto") where a supply has no percentage.
  constexpr double kRiga = 44, kBarraX = 250, kBarraW = 230, kTesto = 590;
  const std::size_t righe = std::min(s.Consumabili.size(), kPuntiMassimi);
  std::string out = apertura(kTipo, static_cast<double>(righe) * kRiga + 4, kDescrizione);
  for (std::size_t i = 0; i < righe; ++i) {
    const FiguraConsumabile& f = s.Consumabili[i];
    const double y = static_cast<double>(i) * kRiga + 6;
    const std::string_view colore = classeColore(f.Colore);
    std::string nome = f.Descrizione.empty() ? f.Tipo : f.Descrizione;
    if (nome.empty()) nome = "consumabile";
    std::string sotto = html(f.Tipo, 30);
    if (!f.Colore.empty()) sotto += (sotto.empty() ? "" : " · ") + html(f.Colore, 30);
    std::string titolo = html(nome, 200);
    if (!f.Cambi.empty()) titolo += " · cambiato il " + dataLocale(f.Cambi.back());
    out += fmt::format("<g class=\"cons\"><title>{}</title>", titolo);
    out += fmt::format("<text class=\"cn\" x=\"0\" y=\"{}\">{}</text>", c(y + 13), html(nome, 34));
    out += fmt::format("<text class=\"cs\" x=\"0\" y=\"{}\">{}</text>", c(y + 29), sotto);
    out += fmt::format(
        "<rect class=\"traccia\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"14\" "
        "rx=\"4\"/>",
        c(kBarraX), c(y + 8), c(kBarraW));
    // Low means what the printer says (its state) or what the forecast says.
    const bool basso = f.Stato == "in esaurimento" || f.Stato == "esaurito" ||
                       (f.Percentuale && *f.Percentuale <= 10) ||
                       (f.GiorniRimasti && *f.GiorniRimasti <= 14);
    if (f.Percentuale) {
      const double quota = std::clamp(static_cast<double>(*f.Percentuale), 0.0, 100.0) / 100;
      if (quota > 0)
        out += fmt::format(
            "<rect class=\"c-{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"14\" "
            "rx=\"4\"/>",
            colore, c(kBarraX), c(y + 8), c(std::max(quota * kBarraW, 4.0)));
      out += fmt::format("<text class=\"cp{}\" x=\"{}\" y=\"{}\">{}%</text>", basso ? " basso" : "",
                         c(kBarraX + kBarraW + 12), c(y + 20), *f.Percentuale);
    } else {
      out += fmt::format("<text class=\"cs\" x=\"{}\" y=\"{}\">{}</text>",
                         c(kBarraX + kBarraW + 12), c(y + 20),
                         html(f.Stato.empty() ? std::string_view("livello ignoto") : f.Stato, 16));
    }
    std::string previsione, dettaglio;
    if (!f.EsaurimentoPrevisto.empty() && f.GiorniRimasti && *f.GiorniRimasti > 0) {
      previsione = "Finisce il " + giornoIt(f.EsaurimentoPrevisto);
      dettaglio = *f.GiorniRimasti == 1 ? std::string("tra 1 giorno")
                                        : "tra " + numeroIt(f.GiorniRimasti) + " giorni";
    } else if (f.Percentuale && *f.Percentuale <= 0) {
      previsione = "Esaurito";
    } else if (f.GiorniRimasti && *f.GiorniRimasti == 0) {
      previsione = "Esaurimento previsto";
      if (!f.EsaurimentoPrevisto.empty()) dettaglio = "dal " + giornoIt(f.EsaurimentoPrevisto);
    } else {
      previsione = "Nessuna previsione";
    }
    if (dettaglio.empty() && !f.Cambi.empty())
      dettaglio = "cambiato il " + dataLocale(f.Cambi.back());
    out += fmt::format("<text class=\"cf{}\" x=\"{}\" y=\"{}\">{}</text>", basso ? " basso" : "",
                       c(kTesto), c(y + 13), previsione);
    if (!dettaglio.empty())
      out += fmt::format("<text class=\"cs\" x=\"{}\" y=\"{}\">{}</text>", c(kTesto), c(y + 29),
                         dettaglio);
    out += "</g>";
  }
  return out + "</svg>";
}

}  // namespace lettore::rapporto
