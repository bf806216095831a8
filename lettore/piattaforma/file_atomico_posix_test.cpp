// Permissions of the files and folders written through a temporary name, whatever the umask.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

// Permission bits of `p`, or 0 when it cannot be read, which matches none of the modes expected
// below.
unsigned modo(const fs::path& p) {
  struct stat s {};
  if (::stat(p.c_str(), &s) != 0) return 0;
  return s.st_mode & 07777;
}

TEST(FileAtomicoPosix, PermessiIndipendentiDallaMaschera) {
  prova::CartellaTemporanea t;
  // Under this mask a plain creation would turn 0755 into 0700 and 0644 into 0600. It applies to
  // the whole process, so the checks before it is restored are EXPECT: an ASSERT would return with
  // it still set.
  const mode_t maschera = ::umask(077);
  EXPECT_TRUE(creaCartelle(t / "a/b"));
  const fs::path finale = t.percorso() / "a" / "b" / "lettura.json";
  // An old file with other permissions is replaced, and the new one has the asked ones.
  std::ofstream(finale) << "vecchio";
  // Read-only on purpose: a rename needs write access to the folder, not to the file it replaces.
  fs::permissions(finale, fs::perms::owner_read);
  EXPECT_TRUE(scriviERinomina(testoDa(finale) + ".tmp", testoDa(finale), "nuovo", 0644));
  EXPECT_TRUE(scriviSostituendo(t / "a/segreto.json", "{}", 0600));
  ::umask(maschera);

  EXPECT_EQ(modo(t.percorso() / "a"), 0755u);
  EXPECT_EQ(modo(t.percorso() / "a" / "b"), 0755u);
  EXPECT_EQ(modo(finale), 0644u);
  EXPECT_EQ(modo(t.percorso() / "a" / "segreto.json"), 0600u);
  std::ifstream f(finale);
  std::string contenuto;
  std::getline(f, contenuto);
  EXPECT_EQ(contenuto, "nuovo");
  // Just "b" and "segreto.json"; a leftover temporary file would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.percorso() / "a"), fs::directory_iterator()),
            2);
}

TEST(FileAtomicoPosix, CartellaNonScrivibile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  prova::CartellaTemporanea t;
  // The folder can be entered but not written, so creating "x.tmp" fails before the rename is
  // reached.
  fs::permissions(t.percorso(), fs::perms::owner_read | fs::perms::owner_exec);
  auto esito = scriviERinomina(t / "x.tmp", t / "x", "dati", 0644);
  // Given back before the ASSERT, which may leave the test early, so the folder can be cleaned up.
  fs::permissions(t.percorso(), fs::perms::owner_all);
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().messaggio(), "scrittura di " + (t / "x") + ": accesso negato");
}

}  // namespace
}  // namespace lettore
