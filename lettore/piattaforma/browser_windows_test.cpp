// The page is handed to the shell; a file that is not there comes back as an error naming it,
// without any window.
#include <gtest/gtest.h>

#include "lettore/piattaforma/browser.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace browser_windows_test {

TEST(ApriNelBrowser, FileMancanteErrore) {
  prova::CartellaTemporanea t;
  const std::string pagina = t / "non-c'è.html";
  auto aperta = piattaforma::apriNelBrowser(pagina);
  ASSERT_FALSE(aperta);
  EXPECT_EQ(aperta.error().messaggio().find("apertura di " + pagina + ": "), 0u)
      << aperta.error().messaggio();
}

}  // namespace browser_windows_test
}  // namespace lettore
