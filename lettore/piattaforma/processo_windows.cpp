#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/piattaforma_interna.h"
#include "lettore/piattaforma/processo.h"

namespace lettore::piattaforma {
namespace {

std::wstring cartellaComandi;  // the tests' stand-ins; empty: the system folder

using interna::largo;
using interna::utf8;

// Console programs write in the console's code page, and one started without a console uses the
// OEM code page (850 on an Italian Windows): what is not valid UTF-8 is taken as OEM text.
std::string testoDaComando(const std::string& byte) {
  if (byte.empty()) return byte;
  const int n = static_cast<int>(byte.size());
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, byte.data(), n, nullptr, 0) > 0) {
    return byte;
  }
  const int m = MultiByteToWideChar(CP_OEMCP, 0, byte.data(), n, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(m), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, byte.data(), n, w.data(), m);
  return utf8(w);
}

// The full path of a system command. A bare name would be searched first in the folder of this
// program (often Downloads), where a planted schtasks.exe would run with our administrator rights.
std::wstring percorsoComando(const std::string& comando) {
  std::wstring cartella = cartellaComandi;
  if (cartella.empty()) {
    wchar_t sistema[MAX_PATH];
    const UINT n = GetSystemDirectoryW(sistema, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return L"";
    cartella.assign(sistema, n);
  }
  return cartella + L"\\" + largo(comando) + L".exe";
}

struct Maniglia {
  HANDLE h = nullptr;
  ~Maniglia() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  void chiudi() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

}  // namespace

EsitoComando eseguiComando(const std::string& comando, const std::vector<std::string>& argomenti,
                           bool catturaUscita) {
  EsitoComando esito;
  const std::wstring programma = percorsoComando(comando);
  if (programma.empty()) return esito;

  SECURITY_ATTRIBUTES ereditabile{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Maniglia lettura, scrittura, ingresso;
  if (catturaUscita) {
    if (!CreatePipe(&lettura.h, &scrittura.h, &ereditabile, 0)) return esito;
    SetHandleInformation(lettura.h, HANDLE_FLAG_INHERIT, 0);
  } else {
    scrittura.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &ereditabile, OPEN_EXISTING, 0, nullptr);
  }
  ingresso.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &ereditabile,
                           OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW avvio{};
  avvio.cb = sizeof avvio;
  avvio.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  avvio.wShowWindow = SW_HIDE;
  avvio.hStdInput = ingresso.h;
  avvio.hStdOutput = scrittura.h;  // one handle for both keeps the order of the lines
  avvio.hStdError = scrittura.h;

  std::wstring riga = L"\"" + programma + L"\"" + largo(rigaDiComando(argomenti));
  PROCESS_INFORMATION processo{};
  if (!CreateProcessW(programma.c_str(), riga.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &avvio, &processo)) {
    return esito;
  }
  Maniglia p{processo.hProcess}, t{processo.hThread};
  esito.avviato = true;
  // Our copy of the writing end must go, or the pipe never reports its end.
  scrittura.chiudi();

  if (catturaUscita) {
    std::string byte;
    char buffer[4096];
    DWORD letti = 0;
    while (ReadFile(lettura.h, buffer, sizeof buffer, &letti, nullptr) && letti > 0) {
      byte.append(buffer, letti);
    }
    esito.uscita = testoDaComando(byte);
  }
  WaitForSingleObject(p.h, INFINITE);
  DWORD codice = 0;
  esito.stato = GetExitCodeProcess(p.h, &codice) ? static_cast<int>(codice) : -1;
  return esito;
}

EsitoProgramma eseguiConLimite(const std::string& percorso,
                               const std::vector<std::string>& argomenti,
                               std::chrono::milliseconds limite) {
  EsitoProgramma esito;
  // The job ends everything in it when its last handle closes, so even our own death cannot
  // leave the program running.
  Maniglia lavoro{CreateJobObjectW(nullptr, nullptr)};
  if (lavoro.h == nullptr) return esito;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limiti{};
  limiti.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(lavoro.h, JobObjectExtendedLimitInformation, &limiti, sizeof limiti);

  SECURITY_ATTRIBUTES ereditabile{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Maniglia lettura, scrittura, ingresso, errori;
  if (!CreatePipe(&lettura.h, &scrittura.h, &ereditabile, 0)) return esito;
  SetHandleInformation(lettura.h, HANDLE_FLAG_INHERIT, 0);
  ingresso.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &ereditabile,
                           OPEN_EXISTING, 0, nullptr);
  errori.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &ereditabile,
                         OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW avvio{};
  avvio.cb = sizeof avvio;
  avvio.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  avvio.wShowWindow = SW_HIDE;
  avvio.hStdInput = ingresso.h;
  avvio.hStdOutput = scrittura.h;
  avvio.hStdError = errori.h;
  const std::wstring programma = largo(percorso);
  std::wstring riga = L"\"" + programma + L"\"" + largo(rigaDiComando(argomenti));
  PROCESS_INFORMATION processo{};
  // Suspended until it is in the job: it cannot start anything outside it first.
  if (!CreateProcessW(programma.c_str(), riga.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &avvio, &processo))
    return esito;
  Maniglia p{processo.hProcess}, t{processo.hThread};
  if (!AssignProcessToJobObject(lavoro.h, p.h)) {
    TerminateProcess(p.h, 1);
    WaitForSingleObject(p.h, INFINITE);
    return esito;
  }
  ResumeThread(t.h);
  esito.avviato = true;
  scrittura.chiudi();
  ingresso.chiudi();
  errori.chiudi();

  constexpr std::size_t kUscitaMassima = 65536;
  const auto scadenza = std::chrono::steady_clock::now() + limite;
  // Rounded up: truncating would end the wait up to a millisecond before the limit.
  auto resto = [&] {
    return std::chrono::ceil<std::chrono::milliseconds>(scadenza - std::chrono::steady_clock::now());
  };
  // Reads only what is there, so that a program that writes nothing cannot hold us past the
  // limit; the pipe breaks when every holder of its writing end has gone.
  bool finito = false;
  while (!finito) {
    if (resto().count() <= 0) {
      esito.scaduto = true;
      break;
    }
    DWORD disponibili = 0;
    if (!PeekNamedPipe(lettura.h, nullptr, 0, nullptr, &disponibili, nullptr)) break;
    if (disponibili == 0) {
      if (WaitForSingleObject(p.h, 20) == WAIT_OBJECT_0) {
        // Ended: what it wrote is in the pipe already, unless a child still holds it.
        if (!PeekNamedPipe(lettura.h, nullptr, 0, nullptr, &disponibili, nullptr) ||
            disponibili == 0)
          finito = true;
      }
      continue;
    }
    char buffer[4096];
    DWORD letti = 0;
    if (!ReadFile(lettura.h, buffer, std::min<DWORD>(disponibili, sizeof buffer), &letti,
                  nullptr) ||
        letti == 0)
      break;
    const std::size_t spazio = kUscitaMassima - std::min(kUscitaMassima, esito.uscita.size());
    esito.uscita.append(buffer, std::min<std::size_t>(spazio, letti));
  }
  if (!esito.scaduto) {
    const auto r = resto();
    if (r.count() <= 0 ||
        WaitForSingleObject(p.h, static_cast<DWORD>(r.count())) != WAIT_OBJECT_0)
      esito.scaduto = true;
  }
  TerminateJobObject(lavoro.h, 1);
  WaitForSingleObject(p.h, INFINITE);
  DWORD codice = 0;
  if (!esito.scaduto && GetExitCodeProcess(p.h, &codice)) esito.stato = static_cast<int>(codice);
  return esito;
}

void impostaCartellaComandi(std::string cartella) { cartellaComandi = largo(cartella); }

std::string_view sistemaDelProgramma() { return "windows-x86_64"; }

bool eAmministratore() { return eseguiComando("net", {"session"}, false).riuscito(); }

Esito rilanciaComeAmministratore(const std::string& argomenti) {
  const std::string eseguibile = percorsoEseguibile();
  if (eseguibile.empty()) {
    return fallimento(erroreSistema("percorso del programma",
                                    std::error_code(static_cast<int>(GetLastError()),
                                                    std::system_category())));
  }
  const std::wstring file = largo(eseguibile);
  const std::wstring parametri = largo(argomenti);
  const std::wstring cartella = percorsoDa(eseguibile).parent_path().wstring();
  const HINSTANCE r =
      ShellExecuteW(nullptr, L"runas", file.c_str(), parametri.c_str(), cartella.c_str(), 1);
  if (reinterpret_cast<std::uintptr_t>(r) > 32) return {};
  return fallimento("permesso di amministratore non concesso");
}

}  // namespace lettore::piattaforma
