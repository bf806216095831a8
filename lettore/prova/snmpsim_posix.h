// Test harness: a real SNMP agent (Debian's `snmpsimd`) serving a folder of .snmprec recordings on
// loopback, for the tests whose suite names contain "Reale".
//
// Usage:
//   std::string motivo;
//   auto agente = prova::AgenteSnmpsim::avvia(cartella, {"127.0.0.1"}, &motivo);
//   if (!agente) GTEST_SKIP() << motivo;
//   auto s = sessione::apri("127.0.0.1", agente->porta(), "nome-file", "2c", 1s, 1);
//
// In snmpsim the community selects the recording: community "foo" serves foo.snmprec of the folder,
// "sub/foo" serves sub/foo.snmprec. The recordings are copied to a private temporary folder (the
// agent drops root rights and must be able to read them), so the source folder may be read only.
// All given addresses share one UDP port. The agent is stopped and its folder removed on
// destruction. Only loopback addresses (127.x.x.x) are accepted.
#ifndef LETTORE_PROVA_SNMPSIM_POSIX_H_
#define LETTORE_PROVA_SNMPSIM_POSIX_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lettore::prova {

class AgenteSnmpsim {
 public:
  // Starts snmpsimd on every address of `indirizzi` and waits until it answers a Get (at most about
  // 30 s). Returns nullptr, with the reason in `*motivo` when given, when snmpsimd is missing, the
  // folder has no recordings, or the agent does not come up.
  static std::unique_ptr<AgenteSnmpsim> avvia(
      const std::string& cartellaDati, const std::vector<std::string>& indirizzi = {"127.0.0.1"},
      std::string* motivo = nullptr, const std::vector<std::string>& opzioni = {});

  ~AgenteSnmpsim();
  AgenteSnmpsim(const AgenteSnmpsim&) = delete;
  AgenteSnmpsim& operator=(const AgenteSnmpsim&) = delete;

  std::uint16_t porta() const { return porta_; }
  const std::vector<std::string>& indirizzi() const { return indirizzi_; }
  // The communities served (one per recording, relative path without ".snmprec"), sorted.
  const std::vector<std::string>& community() const { return community_; }
  // The agent's log file (useful in a failure message).
  std::string registro() const { return lavoro_ + "/snmpsimd.log"; }

 private:
  AgenteSnmpsim() = default;
  pid_t pid_ = -1;
  std::uint16_t porta_ = 0;
  std::vector<std::string> indirizzi_;
  std::vector<std::string> community_;
  std::string lavoro_;
};

// Debian's snmpd on one loopback port with the given configuration lines (createUser, rouser, ...)
// and a community "prova" to see it come up; its own state lives in a private temporary folder.
// Stopped and its folder removed on destruction.
class AgenteSnmpd {
 public:
  static std::unique_ptr<AgenteSnmpd> avvia(const std::vector<std::string>& righe,
                                            std::string* motivo = nullptr);
  ~AgenteSnmpd();
  AgenteSnmpd(const AgenteSnmpd&) = delete;
  AgenteSnmpd& operator=(const AgenteSnmpd&) = delete;

  std::uint16_t porta() const { return porta_; }
  std::string registro() const { return lavoro_ + "/snmpd.log"; }

 private:
  AgenteSnmpd() = default;
  pid_t pid_ = -1;
  std::uint16_t porta_ = 0;
  std::string lavoro_;
};

// The folder of the shared printer recordings next to the sources, or "" when it is absent.
std::string cartellaStampanti();

// True when `programma` is an executable found on PATH.
bool programmaPresente(const std::string& programma);

// Starts `argomenti` (the program first, searched in PATH) in a process group of its own, input
// from /dev/null, output and errors appended to `registro`, with `ambiente` as its environment
// when given. -1 when it cannot start.
pid_t avviaProcesso(std::vector<std::string> argomenti, const std::string& registro,
                    const std::vector<std::string>* ambiente = nullptr);
// Stops a process `avviaProcesso` started: SIGTERM, SIGKILL after 3 s, and reaps it.
void fermaProcesso(pid_t pid);

}  // namespace lettore::prova

#endif  // LETTORE_PROVA_SNMPSIM_POSIX_H_
