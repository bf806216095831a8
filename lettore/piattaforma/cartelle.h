// The system folders the installation uses, and the temporary file that carries the task
// definition to schtasks.
#ifndef LETTORE_CARTELLE_H_
#define LETTORE_CARTELLE_H_

#include <string>
#include <string_view>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

// The folder named by the environment variable ProgramFiles. Error when it is unset or empty:
// joining a relative "Quorin\Lettore" to nothing would install into the current folder.
Risultato<std::string> cartellaProgrammi();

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
// Windows: the folder is the user's own, and the file is created or truncated at that name.
// POSIX: the temporary folder is shared with other users, so the file goes into a folder of its
// own, freshly made with a unique name and mode 0700: nothing planted at the fixed name can
// redirect the write or stop it. Errors: the system's, naming the path.
Risultato<FileTemporaneo> scriviFileTemporaneo(std::string_view nome, std::string_view contenuto);

}  // namespace lettore::piattaforma

#endif  // LETTORE_CARTELLE_H_
