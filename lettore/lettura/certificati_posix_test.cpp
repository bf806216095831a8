// certificati.json on a POSIX disk: its permissions whatever the umask and the file before it, a
// full disk in the middle of the write, and the change message's date in the local time zone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "lettore/lettura/certificati.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/fuso_orario_posix.h"
#include "lettore/prova/limite_file_posix.h"

namespace lettore {
namespace certificati_posix_test {

const std::string kPrimo(64, 'a');
const std::string kSecondo(64, 'b');

using prova::FusoOrario;

unsigned permessi(const std::string& percorso) {
  struct stat s {};
  EXPECT_EQ(::stat(percorso.c_str(), &s), 0);
  return s.st_mode & 07777;
}

TEST(CertificatiSulDisco, PermessiEDiscoPieno) {
  prova::CartellaTemporanea t;
  const std::string cartella = testoDa(t.percorso());
  const std::string file = percorsoCertificati(cartella);
  // A file left readable by everyone (copied by hand) is replaced by one that is not.
  std::ofstream(file) << "{}";
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const mode_t umask = ::umask(0);
  const Certificati prima = {
      {"urn:uuid:1", {kPrimo, Tempo(std::chrono::seconds(1797681600)), "127.0.0.5"}}};
  ASSERT_TRUE(salvaCertificati(cartella, prima));
  ::umask(umask);
  EXPECT_EQ(permessi(file), 0600u);
  EXPECT_EQ(lettore::leggiFile(file), testoCertificati(prima));

  Certificati grande = prima;
  for (int i = 0; i < 100; ++i)
    grande.emplace("ip:127.0.1." + std::to_string(i), VoceCertificato{kSecondo, {}, "x"});
  Esito esito;
  prova::conFileAlPiu(1024, [&] { esito = salvaCertificati(cartella, grande); });
  ASSERT_FALSE(esito);
  EXPECT_EQ(lettore::leggiFile(file), testoCertificati(prima));
  std::size_t nomi = 0;
  for (const auto& voce : std::filesystem::directory_iterator(t.percorso())) {
    (void)voce;
    ++nomi;
  }
  EXPECT_EQ(nomi, 1u);
}

TEST(CertificatiSulDisco, DataDelCambioInOraLocale) {
  struct Caso {
    const char* tz;
    std::int64_t secondiUTC;
    const char* data;
  };
  const Caso casi[] = {
      // 2026-12-19 23:30 UTC is already the 20th in Rome, still the 19th in New York.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1797723000, "2026-12-20"},
      {"UTC0", 1797723000, "2026-12-19"},
      // 2026-12-20 02:00 UTC is still the 19th in New York.
      {"EST5EDT,M3.2.0,M11.1.0", 1797732000, "2026-12-19"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.tz);
    FusoOrario fuso(c.tz);
    EXPECT_EQ(testoCambioCertificato(Tempo(std::chrono::seconds(c.secondiUTC)), kPrimo, kSecondo),
              std::string("certificato TLS cambiato dal ") + c.data +
                  " (prima aaaaaaaaaaaaaaaa\u2026, ora bbbbbbbbbbbbbbbb\u2026)");
  }
}

}  // namespace certificati_posix_test
}  // namespace lettore
