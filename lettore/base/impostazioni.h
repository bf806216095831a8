// Built-in settings: the texts that identify this build of the program. Kept in one place so that
// a rebranded or re-pointed build changes only this file.
#ifndef LETTORE_IMPOSTAZIONI_H_
#define LETTORE_IMPOSTAZIONI_H_

#include <string_view>

// impostazioni::versione, which CMake writes from the project's version.
#include "lettore/base/versione.h"

namespace lettore::impostazioni {

// Printed before the version.
inline constexpr std::string_view prodotto = "Lettore Quorin";
// The provider's collection service, used when no receiver address is given or configured.
inline constexpr std::string_view ricevitorePredefinito = "https://ricevitore.quorin.example/";
// The support contact line: telephone, " - ", e-mail. Shown wherever the customer is told to call
// the provider, and in the scheduled task's description.
inline constexpr std::string_view assistenza = "800 000 000 - assistenza@quorin.example";
// Every customer key begins with this; the usage text shows it and the key check tests it.
inline constexpr std::string_view prefissoChiave = "qr_";

}  // namespace lettore::impostazioni

#endif  // LETTORE_IMPOSTAZIONI_H_
