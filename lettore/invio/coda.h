// The send queue: the folder `coda` of the data folder, one gzip file per reading, named by its
// UTC start time and id so that byte order is age order. The folder is the only state: no index,
// no lock; files appear only by a rename once complete.
#ifndef LETTORE_INVIO_CODA_H_
#define LETTORE_INVIO_CODA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/uscita/record.h"

namespace lettore {

// The name of the queue file of a reading: the UTC start time as YYYYMMDDTHHMMSSZ, "_", the
// reading's id, ".json.gz".
std::string nomeInCoda(Tempo inizio, std::string_view idLettura);

// `testo` as one gzip stream (RFC 1952) compressed at zlib's level 6, built in memory.
Risultato<std::string> comprimiGzip(std::string_view testo);

struct voceCoda {
  std::string nome;       // file name without folder
  std::int64_t byte = 0;  // 0 when the size cannot be read
};

// Adds the reading to the queue of `cartellaDati`, then prunes it. Errors of the folder, the
// compression, the write and the rename are returned unchanged; a failed write (a full disk)
// leaves no "<name>.tmp" behind.
Esito accoda(const std::string& cartellaDati, const Lettura& lettura);

// The queue files ("*.json.gz", not folders) of the queue folder itself, sorted by name. Never
// fails: an unreadable or missing folder lists what could be read, or nothing.
std::vector<voceCoda> elencoCoda(const std::string& cartellaCoda);

// Deletes the oldest files until at most 2000 files and 200 MiB remain, and logs how many went.
// Always succeeds.
Esito potaCoda(const std::string& cartellaCoda);

}  // namespace lettore

#endif  // LETTORE_INVIO_CODA_H_
