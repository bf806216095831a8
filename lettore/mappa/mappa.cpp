/*
 * Finds which SNMP objects hold a printer's page counters, then prints tables and can write a JSON
 * file and a profile in the configuration. calcolaMappa fills a Mappatura from one dump (search by
 * value) or two (search by difference), and stampaMappa, jsonMappa and profiloDa only read it. The
 * text in Metodo tells the later steps which search was made. Counter names tie the steps
 * together: they are compared as strings to decide what was asked for and which list of the
 * profile receives the object. mappa runs the whole sequence and settles what can refuse the
 * profile before it writes to disk.
 */
#include "lettore/mappa/mappa.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/lettura/profili.h"
#include "lettore/uscita/colonne.h"
#include "lettore/uscita/json.h"
#include "lettore/uscita/tabella.h"

namespace lettore {

// The field tables of the JSON file, in the order the keys are written.
std::span<const json::Campo<StampanteMappa>> campiJSON(const StampanteMappa*);
std::span<const json::Campo<CandidatoMappa>> campiJSON(const CandidatoMappa*);
std::span<const json::Campo<ContatoreMappa>> campiJSON(const ContatoreMappa*);
std::span<const json::Campo<Mappatura>> campiJSON(const Mappatura*);

namespace {

using json::campo;
// Keys under this rule are written even when the field is empty, so a reader of the JSON can count
// on finding them.
constexpr json::Regola sempre = json::Regola::sempre;
constexpr json::Regola seVuoto = json::Regola::omessoSeVuoto;

// These three names serve as keys as well as text: Chiesti, Contatore and esclusi are matched
// against them, and the search tables hold their addresses. A changed spelling must reach every
// place that compares or parses it.
const std::string kTotale = "totale";
const std::string kBiancoENero = "bianco e nero";
const std::string kColore = "colore";

// Texts of the dump go into table cells: a tab or a control character would break the columns.
std::string cella(std::string_view testo) {
  std::string s(testo);
  // The cast matters for UTF-8: where char is signed, a byte such as 0xC3 is negative and would
  // pass the "< 0x20" test, blanking accented letters. Each replaced byte becomes one space, so
  // the length stays the same.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return s;
}

// Gives "+5" for 5; zero gets no plus sign.
std::string conSegno(std::int64_t n) { return n > 0 ? "+" + numero(n) : numero(n); }

std::string titolo(const std::string& contatore) {
  std::string t = contatore;
  // Plain ASCII arithmetic, valid only when the first character is a lowercase letter a to z, as
  // in the three counter names: "bianco e nero" becomes "Bianco e nero".
  if (!t.empty()) t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

StampanteMappa stampanteDi(const DiagnosiLetta& d) { return {d.indirizzo, d.oggettoSNMP, d.marca}; }

}  // namespace

// The pointer parameter is never read: its type alone selects the overload. The table is static
// because the returned span refers to it after the call ends.
std::span<const json::Campo<StampanteMappa>> campiJSON(const StampanteMappa*) {
  static const json::Campo<StampanteMappa> tabella[] = {
      campo<&StampanteMappa::Indirizzo>("indirizzo", sempre),
      campo<&StampanteMappa::OggettoSNMP>("oggetto_snmp", sempre),
      campo<&StampanteMappa::Marca>("marca", sempre),
  };
  return tabella;
}

// "prima" and "somma_di" are left out when empty, so a single object found by value shows neither
// key, while "scarto" is written even when it is 0.
std::span<const json::Campo<CandidatoMappa>> campiJSON(const CandidatoMappa*) {
  static const json::Campo<CandidatoMappa> tabella[] = {
      campo<&CandidatoMappa::Oid>("oid", sempre),
      campo<&CandidatoMappa::Sezione>("sezione", sempre),
      campo<&CandidatoMappa::Valore>("valore", sempre),
      campo<&CandidatoMappa::Prima>("prima", seVuoto),
      campo<&CandidatoMappa::Scarto>("scarto", sempre),
      campo<&CandidatoMappa::SommaDi>("somma_di", seVuoto),
      campo<&CandidatoMappa::Motivo>("motivo", sempre),
  };
  return tabella;
}

std::span<const json::Campo<ContatoreMappa>> campiJSON(const ContatoreMappa*) {
  static const json::Campo<ContatoreMappa> tabella[] = {
      campo<&ContatoreMappa::Contatore>("contatore", sempre),
      campo<&ContatoreMappa::Cercato>("cercato", sempre),
      campo<&ContatoreMappa::Candidati>("candidati", sempre),
      campo<&ContatoreMappa::AltriCambiati>("altri_cambiati", seVuoto),
  };
  return tabella;
}

std::span<const json::Campo<Mappatura>> campiJSON(const Mappatura*) {
  static const json::Campo<Mappatura> tabella[] = {
      campo<&Mappatura::Metodo>("metodo", sempre),
      campo<&Mappatura::Stampante>("stampante", sempre),
      campo<&Mappatura::Contatori>("contatori", sempre),
  };
  return tabella;
}

Risultato<RichiestaMappa> richiestaMappa(std::vector<std::string> file, std::uint64_t totale,
                                         std::uint64_t biancoENero, std::uint64_t colore,
                                         std::uint64_t scarto, std::string json) {
  RichiestaMappa r;
  r.file = std::move(file);
  r.json = std::move(json);
  // The values become signed below, so anything above INT64_MAX is refused first; otherwise the
  // conversion would turn a huge number into a negative count.
  constexpr auto kMassimo = static_cast<std::uint64_t>(INT64_MAX);
  const std::pair<std::string_view, std::uint64_t> numeri[] = {
      {"totale", totale}, {"bn", biancoENero}, {"colore", colore}, {"scarto", scarto}};
  for (const auto& [nome, valore] : numeri) {
    if (valore > kMassimo) return fallimento(fmt::format("--{}: numero troppo grande", nome));
  }
  // Zero becomes "not given" for the three counters only. scarto is converted directly, so a
  // tolerance of 0 stays a real request for exact matches.
  const auto dato = [](std::uint64_t v) {
    return v == 0 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(v));
  };
  r.totale = dato(totale);
  r.biancoENero = dato(biancoENero);
  r.colore = dato(colore);
  r.scarto = static_cast<std::int64_t>(scarto);
  return r;
}

Risultato<Mappatura> calcolaMappa(const RichiestaMappa& richiesta) {
  if (richiesta.file.empty() || richiesta.file.size() > 2) {
    return fallimento("indica uno o due file di diagnosi");
  }
  Mappatura m;
  if (richiesta.file.size() == 1) {
    auto d = leggiDiagnosi(richiesta.file[0]);
    if (!d) return fallimento(d.error());
    // A number given on the command line wins over the one written in the dump.
    const std::pair<const std::string*, std::optional<std::int64_t>> cercati[] = {
        {&kTotale, richiesta.totale ? richiesta.totale : d->annotati.totale},
        {&kBiancoENero, richiesta.biancoENero ? richiesta.biancoENero : d->annotati.biancoENero},
        {&kColore, richiesta.colore ? richiesta.colore : d->annotati.colore},
    };
    m.Metodo = "valori";
    m.Stampante = stampanteDi(*d);
    m.Modello = d->modello;
    // A counter with no number from either source is skipped. Contatori and Chiesti grow together,
    // so by value every counter searched also counts as asked for.
    for (const auto& [nome, numero] : cercati) {
      if (!numero) continue;
      m.Contatori.push_back(cercaPerValore(*d, *nome, *numero, richiesta.scarto));
      m.Chiesti.push_back(*nome);
    }
    if (m.Contatori.empty()) {
      return fallimento(fmt::format(
          "{}: nessun contatore da cercare: annotarli nella diagnosi («totale:», «bianco e "
          "nero:», «colore:») o indicarli con --totale, --bn o --colore",
          richiesta.file[0]));
    }
    return m;
  }

  // Without an explicit total, the pages of the two other counters are added, a missing one
  // counting as 0: --bn 2 and --colore 3 give 5, --bn 2 alone gives 2. An explicit total is used
  // as it stands and is not compared with that sum.
  std::optional<std::int64_t> totale = richiesta.totale;
  if (!totale && (richiesta.biancoENero || richiesta.colore)) {
    std::int64_t somma = 0;
    // Each number fits in 64 signed bits but their sum may not, and signed overflow is undefined
    // in C++, so the builtin reports it instead.
    if (__builtin_add_overflow(richiesta.biancoENero.value_or(0), richiesta.colore.value_or(0),
                               &somma)) {
      return fallimento("--bn e --colore: la somma è troppo grande");
    }
    totale = somma;
  }
  if (!totale) {
    return fallimento(
        "indica le pagine stampate tra le due diagnosi con --totale, --bn o --colore");
  }
  auto prima = leggiDiagnosi(richiesta.file[0]);
  if (!prima) return fallimento(prima.error());
  auto dopo = leggiDiagnosi(richiesta.file[1]);
  if (!dopo) return fallimento(dopo.error());
  // Both address and sysObjectID must agree, since a rise between two different devices would say
  // nothing about pages printed.
  if (prima->indirizzo != dopo->indirizzo || prima->oggettoSNMP != dopo->oggettoSNMP) {
    return fallimento(fmt::format(
        "{} e {} sono diagnosi di stampanti diverse ({}, sysObjectID {}; {}, sysObjectID {})",
        prima->file, dopo->file, prima->indirizzo, prima->oggettoSNMP, dopo->indirizzo,
        dopo->oggettoSNMP));
  }
  m.Metodo = "differenza";
  m.Stampante = stampanteDi(*dopo);
  m.Modello = dopo->modello;
  // Chiesti is filled from the request, not from the local totale. With --bn 2 and --colore 3 the
  // total 5 is searched and shown, but profiloDa skips it because it is not listed here.
  if (richiesta.totale) m.Chiesti.push_back(kTotale);
  if (richiesta.biancoENero) m.Chiesti.push_back(kBiancoENero);
  if (richiesta.colore) m.Chiesti.push_back(kColore);
  // The changes are computed once and shared by all the counters searched below.
  const std::vector<Cambiamento> c = cambiamenti(*prima, *dopo);
  const std::pair<const std::string*, std::optional<std::int64_t>> cercati[] = {
      {&kTotale, totale},
      {&kBiancoENero, richiesta.biancoENero},
      {&kColore, richiesta.colore},
  };
  for (const auto& [nome, numero] : cercati) {
    if (numero) m.Contatori.push_back(cercaPerDifferenza(*dopo, c, *nome, *numero));
  }
  return m;
}

void stampaMappa(const Mappatura& m, std::int64_t scarto, std::ostream& uscita) {
  const bool differenza = m.Metodo == "differenza";
  const StampanteMappa& s = m.Stampante;
  std::string chi = cella(s.Indirizzo) + " (";
  if (!s.Marca.empty()) chi += cella(s.Marca) + ", ";
  chi += "sysObjectID " + cella(s.OggettoSNMP) + ")";
  if (differenza) {
    uscita << "Stampante " << chi << ": ricerca per differenza tra le due diagnosi\n";
  } else {
    uscita << "Stampante " << chi << ": ricerca per valore, scarto ammesso " << scarto
           << " pagine\n";
  }
  for (const ContatoreMappa& c : m.Contatori) {
    uscita << "\n"
           << titolo(c.Contatore) << " "
           << (differenza ? conSegno(c.Cercato) + " pagine" : numero(c.Cercato)) << ":\n";
    if (c.Candidati.empty()) {
      if (differenza) {
        uscita << "  Nessun oggetto è aumentato esattamente di " << c.Cercato << " pagine.\n";
      } else {
        uscita << "  Nessun oggetto trovato. Provare il metodo differenziale: una diagnosi prima "
                  "e una dopo la stampa di poche pagine note, poi\n"
                  "  lettore mappa prima.txt dopo.txt --bn N --colore N\n";
      }
    } else {
      Allineatore tabella(uscita, 2, 2, ' ');
      tabella.scrivi(differenza ? "  OGGETTO\tSEZIONE\tPRIMA\tDOPO\tDIFFERENZA\tMOTIVO\n"
                                : "  OGGETTO\tSEZIONE\tVALORE\tSCARTO\tMOTIVO\n");
      for (const CandidatoMappa& k : c.Candidati) {
        // A candidate made of two objects is shown as "a + b"; otherwise its own Oid is shown.
        const std::string oggetto =
            k.SommaDi.size() == 2 ? k.SommaDi[0] + " + " + k.SommaDi[1] : k.Oid;
        if (differenza) {
          // The difference is recomputed from the two readings: 100 before and 105 after print
          // "+5". Without an earlier reading value_or falls back to the later one, and the column
          // shows 0.
          tabella.scrivi(fmt::format("  {}\t{}\t{}\t{}\t{}\t{}\n", cella(oggetto), cella(k.Sezione),
                                     numero(k.Prima), numero(k.Valore),
                                     conSegno(k.Valore - k.Prima.value_or(k.Valore)), k.Motivo));
        } else {
          tabella.scrivi(fmt::format("  {}\t{}\t{}\t{}\t{}\n", cella(oggetto), cella(k.Sezione),
                                     numero(k.Valore), conSegno(k.Scarto), k.Motivo));
        }
      }
      // The table and the line after it go to the same stream, so the table is emptied first to
      // keep its rows above that line.
      tabella.svuota();
    }
    if (c.AltriCambiati) uscita << "  Altri oggetti cambiati: " << *c.AltriCambiati << "\n";
  }
}

std::string jsonMappa(const Mappatura& m) { return json::indentato(m); }

// --- The site profile ---

namespace {

// The final dot makes the prefix stop at a whole OID component: an object under column 4 matches,
// one under column 40 does not.
constexpr std::string_view kVitaPrinterMIB = "1.3.6.1.2.1.43.10.2.1.4.";

// Absolute value of Scarto as an unsigned number: -7 gives 7. Negating after the cast also handles
// the smallest 64-bit value, whose signed negation would overflow.
std::uint64_t distanza(const CandidatoMappa& c) {
  return c.Scarto < 0 ? 0 - static_cast<std::uint64_t>(c.Scarto)
                      : static_cast<std::uint64_t>(c.Scarto);
}

// Returns a pointer to member, which profiloDa applies to the profile it is building. Any name
// other than the two tested selects Totale.
std::vector<std::string> ProfiloSito::*listaDi(const std::string& contatore) {
  if (contatore == kBiancoENero) return &ProfiloSito::BN;
  if (contatore == kColore) return &ProfiloSito::Colore;
  return &ProfiloSito::Totale;
}

// Why the counter's object is not certain, or "" when it is the first candidate.
std::string incertezza(const Mappatura& m, const ContatoreMappa& c) {
  const bool differenza = m.Metodo == "differenza";
  const std::size_t n = c.Candidati.size();
  // A count that reaches kMassimoCandidati is worded as a lower bound.
  const auto quanti = [](std::size_t k) {
    return k >= kMassimoCandidati ? fmt::format("almeno {}", k) : std::to_string(k);
  };
  if (n == 0) {
    return differenza
               ? fmt::format("nessun oggetto è aumentato esattamente di {} pagine", c.Cercato)
               : std::string("nessun oggetto vicino al numero del pannello");
  }
  if (differenza) {
    if (n == 1) return {};
    return fmt::format("{} oggetti aumentati esattamente di {} pagine", quanti(n), c.Cercato);
  }
  // The first candidate is the reference and counts itself, so pari is at least 1. Distances 3, 5
  // are certain; 3, 3, 5 give pari 2 and are refused; 3 followed by a sum at 1 sets piuVicino and
  // is refused too.
  const std::uint64_t primo = distanza(c.Candidati.front());
  std::size_t pari = 0;
  bool piuVicino = false;
  for (const CandidatoMappa& k : c.Candidati) {
    pari += distanza(k) == primo;
    piuVicino = piuVicino || distanza(k) < primo;
  }
  // Sums come after the single objects whatever their distance.
  if (piuVicino) {
    return "una somma di due oggetti è più vicina del primo oggetto al numero del pannello";
  }
  if (pari > 1) return fmt::format("{} oggetti alla stessa distanza", quanti(pari));
  return {};
}

}  // namespace

Risultato<ProfiloTrovato> profiloDa(const Mappatura& m) {
  ProfiloTrovato r;
  // Reasons are gathered rather than returned at the first one, so a single failure names every
  // uncertain counter. One uncertain counter is enough to refuse the whole profile.
  std::vector<std::string> motivi;
  for (const ContatoreMappa& c : m.Contatori) {
    if (std::find(m.Chiesti.begin(), m.Chiesti.end(), c.Contatore) == m.Chiesti.end()) continue;
    // The life count ranks first among equally good objects: the reading has it already, and an
    // equal object elsewhere adds nothing.
    if (!c.Candidati.empty() && c.Candidati.front().SommaDi.empty() &&
        c.Candidati.front().Oid.starts_with(kVitaPrinterMIB)) {
      // This test comes before incertezza, so a life count in first place is excluded even when
      // other candidates tie with it, and does not make the profile fail.
      r.esclusi.push_back(c.Contatore);
      continue;
    }
    if (std::string perche = incertezza(m, c); !perche.empty()) {
      motivi.push_back(c.Contatore + ": " + perche);
      continue;
    }
    const CandidatoMappa& scelto = c.Candidati.front();
    // A sum is stored as its component OIDs, a single object as a list of one, so an empty list
    // means the counter has no object in this profile.
    r.profilo.*listaDi(c.Contatore) =
        scelto.SommaDi.empty() ? std::vector<std::string>{scelto.Oid} : scelto.SommaDi;
  }
  std::string messaggio;
  for (const std::string& motivo : motivi) {
    if (!messaggio.empty()) messaggio += "; ";
    messaggio += motivo;
  }
  if (!messaggio.empty()) return fallimento(messaggio + ", profilo non salvato");
  // Reached with no uncertain counter: each one asked for was the life count, or none was asked
  // for at all.
  if (r.profilo.BN.empty() && r.profilo.Colore.empty() && r.profilo.Totale.empty()) {
    std::string esclusi;
    for (const std::string& e : r.esclusi) esclusi += (esclusi.empty() ? "" : ", ") + e;
    return fallimento(fmt::format(
        "niente da salvare: {} è il contatore di vita del Printer MIB, già nella lettura; "
        "profilo non salvato",
        esclusi.empty() ? std::string("nessun contatore") : esclusi));
  }
  // The model is the key by which scriviProfilo finds the entry to replace, so a blank one is
  // refused.
  if (rifila(m.Modello).empty()) {
    return fallimento("la diagnosi non indica il modello della stampante, profilo non salvato");
  }
  r.profilo.Modello = m.Modello;
  return r;
}

namespace {

// Only loads. Keeping this apart from scriviProfilo lets mappa discover an unreadable
// configuration before it writes the JSON file.
Risultato<Configurazione> configurazionePerProfilo(const std::string& config) {
  ConfigurazioneCaricata caricata = caricaConfigurazione(config);
  if (caricata.errore) return fallimento(*caricata.errore);
  return std::move(caricata.configurazione);
}

// Takes the configuration by value, edits that copy and saves it whole, so profiles of other
// models are carried over. The caller must have loaded it from the same path.
Esito scriviProfilo(const std::string& config, Configurazione c, const ProfiloTrovato& trovato,
                    std::ostream& uscita) {
  bool sostituito = false;
  for (ProfiloSito& p : c.Profili) {
    if (stessoModello(p.Modello, trovato.profilo.Modello)) {
      p = trovato.profilo;
      sostituito = true;
    }
  }
  if (!sostituito) c.Profili.push_back(trovato.profilo);
  // Nothing is announced until the save has succeeded.
  if (auto scritto = salvaConfigurazione(config, c); !scritto) return scritto;

  uscita << "\nProfilo del modello «" << cella(trovato.profilo.Modello) << "» salvato in "
         << config << (sostituito ? " (sostituisce il precedente)" : "") << ":\n";
  Allineatore tabella(uscita, 2, 2, ' ');
  const std::pair<const std::string*, const std::vector<std::string>*> righe[] = {
      {&kTotale, &trovato.profilo.Totale},
      {&kBiancoENero, &trovato.profilo.BN},
      {&kColore, &trovato.profilo.Colore}};
  for (const auto& [nome, oid] : righe) {
    // A counter with neither an object nor an exclusion gets no row: it was not among those asked
    // for.
    if (!oid->empty()) {
      std::string oggetti;
      for (const std::string& o : *oid) oggetti += (oggetti.empty() ? "" : " + ") + o;
      tabella.scrivi(fmt::format("  {}\t{}\n", *nome, oggetti));
    } else if (std::find(trovato.esclusi.begin(), trovato.esclusi.end(), *nome) !=
               trovato.esclusi.end()) {
      tabella.scrivi(fmt::format(
          "  {}\tnon salvato: contatore di vita del Printer MIB, già nella lettura\n", *nome));
    }
  }
  tabella.svuota();
  return {};
}

}  // namespace

Esito salvaProfilo(const std::string& config, const ProfiloTrovato& trovato, std::ostream& uscita) {
  auto c = configurazionePerProfilo(config);
  if (!c) return fallimento(c.error());
  return scriviProfilo(config, std::move(*c), trovato, uscita);
}

Esito mappa(const RichiestaMappa& richiesta, std::ostream& uscita, std::ostream& errori) {
  auto m = calcolaMappa(richiesta);
  if (!m) return fallimento(m.error());
  // The tables are printed before the profile is checked, so the candidates are on screen even
  // when the profile is then refused.
  stampaMappa(*m, richiesta.scarto, uscita);
  // Everything that can refuse the profile is settled before a file is written.
  std::optional<ProfiloTrovato> profilo;
  std::optional<Configurazione> configurazione;
  if (richiesta.salvaProfilo) {
    auto trovato = profiloDa(*m);
    if (!trovato) return fallimento(trovato.error());
    auto c = configurazionePerProfilo(richiesta.config);
    if (!c) return fallimento(c.error());
    profilo = std::move(*trovato);
    configurazione = std::move(*c);
  }
  // The JSON file goes first: if it cannot be written, the function returns and the configuration
  // stays untouched.
  if (!richiesta.json.empty()) {
    if (auto scritto = scriviSostituendo(richiesta.json, jsonMappa(*m), 0644); !scritto) {
      return scritto;
    }
    // The notice goes to the error stream, leaving the tables alone on uscita.
    errori << "Mappa salvata in " << richiesta.json << "\n";
  }
  if (profilo) return scriviProfilo(richiesta.config, std::move(*configurazione), *profilo, uscita);
  return {};
}

}  // namespace lettore
