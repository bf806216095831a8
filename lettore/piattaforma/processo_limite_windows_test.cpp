// Under Wine or Windows: a program run with a time limit is ended at the limit together with
// the child it started (the job object), and no process of that name is left.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore::piattaforma {
namespace {

using namespace std::chrono_literals;

int processiChiamati(const std::wstring& nome) {
  HANDLE istantanea = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (istantanea == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W voce{};
  voce.dwSize = sizeof voce;
  int n = 0;
  for (BOOL ok = Process32FirstW(istantanea, &voce); ok; ok = Process32NextW(istantanea, &voce))
    if (_wcsicmp(voce.szExeFile, nome.c_str()) == 0) ++n;
  CloseHandle(istantanea);
  return n;
}

TEST(EseguiConLimiteWindows, AllaScadenzaFinisconoIlProgrammaEIFigli) {
  prova::CartellaTemporanea cartella;
  const std::string programma = cartella / "sospeso-in-prova.exe";
  std::filesystem::copy_file(std::string(LETTORE_SOSTITUTI) + "/sostituto_sospeso.exe", programma);
  const auto inizio = std::chrono::steady_clock::now();
  const EsitoProgramma e = eseguiConLimite(programma, {"versione"}, 2s);
  const auto durata = std::chrono::steady_clock::now() - inizio;
  EXPECT_TRUE(e.avviato);
  EXPECT_TRUE(e.scaduto);
  EXPECT_EQ(e.uscita.substr(0, 22), "Lettore Quorin 0.6.0\r\n");
  EXPECT_LT(durata, 6s);
  // The job's processes are gone once the call returns (Wine may take a moment to reap them).
  int rimasti = -1;
  for (int i = 0; i < 50 && rimasti != 0; ++i) {
    rimasti = processiChiamati(L"sospeso-in-prova.exe");
    if (rimasti != 0) Sleep(100);
  }
  EXPECT_EQ(rimasti, 0);
}

}  // namespace
}  // namespace lettore::piattaforma
