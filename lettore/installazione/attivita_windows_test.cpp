// The scheduled task's action run the way the Task Scheduler runs it (CreateProcessW on the quoted
// command and the arguments: the system's own cmd.exe, Wine's under Wine), with the real program
// in a program folder and a data folder whose names hold what cmd must take literally. An update
// is cut at each of its steps by doing its renames here, as the program does them, and stopping
// after none, one or both: the next run always starts a whole program, which tidies up.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lettore/installazione/attivita.h"
#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

std::string leggiTutto(const fs::path& percorso) {
  std::ifstream f(percorso, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::size_t letture(const fs::path& registro) {
  const std::string testo = leggiTutto(registro);
  std::size_t n = 0;
  for (std::size_t i = testo.find("lettura completata"); i != std::string::npos;
       i = testo.find("lettura completata", i + 1))
    ++n;
  return n;
}

// The exit status of the action's run, or -1 when it did not start or end within two minutes.
long eseguiComeLoScheduler(const AzioneAttivita& azione) {
  const std::wstring comando = percorsoDa(azione.comando).wstring();
  std::wstring riga = L"\"" + comando + L"\" " + percorsoDa(azione.argomenti).wstring();
  STARTUPINFOW avvio{};
  avvio.cb = sizeof avvio;
  PROCESS_INFORMATION p{};
  if (!CreateProcessW(comando.c_str(), riga.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &avvio, &p))
    return -1;
  CloseHandle(p.hThread);
  long stato = -1;
  if (WaitForSingleObject(p.hProcess, 120000) == WAIT_OBJECT_0) {
    DWORD codice = 0;
    if (GetExitCodeProcess(p.hProcess, &codice)) stato = static_cast<long>(codice);
  } else {
    TerminateProcess(p.hProcess, 1);
  }
  CloseHandle(p.hProcess);
  return stato;
}

// The two renames of an update's replacement, with the program's flags.
bool rinomina(const fs::path& da, const fs::path& a) {
  return MoveFileExW(da.c_str(), a.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

TEST(AttivitaWindows, DopoUnInterruzioneInOgniPassoParteUnProgrammaIntero) {
  const std::string vecchio = leggiTutto(percorsoDa(LETTORE_ESEGUIBILE));
  ASSERT_FALSE(vecchio.empty());
  // Bytes after the image do not change what a PE program does: the "new" program is the same
  // program, told apart by its content.
  const std::string nuovo = vecchio + std::string("\0nuova versione", 15);
  auto sistema = piattaforma::cartellaSistema();
  ASSERT_TRUE(sistema) << sistema.error().messaggio();

  struct Caso {
    const char* nome;
    int rinomine;             // of the two, done before the cut
    const std::string* dopo;  // the program file after the next run
  };
  const Caso casi[] = {
      {"scaricato, nulla ancora rinominato", 0, &vecchio},
      {"tra le due rinomine: resta solo lettore.exe.vecchio", 1, &vecchio},
      {"dopo le due rinomine", 2, &nuovo},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::CartellaTemporanea t;
    const fs::path cartella = t.percorso() / "Programmi (x86) & Co" / "Quorin ^ Lettore!";
    const fs::path dati = t.percorso() / "Dati dell'ufficio; 100 & più (prova)";
    fs::create_directories(cartella);
    fs::create_directories(dati);
    const fs::path programma = cartella / "lettore.exe";
    fs::path conVecchio = programma, conNuovo = programma;
    conVecchio += ".vecchio";
    conNuovo += ".nuovo";
    std::ofstream(programma, std::ios::binary) << vecchio;
    std::ofstream(conNuovo, std::ios::binary) << nuovo;
    // Loopback only, no receiver: the run reads, saves and tidies up.
    std::ofstream(dati / "lettore.json")
        << R"({"id": "0123456789abcdef01234567", "reti": ["127.0.0.1/32"], "indirizzi": [],)"
           R"( "code_di_stampa": false, "porta": 1, "attesa_ms": 100, "ipp": false})";
    if (c.rinomine >= 1) {
      ASSERT_TRUE(rinomina(programma, conVecchio));
    }
    if (c.rinomine >= 2) {
      ASSERT_TRUE(rinomina(conNuovo, programma));
    }

    auto azione = azioneAttivita(*sistema, testoDa(programma), testoDa(dati / "lettore.json"));
    ASSERT_TRUE(azione) << azione.error().messaggio();
    EXPECT_EQ(eseguiComeLoScheduler(*azione), 0);
    EXPECT_TRUE(leggiTutto(programma) == *c.dopo);
    EXPECT_EQ(letture(dati / "lettore.log"), 1u) << leggiTutto(dati / "lettore.log");
    EXPECT_FALSE(fs::exists(conVecchio));
    EXPECT_FALSE(fs::exists(conNuovo));
    // Nothing of the updates in the data folder of a site without keys.
    for (const auto& voce : fs::directory_iterator(dati))
      EXPECT_NE(testoDa(voce.path().filename()).rfind("aggiornamento", 0), 0u);

    // And the run after it, with the program in its place, is an ordinary one.
    EXPECT_EQ(eseguiComeLoScheduler(*azione), 0);
    EXPECT_EQ(letture(dati / "lettore.log"), 2u);
  }
}

TEST(AttivitaWindows, SenzaAlcunProgrammaLAzioneFallisceENonCreaNulla) {
  auto sistema = piattaforma::cartellaSistema();
  ASSERT_TRUE(sistema) << sistema.error().messaggio();
  prova::CartellaTemporanea t;
  const fs::path programma = t.percorso() / "lettore.exe";
  auto azione = azioneAttivita(*sistema, testoDa(programma), t / "lettore.json");
  ASSERT_TRUE(azione);
  const long stato = eseguiComeLoScheduler(*azione);
  EXPECT_NE(stato, 0);
  EXPECT_NE(stato, -1);
  EXPECT_TRUE(fs::is_empty(t.percorso()));
}

}  // namespace
}  // namespace lettore
