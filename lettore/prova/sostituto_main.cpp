// A stand-in for a new version of the program, for the update tests: `versione` prints what the
// real program prints, and any other mode prints "sostituto: <mode>" and ends, so that a test
// sees which program a scheduled run started. One source, four builds: SOSTITUTO_060
// answers "Lettore Quorin 0.6.0" (with a CR before the line end, as the .exe writes it),
// SOSTITUTO_070 another version, SOSTITUTO_sospeso starts a child and never ends (both must be
// ended from outside), SOSTITUTO_uscita1 exits 1.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#ifdef SOSTITUTO_sospeso
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#endif

int main(int argc, char** argv) {
  const bool versione = argc > 1 && std::strcmp(argv[1], "versione") == 0;
  if (!versione) {
    std::printf("sostituto: %s\n", argc > 1 ? argv[1] : "");
    return 0;
  }
#if defined(SOSTITUTO_060)
  // A CR before the line end, on both systems (the C runtime of the .exe adds it itself).
#ifdef _WIN32
  std::printf("Lettore Quorin 0.6.0\n");
#else
  std::printf("Lettore Quorin 0.6.0\r\n");
#endif
  return 0;
#elif defined(SOSTITUTO_070)
  if (versione) std::printf("Lettore Quorin 0.7.0\n");
  return 0;
#elif defined(SOSTITUTO_uscita1)
  if (versione) std::printf("Lettore Quorin 0.6.0\n");
  return 1;
#elif defined(SOSTITUTO_sospeso)
  if (!versione) return 0;
  std::printf("Lettore Quorin 0.6.0\n");
  std::fflush(stdout);
  // A child that holds the output open: the caller must end it too, or it would wait for ever.
#ifdef _WIN32
  if (argc < 3) {
    wchar_t nome[MAX_PATH];
    GetModuleFileNameW(nullptr, nome, MAX_PATH);
    std::wstring riga = std::wstring(L"\"") + nome + L"\" versione figlio";
    STARTUPINFOW avvio{};
    avvio.cb = sizeof avvio;
    PROCESS_INFORMATION p{};
    CreateProcessW(nome, riga.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &avvio, &p);
  }
#else
  if (argc < 3 && fork() == 0) execl(argv[0], argv[0], "versione", "figlio", nullptr);
#endif
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#else
#error "one SOSTITUTO_ variant must be defined"
#endif
}
