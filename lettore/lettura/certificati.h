// Trust on first use for the printers read over TLS: certificati.json in the data folder keeps,
// for each printer, the fingerprint of the certificate it showed, so that a later reading with
// another one is reported. Printers' certificates are self-signed: the first one seen is the only
// reference there is, and a change may be a new formatter board or someone answering in the
// printer's place.
//
// The file is an object whose keys name printers (see `chiaveCertificato`), each
//   {"certificato": "<64 lowercase hex>", "visto_dal": "<UTC, RFC 3339>", "ip": "<address>"}
// where `visto_dal` is when this fingerprint was first seen at the printer (first sight, or the
// reading that reported the change) and `ip` the address of the latest reading that saw it.
//
// Only the scheduled run writes the file; the interactive modes read it and report, so that a
// technician's test never changes what the next scheduled run compares with. Functions are
// called from one thread of one run; concurrent runs meet only at the file, always replaced whole.
#ifndef LETTORE_LETTURA_CERTIFICATI_H_
#define LETTORE_LETTURA_CERTIFICATI_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/uscita/record.h"

namespace lettore {

// The file, in the data folder.
inline constexpr std::string_view kFileCertificati = "certificati.json";
// A larger file is refused unread: the program writes a few hundred bytes per printer.
inline constexpr std::size_t kMassimoCertificati = 1 << 20;
// A printer-uuid or serial number longer than this (bytes) does not name the printer in the file.
inline constexpr std::size_t kMassimaChiaveCertificato = 256;

struct VoceCertificato {
  std::string Certificato;  // the fingerprint: 64 lowercase hex digits
  Tempo VistoDal{};         // whole seconds
  std::string IP;
};

// Printer key to entry, in byte order of the keys (the order they are written in).
using Certificati = std::map<std::string, VoceCertificato>;

// certificati.json as found: absent (empty, no reason), read, or unreadable with the reason
// (`nonLeggibile`, the text after "<path>: ") and then empty.
struct CertificatiLetti {
  Certificati voci;
  std::optional<std::string> nonLeggibile;
};

// The path of certificati.json in `cartellaDati`.
std::string percorsoCertificati(const std::string& cartellaDati);

// Reads certificati.json of `cartellaDati`. Unreadable, with these reasons: the system's reason
// for a file that cannot be read, "non è un file", "oltre 1 MiB", "non è un oggetto JSON", and
// for the first entry that does not hold (the whole file is refused: it is only ever written
// whole by this program, so one bad entry means a damaged or hand-edited file):
// `voce <key as citato quotes it>: ...` with "non è un oggetto", `il campo "certificato" deve
// essere di 64 cifre esadecimali minuscole`, `il campo "visto_dal" deve essere un'ora RFC 3339` or
// `il campo "ip" deve essere un testo`. Other members of an entry are ignored.
CertificatiLetti caricaCertificati(const std::string& cartellaDati);

// The key that names `stampante` in the file: its UuidIpp, else "matricola:<serial>", else
// "ip:<address>". A printer-uuid or serial that is longer than kMassimaChiaveCertificato, holds a
// control character or is not valid UTF-8 is passed over for the next one: such a key would not
// come back the same through the file, or would not be the printer's own.
std::string chiaveCertificato(const Stampante& stampante);

// True for 64 lowercase hexadecimal digits.
bool eImpronta(std::string_view testo);

// "certificato TLS cambiato dal <local date of `vistoDal`> (prima <first 16 hex of `prima`>…,
// ora <first 16 hex of `ora`>…)".
std::string testoCambioCertificato(Tempo vistoDal, std::string_view prima, std::string_view ora);

// A printer whose certificate changed: its address and the text added to its `Errori`.
struct CambioCertificato {
  std::string IP;
  std::string messaggio;
};

struct ControlloCertificati {
  std::vector<CambioCertificato> cambi;  // in the order of the printers
  bool modificati = false;               // `voci` changed and is worth writing
};

// Compares every printer read over TLS ("ipps", with a fingerprint) with `voci`: an unknown
// printer is added (seen at `adesso`, floored to the second); a known one with the same
// fingerprint keeps its entry (`visto_dal` included) and gets its address updated; a known one
// with another fingerprint keeps its reading, gets testoCambioCertificato(...) at the end of its
// `Errori`, and its entry is replaced by the new fingerprint seen at `adesso`. Printers read
// otherwise, or whose fingerprint is not 64 lowercase hex, are left alone.
ControlloCertificati controllaCertificati(std::vector<Stampante>& stampanti, Certificati& voci,
                                          Tempo adesso);

// The text of certificati.json: the entries in key order, two spaces of indentation, keys and
// values escaped by the JSON writer, a line end at the end.
std::string testoCertificati(const Certificati& voci);

// Replaces certificati.json of `cartellaDati` through a temporary file, 0600 where the system has
// such permissions: a failure leaves the file that was there. The folder must exist.
Esito salvaCertificati(const std::string& cartellaDati, const Certificati& voci);

}  // namespace lettore

#endif  // LETTORE_LETTURA_CERTIFICATI_H_
