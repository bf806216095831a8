// The system folders the installation uses, the temporary file that carries the task definition
// to schtasks, and the Linux service's folder and account.
#ifndef LETTORE_CARTELLE_H_
#define LETTORE_CARTELLE_H_

#include <string>
#include <string_view>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

// The folder named by the environment variable ProgramFiles. Error when it is unset or empty:
// joining a relative "Quorin\Lettore" to nothing would install into the current folder.
Risultato<std::string> cartellaProgrammi();

// The system folder of Windows (GetSystemDirectoryW), where cmd.exe is: the scheduled task starts
// the program through it. POSIX: C:\Windows\System32, a standard Windows's (only the tests of the
// Windows installation, which run here too, ever use it).
Risultato<std::string> cartellaSistema();

// The temporary folder the system gives the current user (Windows: GetTempPathW; POSIX: TMPDIR or
// /tmp). Error when it cannot be found.
Risultato<std::string> cartellaTemporanea();

// A file in the temporary folder, deleted (with its private folder, where there is one) when the
// value is destroyed; a failed deletion is ignored. Move-only.
class FileTemporaneo {
 public:
  FileTemporaneo() = default;
  FileTemporaneo(std::string percorso, std::string cartellaPrivata)
      : percorso_(std::move(percorso)), cartellaPrivata_(std::move(cartellaPrivata)) {}
  FileTemporaneo(FileTemporaneo&& altro) noexcept;
  FileTemporaneo& operator=(FileTemporaneo&& altro) noexcept;
  FileTemporaneo(const FileTemporaneo&) = delete;
  FileTemporaneo& operator=(const FileTemporaneo&) = delete;
  ~FileTemporaneo();

  const std::string& percorso() const { return percorso_; }

 private:
  void elimina();
  std::string percorso_;
  std::string cartellaPrivata_;
};

// Writes `contenuto` to a file called `nome` in the user's temporary folder, permission bits 0600.
// The file goes into a folder of its own, freshly made under a unique name, so two callers at once
// never share it. POSIX: the temporary folder is shared with other users, and the private folder
// has mode 0700: nothing planted at the fixed name can redirect the write or stop it. Errors: the
// system's, naming the path.
Risultato<FileTemporaneo> scriviFileTemporaneo(std::string_view nome, std::string_view contenuto);

// The data folder of the Linux service (/var/lib/lettore, made by the Debian package); empty on
// Windows, which has no such folder. Whether it exists is for the caller to see.
std::string cartellaServizio();

// For tests only: from now on `cartellaServizio` gives `cartella` (empty: none, as on Windows).
// Not thread-safe: set it before anything reads the data folder.
void impostaCartellaServizio(std::string cartella);

// True when the installation is the Linux box's: a systemd timer instead of a scheduled task.
// Windows: never. POSIX: unless ProgramFiles is set, which only the tests of the Windows
// installation do (they run it here with stand-ins for schtasks and icacls).
bool installazioneConSystemd();

// How to get the rights the mode `modo` ("stato", ...) needs, in this system's terms, as the end
// of a message: "riprova con «sudo lettore <modo>»" on the Linux box (installazioneConSystemd),
// "serve un prompt dei comandi come amministratore" on Windows.
std::string comeAvereIPermessi(std::string_view modo);

// Hands `percorso`, and all that is inside when it is a folder, to the system user and group
// `utente` (symbolic links themselves, never what they point to). Errors: "utente <utente>
// inesistente", the system's naming the path. POSIX only: on Windows it does nothing.
Esito cediA(const std::string& percorso, const std::string& utente);

}  // namespace lettore::piattaforma

#endif  // LETTORE_CARTELLE_H_
