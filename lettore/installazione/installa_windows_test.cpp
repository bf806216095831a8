// The task definition registered with the real schtasks: under Wine (whose schtasks accepts
// /Create /XML and keeps tasks as files in system32\Tasks) this checks that the Task Scheduler
// parses what we write. On a real Windows it needs an administrator prompt and is skipped
// without one.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/installazione/installa.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

bool sottoWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

fs::path fileAttivita() {
  wchar_t sistema[MAX_PATH];
  const UINT n = GetSystemDirectoryW(sistema, MAX_PATH);
  return fs::path(std::wstring(sistema, n)) / L"Tasks" / L"Quorin";
}

// The task file as UTF-8, whatever encoding the scheduler stored it in.
std::string testoAttivita() {
  auto byte = leggiFile(testoDa(fileAttivita()));
  if (!byte) return "";
  std::string testo = *byte;
  if (testo.size() >= 2 && testo[0] == '\xFF' && testo[1] == '\xFE') {
    std::wstring w;
    for (std::size_t i = 2; i + 1 < testo.size(); i += 2) {
      w += static_cast<wchar_t>(static_cast<unsigned char>(testo[i]) |
                                (static_cast<unsigned char>(testo[i + 1]) << 8));
    }
    return testoDa(fs::path(w));
  }
  return testo;
}

TEST(InstallaWindows, AttivitaRegistrataDalTaskScheduler) {
  if (!sottoWine() && !piattaforma::eAmministratore()) {
    GTEST_SKIP() << "serve un prompt dei comandi come amministratore";
  }
  prova::CartellaTemporanea t;
  std::ostringstream uscita;
  SistemaInstallazione s = SistemaInstallazione::reale();
  s.uscita = &uscita;
  s.cartellaProgrammi = [&t]() -> Risultato<std::string> { return t / "Programmi & Co"; };
  const std::string origine = t / "origine.exe";
  { std::ofstream(percorsoDa(origine), std::ios::binary) << "MZ"; }
  s.percorsoEseguibile = [&origine] { return origine; };
  const std::string config = t / "Dati dell'ufficio/lettore.json";
  fs::create_directories(percorsoDa(config).parent_path());

  auto fatto = installa(config, false, s);
  ASSERT_TRUE(fatto) << fatto.error().messaggio();
  // Wine keeps what it read of the registration data and the settings (its writer leaves out
  // triggers, principal and action): the texts arrived whole, the long dash included, so the
  // UTF-16 bytes and the declaration were read as meant.
  const std::string registrata = testoAttivita();
  for (const std::string& atteso : std::vector<std::string>{
           "<Author>Quorin Office</Author>",
           "<Description>Quorin Office - lettura dei contatori e dei consumabili delle stampanti "
           "di rete (SNMP, sola lettura) e invio a Quorin Office. Non legge altri dati del "
           "computer. Info: " +
               std::string(impostazioni::assistenza) + "</Description>",
           "<URI>\\Quorin</URI>",
           "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
           "<StartWhenAvailable>true</StartWhenAvailable>",
           "<RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>",
           "<ExecutionTimeLimit>PT30M</ExecutionTimeLimit>",
           "<Priority>7</Priority>",
       }) {
    EXPECT_NE(registrata.find(atteso), std::string::npos) << atteso << "\n" << registrata;
  }
  EXPECT_EQ(uscita.str().rfind("Lettore installato in " + (t / "Programmi & Co"), 0), 0u)
      << uscita.str();

  // Installing again replaces the task.
  ASSERT_TRUE(installa(config, true, s));
  EXPECT_TRUE(fs::exists(fileAttivita()));

  // An updated program's first run, from the installed copy, registers it again (here after it
  // went missing, so that its return shows the registration).
  ASSERT_TRUE(disinstalla(s));
  const std::string installato = t / "Programmi & Co/Quorin/Lettore/lettore.exe";
  s.percorsoEseguibile = [&installato] { return installato; };
  auto diNuovo = registraDiNuovoAttivita(config, s);
  ASSERT_TRUE(diNuovo) << diNuovo.error().messaggio();
  EXPECT_TRUE(fs::exists(fileAttivita()));
  EXPECT_NE(testoAttivita().find("<URI>\\Quorin</URI>"), std::string::npos);

  auto rimossa = disinstalla(s);
  ASSERT_TRUE(rimossa) << rimossa.error().messaggio();
  EXPECT_FALSE(fs::exists(fileAttivita()));
  auto ancora = disinstalla(s);
  ASSERT_FALSE(ancora);
  EXPECT_EQ(ancora.error().messaggio().rfind("rimozione non riuscita: ", 0), 0u);
}

}  // namespace
}  // namespace lettore
