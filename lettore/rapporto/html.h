// What the report's page writes around the figures: hostile text made safe for HTML, whole numbers
// the Italian way, local dates, and SVG coordinates in few bytes.
#ifndef LETTORE_RAPPORTO_HTML_H_
#define LETTORE_RAPPORTO_HTML_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lettore/uscita/record.h"

namespace lettore::rapporto {

// `testo` as HTML that shows it literally, in element text and in attribute values between double
// or single quotes alike: & < > " ' become character references. The result is always valid
// UTF-8: a byte of an invalid sequence, and a control character other than tab and line feed,
// become U+FFFD, so that a printer's bytes can neither break the page's encoding nor hide text.
// With `massimo` > 0 at most that many characters are kept and "…" marks the cut (a printer can
// send names of any length; the page stays readable and bounded).
std::string html(std::string_view testo, std::size_t massimo = 0);

// Digits grouped by three with "." ("1.234.567"); `assente` when there is no value.
std::string numeroIt(const std::optional<std::int64_t>& valore, std::string_view assente = "—");

// An instant in the computer's local time: "05/01/2027", and "05/01/2027 14:30".
std::string dataLocale(Tempo t);
std::string dataOraLocale(Tempo t);

// A local date of the figures as the page shows it: "2027-01-05" gives "05/01/2027" and
// "2027-01" gives "gennaio 2027"; any other text comes back escaped, unchanged.
std::string giornoIt(std::string_view giorno);
std::string meseIt(std::string_view mese);

// Appends `valore` rounded to one decimal and written without a trailing ".0" or a leading zero
// ("12", "12.5", ".5", "-.5"): the bulk of a chart is its coordinates.
void aggiungiCoordinata(std::string& out, double valore);

}  // namespace lettore::rapporto

#endif  // LETTORE_RAPPORTO_HTML_H_
