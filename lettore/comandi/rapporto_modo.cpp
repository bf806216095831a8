#include "lettore/comandi/rapporto_modo.h"

#include <fmt/format.h>

#include <filesystem>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/browser.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/rapporto/pagina.h"
#include "lettore/rapporto/rapporto.h"

namespace lettore {

int modoRapporto(Esecuzione& e) {
  Contesto& c = e.contesto;
  const Opzioni& o = e.opzioni;
  const std::string cartella = cartellaDi(o.config);
  auto r = rapporto::calcola(cartella, o.giorni, c.servizi.adesso(), impostazioni::versione);
  if (!r) return fallisci(e, r.error());
  for (const rapporto::Ignorata& i : r->Ignorate) {
    c.errori << "lettura ignorata: " << i.File << ": " << i.Motivo << "\n";
  }

  const std::string pagina =
      o.file.empty() ? testoDa(percorsoDa(cartella) / "rapporto.html") : o.file;
  // Each file whole or not at all: a report open in a browser or a spreadsheet while the next
  // one is written is never seen half-written.
  const std::pair<const std::string*, std::string> uscite[] = {
      {&pagina, rapporto::paginaHtml(*r)},
      {&o.json, o.json.empty() ? std::string() : rapporto::jsonRapporto(*r)},
      {&o.csv, o.csv.empty() ? std::string() : rapporto::csvRapporto(*r)},
  };
  for (const auto& [percorso, contenuto] : uscite) {
    if (percorso->empty()) continue;
    if (auto scritto = scriviSostituendo(*percorso, contenuto, 0644); !scritto)
      return fallisci(e, scritto.error());
  }

  c.uscita << fmt::format("Rapporto: {} ({} stampanti, {} letture dal {} al {})\n", pagina,
                          r->Stampanti.size(), r->Letture, rapporto::giornoLocale(r->Dal),
                          rapporto::giornoLocale(r->Al));
  if (o.apri) {
    std::error_code ec;
    const std::filesystem::path assoluto = std::filesystem::absolute(percorsoDa(pagina), ec);
    auto aperta = piattaforma::apriNelBrowser(ec ? pagina : testoDa(assoluto));
    if (!aperta) return fallisci(e, aperta.error());
    if (*aperta == piattaforma::Apertura::senzaProgramma)
      c.errori << "xdg-open non trovato: aprire a mano " << pagina << "\n";
  }
  return 0;
}

}  // namespace lettore
