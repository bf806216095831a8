// The activity log lettore.log in the data folder: best effort, never fails, prints nothing.
#ifndef LETTORE_REGISTRO_H_
#define LETTORE_REGISTRO_H_

#include <string>

namespace lettore {

// Appends one line "YYYY-MM-DD HH:MM:SS text" (local time) to lettore.log in `cartella`.
void registra(const std::string& cartella, const std::string& testo);

}  // namespace lettore

#endif  // LETTORE_REGISTRO_H_
