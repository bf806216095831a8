#include "lettore/uscita/tabella.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "lettore/uscita/colonne.h"

namespace lettore {
namespace {

// Texts come from the printers: a tab or a line end inside a model name would break the row into
// extra columns or lines.
std::string cella(std::string_view testo) {
  std::string s(testo);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return s;
}

std::string unisci(const std::vector<std::string>& parti, std::string_view separatore) {
  std::string s;
  for (std::size_t i = 0; i < parti.size(); ++i) {
    if (i > 0) s.append(separatore);
    s.append(parti[i]);
  }
  return s;
}

std::string stato(const Stato& s) {
  if (s.Avvisi.empty()) return s.Stampante;
  return s.Stampante + " (" + unisci(s.Avvisi, ", ") + ")";
}

// Only what runs out and is bought by the customer: toner and ink. The words are the reading's
// (lettore/lettura/profili.cpp): "cinghia di trasferimento" is what the reading calls type 21,
// tonerCartridge in RFC 3805, which HP's printers give their toner cartridges.
std::string consumabili(const std::vector<Consumabile>& elenco) {
  static constexpr std::array<std::string_view, 5> kTipi = {
      "toner", "unità toner", "cartuccia", "inchiostro", "cinghia di trasferimento"};
  std::vector<std::string> voci;
  for (const auto& c : elenco) {
    if (std::find(kTipi.begin(), kTipi.end(), c.Tipo) == kTipi.end()) continue;
    std::string voce = c.Colore.empty() ? c.Descrizione : c.Colore;
    voce += ' ';
    voce += c.Percentuale ? fmt::format("{}%", *c.Percentuale) : c.Stato;
    voci.push_back(std::move(voce));
  }
  return unisci(voci, ", ");
}

}  // namespace

std::string numero(const std::optional<std::int64_t>& valore) {
  if (!valore) return "-";
  // The magnitude as unsigned, so that the smallest 64-bit value has digits too.
  std::uint64_t modulo = *valore < 0 ? 0 - static_cast<std::uint64_t>(*valore)
                                     : static_cast<std::uint64_t>(*valore);
  std::string cifre = std::to_string(modulo);
  std::string s = *valore < 0 ? "-" : "";
  for (std::size_t i = 0; i < cifre.size(); ++i) {
    if (i > 0 && (cifre.size() - i) % 3 == 0) s += '.';
    s += cifre[i];
  }
  return s;
}

void stampaTabella(const std::vector<Stampante>& stampanti, std::ostream& uscita) {
  Allineatore tabella(uscita, 2, 2, ' ');
  tabella.scrivi("IP\tMARCA\tMODELLO\tMATRICOLA\tTOTALE\tB/N\tCOLORE\tSTATO\tCONSUMABILI\n");
  for (const auto& s : stampanti) {
    tabella.scrivi(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", cella(s.IP), cella(s.Marca),
                               cella(s.Modello), cella(s.Matricola), numero(s.Contatori.Totale),
                               numero(s.Contatori.BN), numero(s.Contatori.Colore),
                               cella(stato(s.Stato)), cella(consumabili(s.Consumabili))));
  }
  tabella.svuota();
}

}  // namespace lettore
