// Every scan the tests start, in this process or in a program it runs, would also take the
// printers of the machine's own print queues: a CUPS scheduler on the test machine may name
// printers far beyond loopback. The tests' processes therefore ask a scheduler that does not
// exist, unless a test starts its own and names it (see code_stampa_reale_posix_test.cpp).
#include <stdlib.h>

namespace lettore::prova {
namespace {

[[maybe_unused]] const bool isolato = [] {
  return setenv("CUPS_SERVER", "/nonexistent/lettore-prova/nessun-cupsd.sock", 1) == 0;
}();

}  // namespace
}  // namespace lettore::prova
