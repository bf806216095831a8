// remota.json on a POSIX disk: its permissions, a full disk in the middle of the write, and a
// process killed with SIGKILL while it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "lettore/invio/remota.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/limite_file_posix.h"
#include "lettore/prova/snmpsim_posix.h"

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
  Esito esito;
  prova::conFileAlPiu(1024, [&] { esito = salvaRemota(cartella, grande); });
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
  const auto a = remotaCon(R"({"indirizzi":[")" + std::string(20000, '1') + R"("]})", "a");
  const auto b = remotaCon(R"({"indirizzi":[")" + std::string(20000, '2') + R"("]})", "b");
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
  std::printf(
      "[ info ] two writes take %lld us; %d of %d kills cut a write short, %d found the "
      "second text\n",
      static_cast<long long>(giro2.count()), temporanei, kGiri, nuove);
  EXPECT_GT(nuove, 0) << "the writer never wrote";
}

// ricevitore_prova --configurazione: the file's bytes with an ETag, 304 for that ETag, a new
// ETag once the file changes; its request log lists the calls like the other requests.
TEST(RemotaRicevitoreProva, EtagE304) {
  prova::CartellaTemporanea t;
  const std::string impostazioni = t / "impostazioni.json";
  std::ofstream(impostazioni) << R"({"porta":1616})";
  fs::create_directories(t.percorso() / "dati");
  const std::string dati = t / "dati";
  const std::string uscita = t / "ricevitore.txt";
  const pid_t pid = prova::avviaProcesso(
      {LETTORE_RICEVITORE_PROVA, "--cartella", t / "ricevuto", "--configurazione", impostazioni},
      uscita);
  ASSERT_GT(pid, 0);
  std::string porta;
  for (int i = 0; i < 100 && porta.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    auto testo = lettore::leggiFile(uscita);
    if (testo && testo->find('\n') != std::string::npos)
      porta = testo->substr(0, testo->find('\n'));
  }
  ASSERT_FALSE(porta.empty());
  auto client = nuovoClientInvio("http://127.0.0.1:" + porta, "qr_" + std::string(40, 'K'));
  ASSERT_TRUE(client);
  const Tempo adesso{std::chrono::seconds(1797678000)};

  aggiornaRemota(*client, dati, caricaRemota(dati), adesso);
  auto prima = caricaRemota(dati);
  ASSERT_TRUE(prima.remota) << prima.nonLeggibile.value_or("");
  ASSERT_TRUE(prima.remota->etag);
  const std::string testoPrima = *lettore::leggiFile(percorsoRemota(dati));
  aggiornaRemota(*client, dati, prima, adesso + 1h);
  EXPECT_EQ(*lettore::leggiFile(percorsoRemota(dati)), testoPrima);

  std::ofstream(impostazioni) << R"({"porta":1617})";
  aggiornaRemota(*client, dati, caricaRemota(dati), adesso + 2h);
  auto dopo = caricaRemota(dati);
  ASSERT_TRUE(dopo.remota);
  EXPECT_EQ(dopo.remota->corpo.valori.Porta, 1617);
  ASSERT_TRUE(dopo.remota->etag);
  EXPECT_NE(*dopo.remota->etag, *prima.remota->etag);
  prova::fermaProcesso(pid);

  auto richieste = lettore::leggiFile(t / "ricevuto/richieste.txt");
  ASSERT_TRUE(richieste);
  EXPECT_EQ(*richieste,
            "1 GET /v1/configurazione 0 1\n2 GET /v1/configurazione 0 1\n"
            "3 GET /v1/configurazione 0 1\n");
  auto registro = lettore::leggiFile(dati + "/lettore.log");
  ASSERT_TRUE(registro);
  EXPECT_EQ(std::count(registro->begin(), registro->end(), '\n'), 2) << *registro;
}

}  // namespace
}  // namespace lettore
