// Reading back the dump file that `lettore diagnosi` writes, so that the counter mapping can search
// its values. The reader accepts exactly the dump's own layout (and the counters a technician
// writes on its annotation line) and refuses anything else, naming the file and the line: a
// number read from a mangled line would send the technician to the wrong object.
#ifndef LETTORE_MAPPA_FILE_DIAGNOSI_H_
#define LETTORE_MAPPA_FILE_DIAGNOSI_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"

namespace lettore {

// One section of the dump, as its heading names it.
struct SezioneLetta {
  std::string nome;  // "Printer MIB", "Ramo privato del produttore", ...
  std::string oid;   // root of the walked subtree
};

// One integer value of the dump. Text values are checked but not kept: they are never counters.
struct ValoreLetto {
  std::string_view oid;  // into `DiagnosiLetta::testo`
  std::int64_t valore = 0;
  std::uint32_t sezione = 0;  // index into `DiagnosiLetta::sezioni`
};

// The counters written on the annotation line; absent where the technician wrote nothing.
struct ContatoriAnnotati {
  std::optional<std::int64_t> totale;
  std::optional<std::int64_t> biancoENero;
  std::optional<std::int64_t> colore;
};

struct DiagnosiLetta {
  std::string file;  // as given, for messages
  std::string indirizzo;
  std::string oggettoSNMP;
  std::string marca;
  // The printer's model as a reading of it names it: the printer row's hrDeviceDescr, else the
  // description, cleaned; empty when the dump holds neither.
  std::string modello;
  ContatoriAnnotati annotati;
  std::vector<SezioneLetta> sezioni;
  // Integer values in numeric OID order (the order of the file, which the reader checks).
  std::vector<ValoreLetto> valori;
  // The file's content; the OIDs of `valori` point into it, so it stays put when the record moves.
  std::unique_ptr<const std::string> testo;
};

// Parses `contenuto`, the text of the dump named `file`. Errors read "<file>, riga <n>: <reason>"
// for a line that is not the dump's, "<file>: <reason>" for an empty file. CR LF line ends, a
// UTF-8 byte order mark and a last line without line end are accepted.
Risultato<DiagnosiLetta> analizzaDiagnosi(const std::string& file, std::string contenuto);

// Reads and parses the dump at `file`; a file that cannot be read gives the system's reason
// naming the file.
Risultato<DiagnosiLetta> leggiDiagnosi(const std::string& file);

// Numeric order of two OIDs written as the dump writes them (dotted decimal, no leading zeros):
// negative, zero or positive.
int confrontaOIDDiagnosi(std::string_view a, std::string_view b);

}  // namespace lettore

#endif  // LETTORE_MAPPA_FILE_DIAGNOSI_H_
