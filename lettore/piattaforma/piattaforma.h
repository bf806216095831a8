// Every call into the operating system goes through this header. piattaforma_posix.cpp and
// piattaforma_windows.cpp implement it side by side; CMake picks one. Nothing outside those two
// files includes a system header of its own or tests _WIN32.
//
// Foreign error codes (errno, Winsock and Win32 codes, std::error_code) become `Errore` here and
// nowhere else, with Italian wording.
#ifndef LETTORE_PIATTAFORMA_H_
#define LETTORE_PIATTAFORMA_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lettore/base/errore.h"

namespace lettore::piattaforma {

// The computer's host name; empty when the system cannot tell it.
std::string nomeHost();

// Fills `destinazione` from the system's cryptographic random source. False only when the source
// cannot be read at all.
bool byteCasuali(std::span<std::uint8_t> destinazione);

// The value of an environment variable; empty when it is unset.
std::string variabile(const char* nome);

// The current user's configuration folder as the system names it (Windows: %AppData%; elsewhere
// $XDG_CONFIG_HOME or ~/.config); empty when there is none.
std::string cartellaConfigurazioneUtente();

// The process arguments after the program name, as UTF-8 texts (Windows hands `main` the ANSI code
// page, which would mangle accented paths; the wide command line is read instead).
std::vector<std::string> argomentiProcesso(int argc, char** argv);

// Makes a console show the program's UTF-8 output as such; call it once at start, before any
// output. Windows: a standard output or error that is a console is written through the console's
// wide-character call from then on (its code page, or the C runtime's, would garble "—", "«" and
// accented letters), and typed input is read as UTF-8; files and pipes get the UTF-8 bytes
// unchanged. A no-op elsewhere. Defined in console_posix.cpp and console_windows.cpp.
void preparaConsole();

// Absolute path of the running executable; empty when it cannot be found.
std::string percorsoEseguibile();

// Broken-down local time of an instant. POSIX: the C library's zone rules (TZ, /etc/localtime).
// Windows: the time zone set in the system, never the C runtime's reading of a TZ variable (which
// takes a zone name such as "Europe/Rome" for UTC).
std::tm oraLocale(std::time_t t);
// The same for an instant of the record's clock, to the second below it.
inline std::tm oraLocale(std::chrono::sys_time<std::chrono::nanoseconds> t) {
  return oraLocale(static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count()));
}

// The instant of a local broken-down time in the same zone as `oraLocale`, as mktime reads it:
// fields out of range carry over (day 0 is the last of the month before) and tm_isdst < 0 lets
// the zone's rules decide. (std::time_t)-1 when the time cannot be represented.
std::time_t istanteLocale(const std::tm& ora);

// Turns a system error into an `Errore` whose message is `contesto: descrizione` (Italian for the
// usual file and network failures, the system's own text otherwise).
Errore erroreSistema(std::string_view contesto, std::error_code codice);

// Sets file permissions where the system applies them (POSIX mode bits); a no-op on Windows,
// where the data folder is protected by its ACL instead.
Esito impostaPermessi(const std::string& percorso, unsigned modo);

// Owns one socket of the system and closes it once: at `chiudi`, at destruction, or when another
// one is moved over it. Move-only. The socket classes below and in tcp.h hold one each; `chiudi`
// is the system's call, in piattaforma_posix.cpp and piattaforma_windows.cpp.
class SocketPosseduto {
 public:
  // -1 is no socket on both systems (Winsock's INVALID_SOCKET is ~0).
  static constexpr std::intptr_t kNessuno = -1;

  SocketPosseduto() = default;
  explicit SocketPosseduto(std::intptr_t s) : s_(s) {}
  SocketPosseduto(SocketPosseduto&& altro) noexcept : s_(std::exchange(altro.s_, kNessuno)) {}
  SocketPosseduto& operator=(SocketPosseduto&& altro) noexcept {
    if (this != &altro) {
      chiudi();
      s_ = std::exchange(altro.s_, kNessuno);
    }
    return *this;
  }
  SocketPosseduto(const SocketPosseduto&) = delete;
  SocketPosseduto& operator=(const SocketPosseduto&) = delete;
  ~SocketPosseduto() { chiudi(); }

  // The system's number of the socket, kNessuno once closed.
  std::intptr_t numero() const { return s_; }
  bool valido() const { return s_ != kNessuno; }
  void chiudi();

 private:
  std::intptr_t s_ = kNessuno;
};

// A UDP socket connected to one peer: datagrams from any other address or port are dropped by the
// system. Move-only; closes on destruction.
class SocketUdp {
 public:
  // Resolves `host` (an address or a name) and connects a socket to host:porta. Sends nothing.
  static Risultato<SocketUdp> connetti(const std::string& host, std::uint16_t porta);

  Esito invia(std::span<const std::uint8_t> dati);

  // Waits until `scadenza` for one datagram and copies it into `buffer`. Returns its length
  // (truncated to the buffer), std::nullopt when the deadline passed, or an error (for example
  // "port unreachable" reported by the system for a connected socket).
  Risultato<std::optional<std::size_t>> ricevi(std::span<std::uint8_t> buffer,
                                               std::chrono::steady_clock::time_point scadenza);

  void chiudi() { s_.chiudi(); }

 private:
  explicit SocketUdp(SocketPosseduto s) : s_(std::move(s)) {}
  SocketPosseduto s_;
};

// A UDP socket bound to a local address that answers whoever writes to it. Only the in-process
// test agents use it. `mittente` / `destinatario` hold the peer's address as opaque bytes.
// Move-only; closes on destruction.
class SocketUdpServizio {
 public:
  // Binds to the numeric address `host` and `porta` (0: any free port).
  static Risultato<SocketUdpServizio> apri(const std::string& host, std::uint16_t porta);

  std::uint16_t porta() const { return porta_; }
  // Like SocketUdp::ricevi, also telling who sent the datagram.
  Risultato<std::optional<std::size_t>> riceviDa(std::span<std::uint8_t> buffer,
                                                 std::chrono::steady_clock::time_point scadenza,
                                                 std::vector<std::uint8_t>& mittente);
  Esito inviaA(std::span<const std::uint8_t> dati, const std::vector<std::uint8_t>& destinatario);
  void chiudi() { s_.chiudi(); }

 private:
  SocketUdpServizio(SocketPosseduto s, std::uint16_t porta) : s_(std::move(s)), porta_(porta) {}
  SocketPosseduto s_;
  std::uint16_t porta_ = 0;
};

// One address of a network interface. `ip` has 4 bytes (IPv4) or 16 (IPv6, including the
// IPv4-mapped form); `maschera` has the same length, or is empty when the system gives no mask.
struct IndirizzoInterfaccia {
  std::vector<std::uint8_t> ip;
  std::vector<std::uint8_t> maschera;
};

struct Interfaccia {
  std::string nome;
  bool attiva = false;    // up
  bool loopback = false;
  std::vector<IndirizzoInterfaccia> indirizzi;
};

// The network interfaces in the order the system reports them, or an error.
Risultato<std::vector<Interfaccia>> interfacce();

}  // namespace lettore::piattaforma

#endif  // LETTORE_PIATTAFORMA_H_
