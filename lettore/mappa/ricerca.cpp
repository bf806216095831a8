/*
 * Ranks the integer objects of a parsed dump as possible homes of a panel counter. The search by
 * value sorts the objects near the number, then tries pairs within one table if none of those
 * equals it and there is room left. The search by difference takes two steps: `cambiamenti` walks
 * two dumps in parallel, and `cercaPerDifferenza` filters its list, which can serve several
 * counters. That list points into both dumps, so they must outlive it unmodified; the returned
 * candidates hold copies.
 */
#include "lettore/mappa/ricerca.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace lettore {
namespace {

// The closing dot keeps a sibling arc such as 40 from matching as 4.
constexpr std::string_view kVita = "1.3.6.1.2.1.43.10.2.1.4.";
constexpr std::string_view kRamoPrivato = "Ramo privato del produttore";

// Where an object ranks among equally good ones: the Printer MIB life count is where the total
// is kept by definition, the maker's branch is where the other counters usually are.
enum Categoria { vita = 0, privato = 1, altro = 2 };

// `v` must come from `d`, because its `sezione` is an index into the sections of `d`.
Categoria categoria(const DiagnosiLetta& d, const ValoreLetto& v) {
  if (v.oid.starts_with(kVita)) return vita;
  if (d.sezioni[v.sezione].nome == kRamoPrivato) return privato;
  return altro;
}

std::string_view descrizione(Categoria c) {
  switch (c) {
    case vita:
      return "contatore di vita del Printer MIB";
    case privato:
      return "ramo privato del produttore";
    default:
      return "altro oggetto";
  }
}

// The OID without its last two arcs: objects of one table row set share it.
std::string_view tabella(std::string_view oid) {
  const std::size_t ultimo = oid.rfind('.');
  if (ultimo == std::string_view::npos) return {};
  // "1.3.6.1.4.1.11.5.1.2.2" gives "1.3.6.1.4.1.11.5.1"; with fewer than three arcs the result is
  // empty, which callers take as no table.
  const std::size_t penultimo = oid.rfind('.', ultimo - 1);
  if (penultimo == std::string_view::npos || penultimo == 0) return {};
  return oid.substr(0, penultimo);
}

// Views the OID text of the dump, so a key is valid only as long as that dump.
struct Chiave {
  std::string_view tabella;
  std::int64_t valore;
  bool operator==(const Chiave&) const = default;
};
struct HashChiave {
  std::size_t operator()(const Chiave& k) const {
    return std::hash<std::string_view>()(k.tabella) ^
           (std::hash<std::int64_t>()(k.valore) * 0x9E3779B97F4A7C15ull);
  }
};

CandidatoMappa candidato(const DiagnosiLetta& d, const ValoreLetto& v) {
  CandidatoMappa c;
  c.Oid = std::string(v.oid);
  c.Sezione = d.sezioni[v.sezione].nome;
  c.Valore = v.valore;
  return c;
}

}  // namespace

ContatoreMappa cercaPerValore(const DiagnosiLetta& d, std::string contatore, std::int64_t cercato,
                              std::int64_t scarto) {
  ContatoreMappa r;
  r.Contatore = std::move(contatore);
  r.Cercato = cercato;

  struct Vicino {
    const ValoreLetto* v;
    std::uint64_t distanza;
    Categoria categoria;
  };
  std::vector<Vicino> vicini;
  bool esatto = false;
  for (const ValoreLetto& v : d.valori) {
    std::int64_t differenza = 0;
    // A difference beyond 64 bits exceeds any tolerance, so the object can be skipped.
    if (__builtin_sub_overflow(v.valore, cercato, &differenza)) continue;
    // Negating after the cast to unsigned also works for INT64_MIN, whose positive counterpart
    // does not fit in the signed type.
    const std::uint64_t distanza = differenza < 0 ? 0 - static_cast<std::uint64_t>(differenza)
                                                  : static_cast<std::uint64_t>(differenza);
    // The sign is tested first: cast to unsigned, a negative tolerance would become huge and admit
    // everything.
    if (scarto < 0 || distanza > static_cast<std::uint64_t>(scarto)) continue;
    esatto = esatto || distanza == 0;
    vicini.push_back({&v, distanza, categoria(d, v)});
  }
  // `valori` is in OID order already: a stable sort keeps it among equals.
  std::stable_sort(vicini.begin(), vicini.end(), [](const Vicino& a, const Vicino& b) {
    if (a.distanza != b.distanza) return a.distanza < b.distanza;
    return a.categoria < b.categoria;
  });
  // Cutting only after the sort keeps the nearest ones.
  if (vicini.size() > kMassimoCandidati) vicini.resize(kMassimoCandidati);
  for (const Vicino& v : vicini) {
    CandidatoMappa c = candidato(d, *v.v);
    // Cannot overflow: the same subtraction was checked when the object was collected. The sign
    // stays, so 995 against 1000 gives -5.
    c.Scarto = v.v->valore - cercato;
    c.Motivo = v.distanza == 0
                   ? fmt::format("uguale al numero cercato; {}", descrizione(v.categoria))
                   : fmt::format("a {} pagine dal numero cercato; {}", v.distanza,
                                 descrizione(v.categoria));
    r.Candidati.push_back(std::move(c));
  }
  if (esatto || r.Candidati.size() >= kMassimoCandidati) return r;

  // Some makers keep a counter only as two parts (one- and two-sided, printer and copier) in one
  // table: pairs of its objects that add up to the number exactly.
  std::unordered_map<Chiave, std::vector<const ValoreLetto*>, HashChiave> perValore;
  perValore.reserve(d.valori.size());
  for (const ValoreLetto& v : d.valori) {
    const std::string_view t = tabella(v.oid);
    if (!t.empty()) perValore[{t, v.valore}].push_back(&v);
  }
  // Objects in OID order, partners after them: each pair once, by its first OID.
  for (const ValoreLetto& a : d.valori) {
    const std::string_view t = tabella(a.oid);
    std::int64_t resto = 0;
    // For 1000 and an object of 600, the partner must be 400 in the same table. If the remainder
    // overflows, no 64-bit partner exists.
    if (t.empty() || __builtin_sub_overflow(cercato, a.valore, &resto)) continue;
    auto trovati = perValore.find({t, resto});
    if (trovati == perValore.end()) continue;
    for (const ValoreLetto* b : trovati->second) {
      // Both pointers refer to elements of `d.valori`, so address order is element order. This
      // drops the object itself (500 + 500) and pairs already met from their other side.
      if (b <= &a) continue;
      CandidatoMappa c = candidato(d, a);
      c.Valore = cercato;
      c.Scarto = 0;
      c.SommaDi = {std::string(a.oid), std::string(b->oid)};
      c.Motivo = "somma di due oggetti della stessa tabella, uguale al numero cercato";
      r.Candidati.push_back(std::move(c));
      if (r.Candidati.size() >= kMassimoCandidati) return r;
    }
  }
  return r;
}

std::vector<Cambiamento> cambiamenti(const DiagnosiLetta& prima, const DiagnosiLetta& dopo) {
  std::vector<Cambiamento> c;
  auto a = prima.valori.begin();
  auto b = dopo.valori.begin();
  // A merge that relies on both lists being in the order of `confrontaOIDDiagnosi`; an object
  // found in one dump only is stepped over.
  while (a != prima.valori.end() && b != dopo.valori.end()) {
    // Most objects are in both dumps: equal texts spare the numeric comparison.
    const int ordine = a->oid == b->oid ? 0 : confrontaOIDDiagnosi(a->oid, b->oid);
    if (ordine < 0) {
      ++a;
    } else if (ordine > 0) {
      ++b;
    } else {
      if (a->valore != b->valore) {
        std::int64_t aumento = 0;
        // On overflow `aumento` holds a wrapped number, so readers must test `oltre` first.
        const bool oltre = __builtin_sub_overflow(b->valore, a->valore, &aumento);
        c.push_back({&*a, &*b, aumento, oltre});
      }
      ++a;
      ++b;
    }
  }
  return c;
}

ContatoreMappa cercaPerDifferenza(const DiagnosiLetta& dopo, const std::vector<Cambiamento>& c,
                                  std::string contatore, std::int64_t cercato) {
  ContatoreMappa r;
  r.Contatore = std::move(contatore);
  r.Cercato = cercato;
  std::vector<std::pair<Categoria, const Cambiamento*>> esatti;
  for (const Cambiamento& x : c) {
    // Unchanged objects are not in the list, so a `cercato` of 0 finds nothing.
    if (!x.oltre && x.aumento == cercato) esatti.push_back({categoria(dopo, *x.dopo), &x});
  }
  // Counted before the cut below, or exact matches past the limit would pass for other changes.
  // Seven changes with three exact ones give 4.
  r.AltriCambiati = static_cast<std::int64_t>(c.size() - esatti.size());
  std::stable_sort(esatti.begin(), esatti.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (esatti.size() > kMassimoCandidati) esatti.resize(kMassimoCandidati);
  for (const auto& [cat, x] : esatti) {
    CandidatoMappa k = candidato(dopo, *x->dopo);
    k.Prima = x->prima->valore;
    k.Scarto = 0;
    k.Motivo = fmt::format("aumentato esattamente di {} pagine; {}", cercato, descrizione(cat));
    r.Candidati.push_back(std::move(k));
  }
  return r;
}

}  // namespace lettore
