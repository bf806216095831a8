#include <windows.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "lettore/piattaforma/console.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/piattaforma_interna.h"

namespace lettore::piattaforma {

namespace {

// A standard stream that is a console, written through the console's own wide-character call:
// UTF-8 bytes passed through the C runtime reach the console in a single-byte code page on some
// runtimes and consoles, and "attività" shows as "attivitÃ ". Unbuffered, like the C runtime's
// standard error, and serialised: each insertion reaches the console when it is made, in order.
class BufferConsole : public std::streambuf {
 public:
  explicit BufferConsole(HANDLE console) : console_(console) {}

 protected:
  std::streamsize xsputn(const char* dati, std::streamsize n) override {
    std::lock_guard<std::mutex> blocco(mutex_);
    return scrivi(std::string_view(dati, static_cast<std::size_t>(n))) ? n : 0;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char carattere = traits_type::to_char_type(c);
    std::lock_guard<std::mutex> blocco(mutex_);
    return scrivi(std::string_view(&carattere, 1)) ? c : traits_type::eof();
  }

 private:
  bool scrivi(std::string_view pezzo) {
    const std::wstring testo = interna::largo(interi_.aggiungi(pezzo));
    const wchar_t* p = testo.data();
    std::size_t resto = testo.size();
    while (resto > 0) {
      // Some consoles refuse very long single writes.
      const DWORD blocco = static_cast<DWORD>(std::min<std::size_t>(resto, 8192));
      DWORD scritti = 0;
      if (!WriteConsoleW(console_, p, blocco, &scritti, nullptr) || scritti == 0) return false;
      p += scritti;
      resto -= scritti;
    }
    return true;
  }

  HANDLE console_;
  std::mutex mutex_;
  CaratteriInteri interi_;
};

void suConsole(std::ostream& flusso, DWORD quale) {
  const HANDLE h = GetStdHandle(quale);
  DWORD modo = 0;
  // A file or a pipe gets the UTF-8 bytes unchanged, through the C runtime as before.
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &modo)) return;
  flusso.flush();
  // Never freed: the standard streams are flushed at exit, after static objects may be gone.
  flusso.rdbuf(new BufferConsole(h));
}

}  // namespace

void preparaConsole() {
  // Typed input and the output of commands that share the console, in UTF-8 too.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  suConsole(std::cout, STD_OUTPUT_HANDLE);
  suConsole(std::cerr, STD_ERROR_HANDLE);
  suConsole(std::clog, STD_ERROR_HANDLE);
}

}  // namespace lettore::piattaforma
