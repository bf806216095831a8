// The two JSON forms of the reading record and of the configuration, written by one general
// writer from field tables.
#ifndef LETTORE_JSON_H_
#define LETTORE_JSON_H_

#include <string>

#include "lettore/record.h"

namespace lettore {

// Indented form: two spaces per level, no line end after the closing brace.
std::string jsonIndentato(const Lettura& lettura);
// Compact form: no white space, one final line feed.
std::string jsonCompatto(const Lettura& lettura);

}  // namespace lettore

#endif  // LETTORE_JSON_H_
