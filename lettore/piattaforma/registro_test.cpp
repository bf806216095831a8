/*
 * Drives the log writer in real temporary folders and reads the file back as raw bytes. Expected
 * sizes rest on a 20-byte time stamp in front of each entry, so the tests check the stamp's shape
 * and not the clock. They cover creation and appending, the size limit, and places where the log
 * cannot be opened.
 */
#include "lettore/piattaforma/registro.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

// A file that cannot be read comes back as empty text, so the caller's own size check fails.
std::string contenuto(const std::string& percorso) {
  auto t = leggiFile(percorso);
  return t ? *t : "";
}

// "YYYY-MM-DD HH:MM:SS " in front of every line.
bool haDataEOra(const std::string& riga) {
  if (riga.size() < 20) return false;
  // Only the first 20 characters count: digits are checked without their range, and what follows
  // is ignored.
  for (std::size_t i = 0; i < 20; ++i) {
    char c = riga[i];
    bool ok = i == 4 || i == 7 ? c == '-'
              : i == 10 || i == 19 ? c == ' '
              : i == 13 || i == 16 ? c == ':'
                                   : c >= '0' && c <= '9';
    if (!ok) return false;
  }
  return true;
}

TEST(Registro, PrimaRigaCreaIlFileEPoiAccoda) {
  prova::CartellaTemporanea cartella;
  std::string log = cartella / "lettore.log";
  registra(testoDa(cartella.percorso()), "lettura completata: 2 stampanti");
  registra(testoDa(cartella.percorso()), "riga\ndoppia");
  const std::string prima = "lettura completata: 2 stampanti\n";
  std::string testo = contenuto(log);
  // 20 + 32 + 20 + 12 = 84 bytes. The line break inside the second text is written as it is, so
  // "doppia" has no stamp of its own. Stopping here on a wrong size keeps the substr calls below
  // in range.
  ASSERT_EQ(testo.size(), 20 + prima.size() + 20 + 12) << testo;
  EXPECT_TRUE(haDataEOra(testo)) << testo;
  EXPECT_EQ(testo.substr(20, prima.size()), prima);
  EXPECT_TRUE(haDataEOra(testo.substr(20 + prima.size()))) << testo;
  EXPECT_EQ(testo.substr(40 + prima.size()), "riga\ndoppia\n");
}

TEST(Registro, LimiteDiDimensione) {
  struct Caso {
    const char* nome;
    std::size_t prima;
    bool svuotato;
  };
  const Caso casi[] = {
      {"sotto il limite", 100, false},
      {"esattamente 2 MiB", 2097152, false},
      {"un byte oltre", 2097153, true},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::CartellaTemporanea cartella;
    std::string log = cartella / "lettore.log";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before registra measures it.
    std::ofstream(percorsoDa(log), std::ios::binary) << std::string(c.prima, 'x');
    registra(testoDa(cartella.percorso()), "voce");
    std::string testo = contenuto(log);
    std::size_t riga = 20 + 5;
    // The size is compared before the new entry is added: 2097152 bytes grow to 2097177, while
    // 2097153 are dropped and only the 25 new ones remain.
    if (c.svuotato) {
      ASSERT_EQ(testo.size(), riga);
      EXPECT_TRUE(haDataEOra(testo));
    } else {
      ASSERT_EQ(testo.size(), c.prima + riga);
      EXPECT_EQ(testo.substr(0, c.prima), std::string(c.prima, 'x'));
      EXPECT_TRUE(haDataEOra(testo.substr(c.prima)));
    }
    EXPECT_EQ(testo.substr(testo.size() - 5), "voce\n");
  }
}

TEST(Registro, CartellaMancanteNessunFile) {
  prova::CartellaTemporanea cartella;
  std::string mancante = cartella / "non/esiste";
  registra(mancante, "persa");
  EXPECT_FALSE(fs::exists(cartella.percorso() / "non"));
  // A folder where the log should be: silently lost too.
  fs::create_directory(cartella.percorso() / "lettore.log");
  registra(testoDa(cartella.percorso()), "persa");
  EXPECT_TRUE(fs::is_directory(cartella.percorso() / "lettore.log"));
}

}  // namespace
}  // namespace lettore
