/*
 * Runs a private dbus-daemon and an ippeveprinter as child processes in a new folder under /tmp,
 * owned by the object that avvia returns. The bus comes first, because the printer finds its
 * socket through the environment; the printer is then tried on a free port until it accepts a
 * connection. Processes and folder are stored in the object as they come into being, so a nullptr
 * return on the way still runs the destructor, which stops and deletes them.
 */
#include "lettore/prova/ippeveprinter_posix.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "lettore/piattaforma/tcp.h"
#include "lettore/prova/snmpsim_posix.h"

extern char** environ;

namespace lettore::prova {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

void impostaMotivo(std::string* motivo, std::string testo) {
  if (motivo != nullptr) *motivo = std::move(testo);
}

// A TCP port free on both loopback addresses at this moment.
std::uint16_t portaLibera() {
  for (int prova = 0; prova < 20; ++prova) {
    // The system picks this port, and it stays bound while the same number is tried on ::1; if
    // that is taken, the next round starts from a new pick.
    auto quattro = piattaforma::AscoltoTcp::apri("127.0.0.1", 0);
    if (!quattro) return 0;
    auto sei = piattaforma::AscoltoTcp::apri("::1", quattro->porta());
    if (sei) return quattro->porta();
  }
  return 0;
}

bool accetta(std::uint16_t porta) {
  auto c = piattaforma::ConnessioneTcp::avvia("127.0.0.1", porta);
  if (!c) return false;
  auto r = c->attendi(Orologio::now() + 500ms);
  return r && *r;
}

std::string codaRegistro(const std::string& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string t = ss.str();
  // A log of 2000 bytes gives "..." and its last 1500; a file that cannot be opened gives an empty
  // text.
  if (t.size() > 1500) t = "..." + t.substr(t.size() - 1500);
  return t;
}

}  // namespace

std::unique_ptr<StampanteIppeve> StampanteIppeve::avvia(const std::string& attributi,
                                                        const std::string& posizione,
                                                        const std::string& nome,
                                                        std::string* motivo) {
  for (const char* programma : {"ippeveprinter", "dbus-daemon"}) {
    if (!programmaPresente(programma)) {
      impostaMotivo(motivo, std::string(programma) + " non installato (cups-ipp-utils, dbus)");
      return nullptr;
    }
  }
  std::unique_ptr<StampanteIppeve> p(new StampanteIppeve());
  char modello[] = "/tmp/lettore-ippeve.XXXXXX";
  if (::mkdtemp(modello) == nullptr) {
    impostaMotivo(motivo, "cartella temporanea non creata");
    return nullptr;
  }
  p->lavoro_ = modello;
  const std::string bus = p->lavoro_ + "/bus";
  p->dbus_ = avviaProcesso({"dbus-daemon", "--session", "--address=unix:path=" + bus, "--nofork"},
                           p->lavoro_ + "/dbus.log");
  const auto limiteBus = Orologio::now() + 10s;
  while (!fs::exists(bus) && Orologio::now() < limiteBus) std::this_thread::sleep_for(20ms);
  if (!fs::exists(bus)) {
    impostaMotivo(motivo, "dbus-daemon non partito: " + codaRegistro(p->lavoro_ + "/dbus.log"));
    return nullptr;
  }
  const std::string file = p->lavoro_ + "/attributi.conf";
  std::ofstream(file) << attributi;
  std::vector<std::string> ambiente;
  for (char** e = environ; *e != nullptr; ++e) {
    // Dropped so that the private bus is the only entry of that name the printer gets.
    if (std::string_view(*e).starts_with("DBUS_SYSTEM_BUS_ADDRESS=")) continue;
    ambiente.emplace_back(*e);
  }
  ambiente.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus);

  // Another process may take the port between the check and the bind: a few attempts.
  for (int tentativo = 0; tentativo < 3; ++tentativo) {
    p->porta_ = portaLibera();
    if (p->porta_ == 0) break;
    p->stampante_ =
        avviaProcesso({"ippeveprinter", "-n", "localhost", "-p", std::to_string(p->porta_), "-r",
                       "off", "-a", file, "-l", posizione, nome},
                      p->registro(), &ambiente);
    const auto limite = Orologio::now() + 20s;
    while (Orologio::now() < limite) {
      if (accetta(p->porta_)) return p;
      std::this_thread::sleep_for(50ms);
    }
    fermaProcesso(p->stampante_);
    // Keeps the destructor from stopping the same pid again, which may belong to another process
    // by then.
    p->stampante_ = -1;
  }
  impostaMotivo(motivo, "ippeveprinter non risponde; registro: " + codaRegistro(p->registro()));
  return nullptr;
}

StampanteIppeve::~StampanteIppeve() {
  // The printer goes before the bus it uses, and both before the folder that holds their logs.
  fermaProcesso(stampante_);
  fermaProcesso(dbus_);
  if (!lavoro_.empty()) {
    // With an error code remove_all reports a failed deletion without throwing, which would end
    // the process inside a destructor.
    std::error_code ec;
    fs::remove_all(lavoro_, ec);
  }
}

std::string StampanteIppeve::uri() const {
  return "ipp://127.0.0.1:" + std::to_string(porta_) + "/ipp/print";
}

}  // namespace lettore::prova
