// Saved readings for the report's tests and its benchmark, written by the program's own writer
// (salvaLettura) so that what is read back is exactly what a scheduled run leaves.
#ifndef LETTORE_PROVA_LETTURE_PROVA_H_
#define LETTORE_PROVA_LETTURE_PROVA_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/uscita/json.h"
#include "lettore/uscita/letture_salvate.h"
#include "lettore/uscita/record.h"

namespace lettore::prova {

// An instant written as the program writes them ("2026-03-02T12:00:00Z"); the epoch when the
// text is none, which a test then shows plainly.
inline Tempo istante(std::string_view testo) { return json::leggiTempo(testo).value_or(Tempo{}); }

inline Stampante stampanteProva(std::string ip, std::string matricola, Tempo lettaIl,
                                std::optional<std::int64_t> totale = std::nullopt,
                                std::optional<std::int64_t> bn = std::nullopt,
                                std::optional<std::int64_t> colore = std::nullopt) {
  Stampante s;
  s.IP = std::move(ip);
  s.Matricola = std::move(matricola);
  s.Marca = "Kyocera";
  s.Modello = "ECOSYS M5526cdn";
  s.LettaIl = lettaIl;
  s.Contatori.Totale = totale;
  if (totale) s.Contatori.Fonte = "printer-mib";
  s.Contatori.BN = bn;
  s.Contatori.Colore = colore;
  return s;
}

inline Consumabile consumabileProva(std::string descrizione, std::string colore,
                                    std::optional<std::int64_t> percentuale) {
  Consumabile c;
  c.Descrizione = std::move(descrizione);
  c.Tipo = "toner";
  c.Colore = std::move(colore);
  c.Percentuale = percentuale;
  if (percentuale) {
    c.Livello = *percentuale * 10;
    c.Massimo = 1000;
  }
  c.Stato = "disponibile";
  return c;
}

// A site reading started at `inizio`; no printer is `stampanti` null, as a run that found none.
inline Lettura letturaProva(Tempo inizio, std::vector<Stampante> stampanti) {
  Lettura l;
  l.IDLettura = std::string(32, 'a');
  l.Lettore = "0.5.0";
  l.ID = "0123456789abcdef01234567";
  l.Cliente = "Studio Rossi";
  l.PC = "UFFICIO-1";
  l.Inizio = inizio;
  l.Fine = inizio + std::chrono::seconds(5);
  l.Reti = std::vector<std::string>{"127.0.0.0/29"};
  if (!stampanti.empty()) l.Stampanti = std::move(stampanti);
  return l;
}

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_LETTURE_PROVA_H_
