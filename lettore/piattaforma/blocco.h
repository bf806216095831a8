// An exclusive lock on a file between processes, one that the system drops when its holder ends
// in any way (a killed process included), so nothing is ever left behind that blocks the next
// run. POSIX: flock; Windows: LockFileEx. Side by side in blocco_posix.cpp / blocco_windows.cpp.
#ifndef LETTORE_BLOCCO_H_
#define LETTORE_BLOCCO_H_

#include <cstdint>
#include <optional>
#include <string>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

// Holds the lock until destroyed (or moved from and the moved-to one destroyed). Move-only.
class BloccoFile {
 public:
  BloccoFile(BloccoFile&& altro) noexcept : manico_(altro.manico_) { altro.manico_ = kNessuno; }
  BloccoFile& operator=(BloccoFile&& altro) noexcept {
    if (this != &altro) {
      rilascia();
      manico_ = altro.manico_;
      altro.manico_ = kNessuno;
    }
    return *this;
  }
  BloccoFile(const BloccoFile&) = delete;
  BloccoFile& operator=(const BloccoFile&) = delete;
  ~BloccoFile() { rilascia(); }

  // Takes the lock on `percorso` without waiting, creating the file when missing (its content is
  // never read or written). Empty when another holder has it; an error when the file cannot be
  // opened or the system refuses for another reason.
  static Risultato<std::optional<BloccoFile>> prova(const std::string& percorso);

 private:
  static constexpr std::intptr_t kNessuno = -1;
  explicit BloccoFile(std::intptr_t manico) : manico_(manico) {}
  void rilascia();
  std::intptr_t manico_ = kNessuno;  // a file descriptor, or a HANDLE
};

}  // namespace lettore::piattaforma

#endif  // LETTORE_BLOCCO_H_
