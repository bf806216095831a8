// Test helper, POSIX: a write cut short as a full disk cuts it. `azione` runs with the process's
// file size limit lowered to `byte` (and SIGXFSZ ignored, so the write fails with EFBIG instead of
// ending the process); limit and signal are restored afterwards.
#ifndef LETTORE_PROVA_LIMITE_FILE_POSIX_H_
#define LETTORE_PROVA_LIMITE_FILE_POSIX_H_

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace lettore::prova {

template <typename Azione>
void conFileAlPiu(rlim_t byte, Azione&& azione) {
  rlimit limite{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limite), 0);
  auto segnale = ::signal(SIGXFSZ, SIG_IGN);
  rlimit stretto = limite;
  stretto.rlim_cur = byte;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &stretto), 0);
  azione();
  ::setrlimit(RLIMIT_FSIZE, &limite);
  ::signal(SIGXFSZ, segnale);
}

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_LIMITE_FILE_POSIX_H_
