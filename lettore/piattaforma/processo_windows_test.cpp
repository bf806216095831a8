// The Windows command runner under Wine or Windows, with this very test program standing in for a
// system command: copied into a folder as schtasks.exe and started by the runner with
// LETTORE_SOSTITUTO set, it prints the arguments it received and ends with the status asked for.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore::piattaforma {
namespace {

std::string utf8(const wchar_t* testo) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, testo, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, testo, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// Runs before main when this program was started as a stand-in, and never returns then.
const bool sostituto = [] {
  wchar_t stato[16];
  if (GetEnvironmentVariableW(L"LETTORE_SOSTITUTO", stato, 16) == 0) return false;
  int n = 0;
  wchar_t** argomenti = CommandLineToArgvW(GetCommandLineW(), &n);
  std::string uscita;
  for (int i = 1; i < n; ++i) uscita.append("[").append(utf8(argomenti[i])).append("]\n");
  DWORD scritti = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), uscita.data(), static_cast<DWORD>(uscita.size()),
            &scritti, nullptr);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "sull'errore\n", 12, &scritti, nullptr);
  ExitProcess(static_cast<UINT>(_wtoi(stato)));
}();

TEST(EseguiComandoWindows, ArgomentiSeparatiUscitaEStato) {
  ASSERT_FALSE(sostituto);
  prova::CartellaTemporanea t;
  std::error_code ec;
  std::filesystem::copy_file(percorsoDa(percorsoEseguibile()), t.percorso() / "schtasks.exe", ec);
  ASSERT_FALSE(ec) << ec.message();
  impostaCartellaComandi(testoDa(t.percorso()));
  SetEnvironmentVariableW(L"LETTORE_SOSTITUTO", L"7");

  const std::vector<std::string> argomenti = {
      "/Create", "/TN", "\\Quorin\\Lettore stampanti", "", "C:\\Program Files\\",
      "di \"lui\"", "a\\\\\"b", "città è", "*S-1-5-18:(OI)(CI)F"};
  EsitoComando e = eseguiComando("schtasks", argomenti);
  EXPECT_TRUE(e.avviato);
  EXPECT_EQ(e.stato, 7);
  std::string attesa;
  for (const std::string& a : argomenti) attesa.append("[").append(a).append("]\n");
  EXPECT_EQ(e.uscita, attesa + "sull'errore\n");

  e = eseguiComando("schtasks", {"/Run"}, false);
  EXPECT_TRUE(e.avviato);
  EXPECT_EQ(e.stato, 7);
  EXPECT_EQ(e.uscita, "");

  SetEnvironmentVariableW(L"LETTORE_SOSTITUTO", L"0");
  EXPECT_TRUE(eseguiComando("schtasks", {}).riuscito());

  // Only the given folder is searched: a command not in it does not start.
  EXPECT_FALSE(eseguiComando("icacls", {"C:\\"}).avviato);

  SetEnvironmentVariableW(L"LETTORE_SOSTITUTO", nullptr);
  impostaCartellaComandi("");
}

TEST(EseguiComandoWindows, ComandiDiSistemaDallaCartellaDiSistema) {
  // A planted schtasks.exe in the current folder (the program's folder is the test's) is not
  // the one that runs: the real one answers /? with its own help and status 0.
  prova::CartellaTemporanea t;
  std::error_code ec;
  std::filesystem::copy_file(percorsoDa(percorsoEseguibile()), t.percorso() / "schtasks.exe", ec);
  ASSERT_FALSE(ec);
  const std::filesystem::path prima = std::filesystem::current_path(ec);
  std::filesystem::current_path(t.percorso(), ec);
  SetEnvironmentVariableW(L"LETTORE_SOSTITUTO", L"9");
  EsitoComando e = eseguiComando("schtasks", {"/?"});
  SetEnvironmentVariableW(L"LETTORE_SOSTITUTO", nullptr);
  std::filesystem::current_path(prima, ec);
  EXPECT_TRUE(e.avviato);
  EXPECT_NE(e.stato, 9);
  EXPECT_EQ(e.uscita.find("[/?]"), std::string::npos) << e.uscita;
}

}  // namespace
}  // namespace lettore::piattaforma
