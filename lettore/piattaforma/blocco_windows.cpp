#include <windows.h>

#include <system_error>

#include "lettore/piattaforma/blocco.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

Risultato<std::optional<BloccoFile>> BloccoFile::prova(const std::string& percorso) {
  const std::wstring nome = percorsoDa(percorso).wstring();
  // Shared for reading, writing and deletion: the lock is the byte range below, not the sharing
  // mode, so another sender can open the file and learn that it is taken.
  HANDLE h = CreateFileW(nome.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return fallimento(erroreSistema(
        percorso, std::error_code(static_cast<int>(GetLastError()), std::system_category())));
  OVERLAPPED ov{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &ov)) {
    const DWORD codice = GetLastError();
    CloseHandle(h);
    if (codice == ERROR_LOCK_VIOLATION || codice == ERROR_IO_PENDING)
      return std::optional<BloccoFile>();
    return fallimento(erroreSistema(
        percorso, std::error_code(static_cast<int>(codice), std::system_category())));
  }
  return std::optional<BloccoFile>(BloccoFile(reinterpret_cast<std::intptr_t>(h)));
}

void BloccoFile::rilascia() {
  if (manico_ == kNessuno) return;
  HANDLE h = reinterpret_cast<HANDLE>(manico_);
  OVERLAPPED ov{};
  UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &ov);
  CloseHandle(h);
  manico_ = kNessuno;
}

}  // namespace lettore::piattaforma
