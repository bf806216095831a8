// Test helper, POSIX: the local time zone set to a POSIX TZ rule (no zone files needed) for as
// long as the object lives, and the previous setting restored afterwards.
#ifndef LETTORE_PROVA_FUSO_ORARIO_POSIX_H_
#define LETTORE_PROVA_FUSO_ORARIO_POSIX_H_

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace lettore::prova {

class FusoOrario {
 public:
  explicit FusoOrario(const char* tz) {
    if (const char* v = getenv("TZ")) prima_ = v;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~FusoOrario() {
    if (prima_)
      setenv("TZ", prima_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  FusoOrario(const FusoOrario&) = delete;
  FusoOrario& operator=(const FusoOrario&) = delete;

 private:
  std::optional<std::string> prima_;
};

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_FUSO_ORARIO_POSIX_H_
