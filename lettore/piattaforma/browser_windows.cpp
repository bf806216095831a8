#include <fmt/format.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdint>

#include "lettore/piattaforma/browser.h"
#include "lettore/piattaforma/piattaforma_interna.h"

namespace lettore::piattaforma {

Risultato<Apertura> apriNelBrowser(const std::string& percorso) {
  const std::wstring file = interna::largo(percorso);
  const HINSTANCE esito =
      ::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values up to 32 are errors, as the call documents.
  const auto codice = reinterpret_cast<std::intptr_t>(esito);
  if (codice <= 32) {
    return fallimento(
        Errore(fmt::format("apertura di {}: errore {} di ShellExecute", percorso, codice)));
  }
  return Apertura::avviata;
}

}  // namespace lettore::piattaforma
