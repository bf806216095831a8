// What the tests see of the data folder must not depend on the machine: a box with the Debian
// package installed has the service's folder, a build machine has not. The test program starts
// without one, as on Windows; the tests of that rule name a folder of their own.
#include "lettore/piattaforma/cartelle.h"

namespace {

const bool cartellaServizioDeiTestTolta = (lettore::piattaforma::impostaCartellaServizio(""), true);

}  // namespace
