// remota.json on a POSIX disk: its permissions, a full disk in the middle of the write, and a
// process killed with SIGKILL while it writes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "lettore/invio/remota.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ConfigurazioneRemota remotaCon(const std::string& corpo, const std::string& etag) {
  auto c = controllaCorpo(corpo);
  EXPECT_TRUE(c) << c.error().messaggio();
  ConfigurazioneRemota r;
  r.ricevuta = Tempo(std::chrono::seconds(1797678000));
  r.etag = etag;
  if (c) r.corpo = *c;
  return r;
}

std::vector<std::string> nomiNellaCartella(const fs::path& cartella) {
  std::vector<std::string> nomi;
  for (const auto& voce : fs::directory_iterator(cartella)) nomi.push_back(voce.path().filename());
  std::sort(nomi.begin(), nomi.end());
  return nomi;
}

TEST(RemotaSulDisco, PermessiEDiscoPieno) {
  prova::CartellaTemporanea t;
  const std::string cartella = testoDa(t.percorso());
  const mode_t umask = ::umask(0);
  auto prima = remotaCon(R"({"porta":1616})", "uno");
  ASSERT_TRUE(salvaRemota(cartella, prima));
  ::umask(umask);
  struct stat s {};
  ASSERT_EQ(::stat((t / "remota.json").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0600u);

  // A file size limit makes the write fail halfway, as a full disk would.
  auto grande = remotaCon(R"({"indirizzi":[")" + std::string(8000, '1') + R"("]})", "due");
  rlimit limite{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limite), 0);
  auto segnale = ::signal(SIGXFSZ, SIG_IGN);
  rlimit stretto = limite;
  stretto.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &stretto), 0);
  auto esito = salvaRemota(cartella, grande);
  ::setrlimit(RLIMIT_FSIZE, &limite);
  ::signal(SIGXFSZ, segnale);
  ASSERT_FALSE(esito);
  EXPECT_EQ(lettore::leggiFile(t / "remota.json"), testoRemota(prima));
  EXPECT_EQ(nomiNellaCartella(t.percorso()), std::vector<std::string>{"remota.json"});
}

// A writer killed at random points of a loop of writes: the file a run then finds is always one
// of the two whole texts, and reads.
TEST(RemotaSulDisco, UccisoDuranteLaScrittura) {
  prova::CartellaTemporanea t;
  const std::string cartella = testoDa(t.percorso());
  // Of one size, so that the writer spends as long on each.
  const auto a = remotaCon(R"({"indirizzi":[")" + std::string(200000, '1') + R"("]})", "a");
  const auto b = remotaCon(R"({"indirizzi":[")" + std::string(200000, '2') + R"("]})", "b");
  const std::string testoA = testoRemota(a), testoB = testoRemota(b);
  // One write of each first, to know how long the writer's loop takes per turn.
  const auto inizio = std::chrono::steady_clock::now();
  ASSERT_TRUE(salvaRemota(cartella, b));
  ASSERT_TRUE(salvaRemota(cartella, a));
  const auto giro2 = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - inizio);
  std::mt19937 caso(std::random_device{}());
  constexpr int kGiri = 20;
  int interrotte = 0;
  int nuove = 0;  // giri that ended on the second text, which only the killed writers wrote
  for (int giro = 0; giro < kGiri; ++giro) {
    SCOPED_TRACE("giro " + std::to_string(giro));
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
      for (int i = 0;; ++i) (void)salvaRemota(cartella, i % 2 ? a : b);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(caso() % (3 * giro2.count() + 1000) + giro2.count() / 2));
    ::kill(figlio, SIGKILL);
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    interrotte += WIFSIGNALED(stato);
    auto testo = lettore::leggiFile(t / "remota.json");
    ASSERT_TRUE(testo);
    EXPECT_TRUE(*testo == testoA || *testo == testoB) << testo->size() << " byte";
    nuove += *testo == testoB;
    auto letta = caricaRemota(cartella);
    EXPECT_TRUE(letta.remota) << letta.nonLeggibile.value_or("");
  }
  EXPECT_EQ(interrotte, kGiri);
  // A temporary file left behind is a write the kill cut short; it never takes the name.
  int temporanei = 0;
  for (const std::string& nome : nomiNellaCartella(t.percorso())) {
    if (nome == "remota.json") continue;
    EXPECT_TRUE(nome.ends_with(".tmp")) << nome;
    ++temporanei;
  }
  std::printf("[ info ] two writes take %lld us; %d of %d kills cut a write short, %d found the "
              "second text\n",
              static_cast<long long>(giro2.count()), temporanei, kGiri, nuove);
  EXPECT_GT(nuove, 0) << "the writer never wrote";
}

}  // namespace
}  // namespace lettore
