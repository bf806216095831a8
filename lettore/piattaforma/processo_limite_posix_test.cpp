// A program run with a time limit is ended at the limit together with what it started: the
// stand-in that hangs starts a child that holds its output open, and neither survives the call.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore::piattaforma {
namespace {

using namespace std::chrono_literals;

TEST(EseguiConLimite, AllaScadenzaFinisconoIlProgrammaEIFigli) {
  prova::CartellaTemporanea cartella;
  // A name of its own, so that pgrep finds only this test's processes.
  const std::string programma = cartella / "sospeso-in-prova";
  std::filesystem::copy_file(std::string(LETTORE_SOSTITUTI) + "/sostituto_sospeso", programma);
  const auto inizio = std::chrono::steady_clock::now();
  const EsitoProgramma e = eseguiConLimite(programma, {"versione"}, 1s);
  const auto durata = std::chrono::steady_clock::now() - inizio;
  EXPECT_TRUE(e.avviato);
  EXPECT_TRUE(e.scaduto);
  // The program's line and its child's: the child did run, in the same group.
  EXPECT_EQ(e.uscita, "Lettore Quorin 0.6.0\nLettore Quorin 0.6.0\n");
  EXPECT_GE(durata, 1s);
  EXPECT_LT(durata, 3s);
  EXPECT_FALSE(eseguiComando("pgrep", {"-f", programma}).riuscito());
}

TEST(EseguiConLimite, UscitaStatoEProgrammaMancante) {
  const EsitoProgramma uno =
      eseguiConLimite(std::string(LETTORE_SOSTITUTI) + "/sostituto_uscita1", {"versione"}, 5s);
  EXPECT_TRUE(uno.avviato);
  EXPECT_FALSE(uno.scaduto);
  EXPECT_EQ(uno.stato, 1);
  EXPECT_EQ(uno.uscita, "Lettore Quorin 0.6.0\n");
  EXPECT_FALSE(eseguiConLimite("/nessuna/cartella/programma", {}, 5s).avviato);
}

}  // namespace
}  // namespace lettore::piattaforma
