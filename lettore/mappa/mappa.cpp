#include "lettore/mappa/mappa.h"

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "lettore/base/file_atomico.h"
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
constexpr json::Regola sempre = json::Regola::sempre;
constexpr json::Regola seVuoto = json::Regola::omessoSeVuoto;

const std::string kTotale = "totale";
const std::string kBiancoENero = "bianco e nero";
const std::string kColore = "colore";

// Texts of the dump go into table cells: a tab or a control character would break the columns.
std::string cella(std::string_view testo) {
  std::string s(testo);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return s;
}

std::string conSegno(std::int64_t n) { return n > 0 ? "+" + numero(n) : numero(n); }

std::string titolo(const std::string& contatore) {
  std::string t = contatore;
  if (!t.empty()) t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

StampanteMappa stampanteDi(const DiagnosiLetta& d) { return {d.indirizzo, d.oggettoSNMP, d.marca}; }

}  // namespace

std::span<const json::Campo<StampanteMappa>> campiJSON(const StampanteMappa*) {
  static const json::Campo<StampanteMappa> tabella[] = {
      campo<&StampanteMappa::Indirizzo>("indirizzo", sempre),
      campo<&StampanteMappa::OggettoSNMP>("oggetto_snmp", sempre),
      campo<&StampanteMappa::Marca>("marca", sempre),
  };
  return tabella;
}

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
  constexpr auto kMassimo = static_cast<std::uint64_t>(INT64_MAX);
  const std::pair<std::string_view, std::uint64_t> numeri[] = {
      {"totale", totale}, {"bn", biancoENero}, {"colore", colore}, {"scarto", scarto}};
  for (const auto& [nome, valore] : numeri) {
    if (valore > kMassimo) return fallimento(fmt::format("--{}: numero troppo grande", nome));
  }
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
    for (const auto& [nome, numero] : cercati) {
      if (numero) m.Contatori.push_back(cercaPerValore(*d, *nome, *numero, richiesta.scarto));
    }
    if (m.Contatori.empty()) {
      return fallimento(fmt::format(
          "{}: nessun contatore da cercare: annotarli nella diagnosi («totale:», «bianco e "
          "nero:», «colore:») o indicarli con --totale, --bn o --colore",
          richiesta.file[0]));
    }
    return m;
  }

  std::optional<std::int64_t> totale = richiesta.totale;
  if (!totale && (richiesta.biancoENero || richiesta.colore)) {
    std::int64_t somma = 0;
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
  if (prima->indirizzo != dopo->indirizzo || prima->oggettoSNMP != dopo->oggettoSNMP) {
    return fallimento(fmt::format(
        "{} e {} sono diagnosi di stampanti diverse ({}, sysObjectID {}; {}, sysObjectID {})",
        prima->file, dopo->file, prima->indirizzo, prima->oggettoSNMP, dopo->indirizzo,
        dopo->oggettoSNMP));
  }
  m.Metodo = "differenza";
  m.Stampante = stampanteDi(*dopo);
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
        const std::string oggetto =
            k.SommaDi.size() == 2 ? k.SommaDi[0] + " + " + k.SommaDi[1] : k.Oid;
        if (differenza) {
          tabella.scrivi(fmt::format("  {}\t{}\t{}\t{}\t{}\t{}\n", cella(oggetto), cella(k.Sezione),
                                     numero(k.Prima), numero(k.Valore),
                                     conSegno(k.Valore - k.Prima.value_or(k.Valore)), k.Motivo));
        } else {
          tabella.scrivi(fmt::format("  {}\t{}\t{}\t{}\t{}\n", cella(oggetto), cella(k.Sezione),
                                     numero(k.Valore), conSegno(k.Scarto), k.Motivo));
        }
      }
      tabella.svuota();
    }
    if (c.AltriCambiati) uscita << "  Altri oggetti cambiati: " << *c.AltriCambiati << "\n";
  }
}

std::string jsonMappa(const Mappatura& m) { return json::indentato(m); }

Esito mappa(const RichiestaMappa& richiesta, std::ostream& uscita, std::ostream& errori) {
  auto m = calcolaMappa(richiesta);
  if (!m) return fallimento(m.error());
  stampaMappa(*m, richiesta.scarto, uscita);
  if (!richiesta.json.empty()) {
    if (auto scritto = scriviSostituendo(richiesta.json, jsonMappa(*m), 0644); !scritto) {
      return scritto;
    }
    errori << "Mappa salvata in " << richiesta.json << "\n";
  }
  return {};
}

}  // namespace lettore
