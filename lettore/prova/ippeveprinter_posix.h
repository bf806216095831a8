// Test harness: a real IPP printer (Debian's `ippeveprinter`, package cups-ipp-utils) on a free
// loopback port, with printer attributes from a file in ipptool's ATTR syntax.
//
// ippeveprinter will not start without a D-Bus system bus: each harness starts a private
// dbus-daemon of its own in a temporary folder and points the printer at it. The printer binds
// 127.0.0.1 and ::1 on its port and answers on /ipp/print.
//
// Usage:
//   std::string motivo;
//   auto p = prova::StampanteIppeve::avvia(attributi, "Ufficio 2", "Stampante prova", &motivo);
//   if (!p) GTEST_SKIP() << motivo;
//   auto s = ipp::leggiStampante("127.0.0.1", p->porta());
#ifndef LETTORE_PROVA_IPPEVEPRINTER_POSIX_H_
#define LETTORE_PROVA_IPPEVEPRINTER_POSIX_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace lettore::prova {

class StampanteIppeve {
 public:
  // Starts the printer with the attributes file `attributi` (its text, not a path), the location
  // `posizione` and the name `nome`, and waits until it accepts connections (at most about 20 s).
  // nullptr, with the reason in `*motivo`, when ippeveprinter or dbus-daemon is missing or the
  // printer does not come up.
  static std::unique_ptr<StampanteIppeve> avvia(const std::string& attributi,
                                                const std::string& posizione,
                                                const std::string& nome,
                                                std::string* motivo = nullptr);
  ~StampanteIppeve();
  StampanteIppeve(const StampanteIppeve&) = delete;
  StampanteIppeve& operator=(const StampanteIppeve&) = delete;

  std::uint16_t porta() const { return porta_; }
  // "ipp://127.0.0.1:<porta>/ipp/print", for ipptool.
  std::string uri() const;
  std::string registro() const { return lavoro_ + "/ippeveprinter.log"; }

 private:
  StampanteIppeve() = default;
  pid_t dbus_ = -1;
  pid_t stampante_ = -1;
  std::uint16_t porta_ = 0;
  std::string lavoro_;
};

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_IPPEVEPRINTER_POSIX_H_
