// Reading a saved reading back, for the site report: only the fields the report uses, from text
// that may be anything (a saved reading is a file any user of the computer could have replaced).
#ifndef LETTORE_RAPPORTO_LETTURA_SALVATA_H_
#define LETTORE_RAPPORTO_LETTURA_SALVATA_H_

#include <string_view>

#include "lettore/base/errore.h"
#include "lettore/uscita/record.h"

namespace lettore::rapporto {

// The reading in `testo` (the JSON form the program writes), with only these fields filled:
// `inizio`, `id_lettore`, `cliente`, `pc`, `stampanti` and, of each printer, `ip`, `mac`, `marca`,
// `modello`, `matricola`, `nome`, `posizione`, `protocollo`, `letta_il`, the counters `totale`,
// `bn` and `colore`, the state (`dispositivo`, `stampante`, `avvisi`), the alerts' `testo` and the
// supplies' `descrizione`, `tipo`, `colore`, `percentuale` and `stato`. A printer without
// `letta_il` takes the reading's `inizio`.
//
// A reading is a JSON object whose `inizio` is a UTC time as the program writes it and whose
// `stampanti` is null, absent or a list of objects; anything else is an error whose message says
// why ("file vuoto", "JSON non valido", "non è una lettura: …"). A field of the wrong kind (a
// number where a text belongs, a counter that is no whole number) counts as absent. The text is
// parsed as it streams, without building a tree of it.
Risultato<Lettura> leggiLetturaSalvata(std::string_view testo);

}  // namespace lettore::rapporto

#endif  // LETTORE_RAPPORTO_LETTURA_SALVATA_H_
