// Under Wine the tests' openssl is the host's own, started through Wine's `start /wait /unix`
// (CreateProcess does not start Unix programs), with the files it reads and writes named by their
// Unix paths (Wine's kernel32 converts them). `start` neither waits for a Unix program nor hands
// its exit status back: a call succeeded once its output file is there, not empty, and no
// longer growing. On a real Windows there is no such
// openssl, and the tests that need it are skipped.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lettore/base/base64.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/prova/firme.h"

namespace lettore::prova {

namespace {

// The Unix path of a Windows path, as Wine maps it; empty outside Wine.
std::string percorsoUnix(const std::string& windows) {
  using Conversione = char* (*)(const wchar_t*);
  static const auto converti = reinterpret_cast<Conversione>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (converti == nullptr) return "";
  const int n = MultiByteToWideChar(CP_UTF8, 0, windows.c_str(), -1, nullptr, 0);
  std::wstring largo(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, windows.c_str(), -1, largo.data(), n);
  char* unix = converti(largo.c_str());
  if (unix == nullptr) return "";
  std::string r(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return r;
}

std::string avvio() {
  wchar_t sistema[MAX_PATH];
  const UINT n = GetSystemDirectoryW(sistema, MAX_PATH);
  std::string r;
  for (UINT i = 0; i < n; ++i) r += static_cast<char>(sistema[i]);
  return r + "\\start.exe";
}

// Runs openssl with `argomenti`; true when `uscita` (a Windows path) was written.
bool openssl(std::vector<std::string> argomenti, const std::string& uscita) {
  DeleteFileA(uscita.c_str());
  argomenti.insert(argomenti.begin(), {"/wait", "/unix", "/usr/bin/openssl"});
  (void)piattaforma::eseguiConLimite(avvio(), argomenti, std::chrono::seconds(30));
  auto dimensione = [&]() -> DWORD {
    WIN32_FILE_ATTRIBUTE_DATA dati{};
    return GetFileAttributesExA(uscita.c_str(), GetFileExInfoStandard, &dati) ? dati.nFileSizeLow
                                                                              : 0;
  };
  DWORD prima = 0;
  for (int i = 0; i < 400; ++i) {
    Sleep(25);
    const DWORD ora = dimensione();
    if (ora != 0 && ora == prima) return true;
    prima = ora;
  }
  return false;
}

std::optional<std::string> leggiTutto(const std::string& percorso) {
  std::ifstream f(percorso, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string file(const std::string& cartella, const std::string& nome) {
  return percorsoUnix(cartella + "\\" + nome);
}

}  // namespace

bool opensslPresente() {
  static const bool presente = [] {
    if (percorsoUnix("C:\\").empty()) return false;
    char cartella[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, cartella);
    if (n == 0 || n >= MAX_PATH) return false;
    // Named after the process: the Windows tests run in shards that share this folder.
    const std::string prova = std::string(cartella) + "lettore-openssl-prova-" +
                              std::to_string(GetCurrentProcessId()) + ".txt";
    const bool ok = openssl({"version", "-out", percorsoUnix(prova)}, prova) ||
                    openssl({"rand", "-out", percorsoUnix(prova), "8"}, prova);
    DeleteFileA(prova.c_str());
    return ok;
  }();
  return presente;
}

bool nuovaChiave(const std::string& cartella, const std::string& nome) {
  return openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                  file(cartella, nome + ".pem")},
                 cartella + "\\" + nome + ".pem");
}

std::optional<std::string> chiavePubblica(const std::string& cartella, const std::string& nome) {
  if (!openssl({"ec", "-in", file(cartella, nome + ".pem"), "-pubout", "-outform", "DER", "-out",
                file(cartella, nome + ".der")},
               cartella + "\\" + nome + ".der"))
    return std::nullopt;
  auto der = leggiTutto(cartella + "\\" + nome + ".der");
  if (!der) return std::nullopt;
  return codificaBase64(*der);
}

std::optional<std::string> firma(const std::string& cartella, const std::string& nome,
                                 const std::string& dati) {
  {
    std::ofstream f(cartella + "\\firmando.bin", std::ios::binary | std::ios::trunc);
    f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
  }
  if (!openssl({"dgst", "-sha256", "-sign", file(cartella, nome + ".pem"), "-out",
                file(cartella, "firma.der"), file(cartella, "firmando.bin")},
               cartella + "\\firma.der"))
    return std::nullopt;
  return leggiTutto(cartella + "\\firma.der");
}

}  // namespace lettore::prova
