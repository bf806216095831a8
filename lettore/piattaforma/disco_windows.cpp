/*
 * Does the disk writes and renames through Win32 calls on wide paths obtained from `percorsoDa`.
 * Durability comes from flushing the file's buffers before it is closed and from write-through
 * moves, which leaves the folder step empty. Replacing the program takes two moves, with the first
 * one undone if the second fails.
 */
#include <windows.h>

#include <system_error>

#include "lettore/piattaforma/disco.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

namespace {

// Reads the thread's last error, so it has to run before any other system call, CloseHandle
// included, can overwrite it.
Errore ultimoErrore(std::string_view contesto) {
  return erroreSistema(contesto,
                       std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

}  // namespace

Esito scriviSuDisco(const std::string& percorso, std::string_view contenuto, unsigned,
                    std::string_view contesto) {
  // Permissions come from the data folder's ACL on Windows; there is nothing to narrow here.
  const std::wstring nome = percorsoDa(percorso).wstring();
  // Share mode 0 keeps others from opening the file until the handle is closed. CREATE_ALWAYS
  // empties a file already there.
  HANDLE h = CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallimento(ultimoErrore(contesto));
  const char* p = contenuto.data();
  std::size_t resto = contenuto.size();
  while (resto > 0) {
    DWORD scritti = 0;
    // WriteFile counts in 32 bits while the size may need 64, so each call takes at most 1 GiB:
    // 2.5 GiB goes out as 1, 1 and 0.5.
    const DWORD blocco = resto > 0x40000000u ? 0x40000000u : static_cast<DWORD>(resto);
    if (!WriteFile(h, p, blocco, &scritti, nullptr)) {
      Errore e = ultimoErrore(contesto);
      CloseHandle(h);
      return fallimento(e);
    }
    p += scritti;
    resto -= scritti;
  }
  // Without this a power cut after the rename may leave the new name over empty content.
  if (!FlushFileBuffers(h)) {
    Errore e = ultimoErrore(contesto);
    CloseHandle(h);
    return fallimento(e);
  }
  if (!CloseHandle(h)) return fallimento(ultimoErrore(contesto));
  return {};
}

Esito rinomina(const std::string& da, const std::string& a, std::string_view contesto) {
  const std::wstring origine = percorsoDa(da).wstring(), destinazione = percorsoDa(a).wstring();
  if (!MoveFileExW(origine.c_str(), destinazione.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fallimento(ultimoErrore(contesto));
  return {};
}

Esito sostituisciProgramma(const std::string& nuovo, const std::string& programma,
                           std::string_view contesto) {
  const std::wstring corrente = percorsoDa(programma).wstring();
  // Appended to the whole name, so "x.exe" becomes "x.exe.vecchio". It remains after a success,
  // until the next replacement overwrites it.
  const std::wstring vecchio = corrente + L".vecchio";
  const std::wstring arrivato = percorsoDa(nuovo).wstring();
  if (!MoveFileExW(corrente.c_str(), vecchio.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fallimento(ultimoErrore(contesto));
  // No replace flag here: the move above has just vacated the name, and a file that appeared there
  // meanwhile makes this fail instead of being overwritten.
  if (!MoveFileExW(arrivato.c_str(), corrente.c_str(), MOVEFILE_WRITE_THROUGH)) {
    // Taken before the undo, whose own outcome is not reported: the caller learns why the new file
    // could not be moved in.
    Errore e = ultimoErrore(contesto);
    // The program must keep its name: the scheduled task starts it by that name.
    MoveFileExW(vecchio.c_str(), corrente.c_str(), MOVEFILE_WRITE_THROUGH);
    return fallimento(e);
  }
  return {};
}

void sincronizzaCartella(const std::string&) {}

}  // namespace lettore::piattaforma
