// The saved readings: every scheduled reading stays in the folder `letture` of the data folder as
// indented JSON, so a technician can look at past readings on site, and readings older than the
// configured number of days are pruned in the same call.
#ifndef LETTORE_LETTURE_SALVATE_H_
#define LETTORE_LETTURE_SALVATE_H_

#include <string>

#include "lettore/base/errore.h"
#include "lettore/uscita/record.h"

namespace lettore {

// The file name of a reading started at `inizio`: local time as YYYY-MM-DD_HHMMSS.json.
std::string nomeLetturaSalvata(Tempo inizio);

// Writes the reading to <cartellaDati>/letture/<name> (through "<name>.tmp", flushed to disk,
// then renamed; folder 0755, file 0644) and returns that path. Then, when `giorni` > 0, deletes
// the files of the folder whose name ends in ".json" and whose modification time is more than
// `giorni` calendar days old. Errors of the folder, the write and the rename are returned (a
// failed write leaves no "<name>.tmp" behind); every failure of the pruning is ignored.
Risultato<std::string> salvaLettura(const std::string& cartellaDati, std::int64_t giorni,
                                    const Lettura& lettura);

// The pruning alone, against the limit "`giorni` calendar days before now, same clock time".
void potaLetture(const std::string& cartellaLetture, std::int64_t giorni);

}  // namespace lettore

#endif  // LETTORE_LETTURE_SALVATE_H_
