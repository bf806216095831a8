/*
 * Keeps a Win32 file handle as an integer in `f_`, with -1 meaning closed or moved away. `scrivi`
 * sends the data on in bounded blocks, `svuota` needs the file still open, and `chiudi` gives up
 * the handle whatever the outcome. The destructor and move assignment go through `chiudi` too and
 * drop its error.
 */
#include <windows.h>

#include <climits>
#include <system_error>
#include <utility>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/file_scrittura.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

namespace {

Errore erroreWin32(std::string_view contesto, DWORD codice) {
  return erroreSistema(contesto, std::error_code(static_cast<int>(codice), std::system_category()));
}

// The header holds the handle as an integer and so needs no windows.h. INVALID_HANDLE_VALUE is -1
// in that form, which is why -1 can mark a closed file.
HANDLE maniglia(std::intptr_t f) { return reinterpret_cast<HANDLE>(f); }

}  // namespace

Risultato<FileScrittura> FileScrittura::crea(const std::string& percorso) {
  const std::filesystem::path p = percorsoDa(percorso);
  // CREATE_ALWAYS empties an existing file; sharing lets the technician look at it meanwhile.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallimento(erroreWin32(percorso, GetLastError()));
  return FileScrittura(reinterpret_cast<std::intptr_t>(h), percorso);
}

FileScrittura::FileScrittura(FileScrittura&& altro) noexcept
    : f_(std::exchange(altro.f_, -1)), percorso_(std::move(altro.percorso_)) {}

FileScrittura& FileScrittura::operator=(FileScrittura&& altro) noexcept {
  // A self-move would otherwise close the handle and leave -1 behind.
  if (this != &altro) {
    (void)chiudi();
    f_ = std::exchange(altro.f_, -1);
    percorso_ = std::move(altro.percorso_);
  }
  return *this;
}

FileScrittura::~FileScrittura() { (void)chiudi(); }

Esito FileScrittura::scrivi(std::string_view dati) {
  if (f_ == -1) return fallimento(erroreWin32("scrittura di " + percorso_, ERROR_INVALID_HANDLE));
  while (!dati.empty()) {
    // WriteFile takes a 32-bit count: without the cap, 4 GiB would be cast to 0. With it, 2.5 GiB
    // goes out as 1, 1 and 0.5 GiB.
    const DWORD chiesti = dati.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(dati.size());
    DWORD scritti = 0;
    if (!WriteFile(maniglia(f_), dati.data(), chiesti, &scritti, nullptr)) {
      return fallimento(erroreWin32("scrittura di " + percorso_, GetLastError()));
    }
    // A success that wrote nothing would leave `dati` unchanged and repeat the loop without end.
    if (scritti == 0) return fallimento(erroreWin32("scrittura di " + percorso_, ERROR_WRITE_FAULT));
    dati.remove_prefix(scritti);
  }
  return {};
}

Esito FileScrittura::svuota() {
  if (f_ == -1) return fallimento(erroreWin32("scrittura di " + percorso_, ERROR_INVALID_HANDLE));
  if (!FlushFileBuffers(maniglia(f_)))
    return fallimento(erroreWin32("scrittura di " + percorso_, GetLastError()));
  return {};
}

Esito FileScrittura::chiudi() {
  if (f_ == -1) return {};
  // `f_` is already -1 when CloseHandle runs, so a failure here is reported once and the handle is
  // not closed twice.
  HANDLE h = maniglia(std::exchange(f_, -1));
  if (!CloseHandle(h)) return fallimento(erroreWin32("chiusura di " + percorso_, GetLastError()));
  return {};
}

}  // namespace lettore::piattaforma
