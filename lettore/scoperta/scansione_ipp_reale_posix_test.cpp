// The scan with IPP beside SNMP, against real peers on loopback addresses picked at random (so that
// two runs on one machine do not meet): snmpsimd for the SNMP printers and the switch, a real IPP
// printer (ippeveprinter, reached on port 631 of its addresses through socat), a real CUPS
// scheduler (cupsd with a queue of its own) and two listeners of the test: one that demands TLS,
// one that counts the connections it gets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lettore/piattaforma/tcp.h"
#include "lettore/comandi/comandi.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/snmpsim_posix.h"
#include "lettore/prova/tls_finto_posix.h"
#include "lettore/scoperta/reti.h"
#include "lettore/scoperta/scansione.h"
#include "lettore/uscita/json.h"

extern char** environ;

namespace lettore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// See scansione_reale_posix_test.cpp for snmpsimd's layout of recordings per endpoint.
constexpr const char* kMd5Public = "4c9184f37cff01bcdc32dc486ec36961";

// "127.a.b." with a and b at random, away from 127.0.0.x where the older tests live.
std::string baseCasuale() {
  std::random_device caso;
  return fmt::format("127.{}.{}.", 64 + caso() % 190, caso() % 256);
}

// A TCP port that is free on 127.0.0.1 at this moment.
std::uint16_t portaTcpLibera() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  std::uint16_t porta = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) == 0)
    porta = ntohs(a.sin_port);
  ::close(s);
  return porta;
}

// The supplies, counters and trays the IPP printer serves.
constexpr const char* kAttributi =
    R"(ATTR text printer-make-and-model "Fabbrica Laser 500 Color"
ATTR text printer-device-id "MFG:Fabbrica;MDL:Laser 500 Color;CMD:PWG,URF;SN:FB500C0042;"
ATTR integer printer-impressions-completed 48213
ATTR collection printer-impressions-completed-col {MEMBER integer monochrome 40107 MEMBER integer full-color 8106}
ATTR octetString printer-supply "index=1;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=62;colorantname=black;","index=2;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=18;colorantname=cyan;"
ATTR text printer-supply-description "Black Toner","Cyan Toner"
)";

// The peers that are programs: D-Bus (ippeveprinter will not start without a bus), ippeveprinter
// on 127.0.0.1 and ::1, socat forwarding port 631 of `ipp` addresses to it, socat with the
// certificate $D/cert.pem in front of it on port 631 of `tls` addresses (comma-separated, "-" for
// none), and cupsd listening on `cups`:631 with one queue, also the default ("-": no cupsd). One
// shell script in a process group of its own, so that the whole group goes at the end.
constexpr const char* kScript = R"SH(
set -u
D=$1; P=$2; CUPS=$3; TLS=$4; shift 4
[ "$TLS" = - ] && TLS=
mkdir -p $D/conf $D/spool $D/cache $D/state $D/log $D/tmp $D/bin/backend
for s in socket ipp; do : > $D/bin/backend/$s; chmod 755 $D/bin/backend/$s; done
chmod 755 $D $D/*; chmod 0711 $D/spool
cat > $D/conf/cups-files.conf <<F
ServerRoot $D/conf
ServerBin $D/bin
RequestRoot $D/spool
CacheDir $D/cache
StateDir $D/state
TempDir $D/tmp
ErrorLog $D/log/error_log
AccessLog $D/log/access_log
PageLog $D/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
Printcap $D/state/printcap
F
cat > $D/conf/cupsd.conf <<F
Listen $D/cups.sock
Listen $CUPS:631
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
LogLevel info
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
F
dbus-daemon --session --address=unix:path=$D/bus --nofork --nopidfile > $D/log/dbus 2>&1 &
for i in $(seq 100); do [ -S $D/bus ] && break; sleep 0.05; done
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$D/bus ippeveprinter -n localhost -p $P -r off \
  -a $D/attributi.conf -l Ufficio "Prova IPP" > $D/log/ippeveprinter 2>&1 &
[ $CUPS != - ] && cupsd -f -c $D/conf/cupsd.conf -s $D/conf/cups-files.conf > $D/log/cupsd 2>&1 &
for i in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/$P) 2>/dev/null && break; sleep 0.05; done
for ip in "$@"; do
  socat TCP-LISTEN:631,bind=$ip,reuseaddr,fork TCP:127.0.0.1:$P > $D/log/socat-$ip 2>&1 &
done
for ip in ${TLS//,/ }; do
  socat OPENSSL-LISTEN:631,bind=$ip,reuseaddr,fork,cert=$D/cert.pem,key=$D/chiave.pem,verify=0 \
    TCP:127.0.0.1:$P > $D/log/socat-tls-$ip 2>&1 &
done
if [ $CUPS != - ]; then
  # lpstat -r exits 0 whether the scheduler runs or not: its words tell.
  for i in $(seq 200); do
    LC_ALL=C lpstat -h $D/cups.sock -r 2>/dev/null | grep -qx 'scheduler is running' && break
    sleep 0.05
  done
  lpadmin -h $D/cups.sock -p coda -v socket://127.0.0.1:9 -E > $D/log/lpadmin 2>&1 &&
    lpadmin -h $D/cups.sock -d coda >> $D/log/lpadmin 2>&1 || exit 1
else
  CUPS=
fi
for i in $(seq 200); do
  pronti=1
  for ip in "$@" $CUPS ${TLS//,/ }; do (exec 3<>/dev/tcp/$ip/631) 2>/dev/null || pronti=0; done
  [ $pronti = 1 ] && break
  sleep 0.05
done
[ $pronti = 1 ] || exit 1
: > $D/pronto
wait
)SH";

class PariIpp {
 public:
  // `tls` addresses need `certificato`.
  static std::unique_ptr<PariIpp> avvia(const std::vector<std::string>& ipp,
                                        const std::string& cups, std::string* motivo,
                                        const std::vector<std::string>& tls = {},
                                        const prova::CertificatoProva* certificato = nullptr) {
    for (const char* p : {"ippeveprinter", "cupsd", "lpadmin", "socat", "dbus-daemon"}) {
      if (!prova::programmaPresente(p)) {
        *motivo = std::string(p) + " assente (scripts/dipendenze.sh lo installa)";
        return nullptr;
      }
    }
    auto pari = std::unique_ptr<PariIpp>(new PariIpp);
    const std::string d = pari->cartella_.percorso().string();
    std::ofstream(d + "/attributi.conf") << kAttributi;
    std::ofstream(d + "/pari.sh") << kScript;
    std::string elencoTls;
    for (const auto& ip : tls) elencoTls += (elencoTls.empty() ? "" : ",") + ip;
    if (certificato != nullptr) {
      std::error_code ec;
      fs::copy_file(certificato->certificato(), d + "/cert.pem", ec);
      fs::copy_file(certificato->chiave(), d + "/chiave.pem", ec);
    }
    std::vector<std::string> argomenti = {"bash", d + "/pari.sh", d,
                                          std::to_string(portaTcpLibera()), cups,
                                          elencoTls.empty() ? "-" : elencoTls};
    argomenti.insert(argomenti.end(), ipp.begin(), ipp.end());
    std::vector<char*> argv;
    for (auto& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = ::posix_spawnp(&pari->pid_, "bash", nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      pari->pid_ = -1;
      *motivo = "bash non avviato";
      return nullptr;
    }
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(d + "/pronto")) return pari;
      int stato = 0;
      if (::waitpid(pari->pid_, &stato, WNOHANG) == pari->pid_) {
        pari->pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    *motivo = "ippeveprinter, socat o cupsd non partiti: " + pari->registri();
    return nullptr;
  }

  ~PariIpp() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string registri() const {
    std::string testo;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(cartella_.percorso() / "log", ec)) {
      std::ifstream in(f.path());
      std::stringstream s;
      s << in.rdbuf();
      testo += "\n--- " + f.path().filename().string() + "\n" + s.str();
    }
    return testo;
  }

 private:
  PariIpp() = default;
  prova::CartellaTemporanea cartella_;
  pid_t pid_ = -1;
};

// A listener on ip:631 of the test's own: counts the connections it accepts and either closes
// them at once or answers each request as a printer that demands TLS does (and then closes the
// TLS hello: it has no TLS side).
class AscoltoProva {
 public:
  enum class Modo { conta, soloTls };

  static std::unique_ptr<AscoltoProva> avvia(const std::string& ip, Modo modo) {
    auto a = piattaforma::AscoltoTcp::apri(ip, 631);
    if (!a) return nullptr;
    return std::unique_ptr<AscoltoProva>(new AscoltoProva(std::move(*a), modo));
  }
  ~AscoltoProva() {
    fine_ = true;
    filo_.join();
  }
  int accettate() const { return accettate_; }

 private:
  AscoltoProva(piattaforma::AscoltoTcp ascolto, Modo modo)
      : ascolto_(std::move(ascolto)), modo_(modo), filo_([this] { servi(); }) {}

  void servi() {
    while (!fine_) {
      auto c = ascolto_.accetta(std::chrono::steady_clock::now() + 50ms);
      if (!c || !*c) continue;
      ++accettate_;
      if (modo_ == Modo::soloTls) rispondi426(**c);
    }
  }

  // Reads the whole request (headers and the body they announce), then refuses plain HTTP.
  static void rispondi426(piattaforma::SocketTcp& s) {
    const auto scadenza = std::chrono::steady_clock::now() + 5s;
    std::string richiesta;
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t attesi = std::string::npos;
    while (richiesta.size() < attesi) {
      auto n = s.ricevi(buffer, scadenza);
      if (!n || !*n || **n == 0) return;
      richiesta.append(reinterpret_cast<const char*>(buffer.data()), **n);
      if (richiesta[0] == '\x16') return;  // a TLS hello: this one has no TLS side
      const auto fineIntestazioni = richiesta.find("\r\n\r\n");
      if (attesi == std::string::npos && fineIntestazioni != std::string::npos) {
        std::string minuscola = richiesta.substr(0, fineIntestazioni);
        for (char& ch : minuscola) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::size_t corpo = 0;
        if (auto p = minuscola.find("content-length:"); p != std::string::npos)
          corpo = std::stoul(minuscola.substr(p + 15));
        attesi = fineIntestazioni + 4 + corpo;
      }
    }
    (void)s.invia(
        "HTTP/1.1 426 Upgrade Required\r\nUpgrade: TLS/1.2, HTTP/1.1\r\nConnection: Upgrade\r\n"
        "Content-Length: 0\r\n\r\n");
  }

  piattaforma::AscoltoTcp ascolto_;
  Modo modo_;
  std::atomic<bool> fine_{false};
  std::atomic<int> accettate_{0};
  std::thread filo_;
};

// A UDP port bound and never read: SNMP requests there get no answer and no "port unreachable".
class Muto {
 public:
  Muto(const std::string& ip, std::uint16_t porta) : s_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    legato_ = ::bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Muto() { ::close(s_); }
  bool legato() const { return legato_; }

 private:
  int s_;
  bool legato_ = false;
};

Configurazione configurazione(std::uint16_t porta) {
  Configurazione c = predefinita();
  c.Porta = porta;
  // Generous: snmpsimd answers slowly on a loaded machine, and a late answer would look silent.
  c.AttesaMs = 1500;
  c.DatiGrezzi = false;
  return c;
}

// The JSON form of one printer's record, inside a reading of its own.
std::string jsonDi(const Stampante& s) {
  Lettura l;
  l.Stampanti = std::vector<Stampante>{s};
  return jsonIndentato(l);
}

// The same without the times of its reading, which differ from run to run (an alert's start is
// worked out from the clock and the uptime, a second apart from one reading to the next).
std::string senzaTempi(Stampante s) {
  s.LettaIl = {};
  s.Durata = 0;
  for (auto& a : s.Allarmi) a.Dal.reset();
  return jsonDi(s);
}

// snmpsimd serving, with community public, each recording of lettore/prova/dati/stampanti named
// in `stampanti` (address, recording) at its address, from `dati`.
std::unique_ptr<prova::AgenteSnmpsim> agentePublic(
    const prova::CartellaTemporanea& dati,
    const std::vector<std::pair<std::string, std::string>>& stampanti, std::string* motivo) {
  const fs::path registrazioni = fs::path(LETTORE_SORGENTI) / "lettore/prova/dati/stampanti";
  std::error_code ec;
  fs::create_directories(dati.percorso() / kMd5Public, ec);
  std::vector<std::string> indirizzi;
  for (const auto& [ip, registrazione] : stampanti) {
    fs::copy_file(registrazioni / (registrazione + ".snmprec"),
                  dati.percorso() / kMd5Public /
                      fmt::format("1.3.6.1.6.1.1.{}.snmprec", indirizzi.size()),
                  ec);
    indirizzi.push_back(ip);
  }
  std::ofstream(dati.percorso() / "public.snmprec").flush();
  return prova::AgenteSnmpsim::avvia(dati.percorso().string(), indirizzi, motivo);
}

// One network of every kind of address: rows, keys, order and what the run says.
TEST(ScansioneIppReale, OgniGenereDiIndirizzo) {
  if (::geteuid() != 0) GTEST_SKIP() << "servono i diritti di root (porta 631, cupsd)";
  const std::string b = baseCasuale();
  const std::string monoSnmp = b + "2", coloreSnmp = b + "3", sw = b + "4", soloIpp = b + "5",
                    muto = b + "6", cups = b + "7", tls = b + "8";

  prova::CartellaTemporanea dati;
  std::string motivo;
  auto agente = agentePublic(
      dati, {{monoSnmp, "laser-mono"}, {coloreSnmp, "mfp-colore"}, {sw, "switch"}}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  auto pari = PariIpp::avvia({coloreSnmp, soloIpp}, cups, &motivo);
  if (!pari) GTEST_SKIP() << motivo;
  auto soloTls = AscoltoProva::avvia(tls, AscoltoProva::Modo::soloTls);
  ASSERT_NE(soloTls, nullptr);
  Muto silenzioso(muto, agente->porta());
  ASSERT_TRUE(silenzioso.legato());

  auto indirizzi = espandi({b + "0/28"}, {});
  ASSERT_TRUE(indirizzi);
  const Configurazione conf = configurazione(agente->porta());
  std::ostringstream errori;
  auto stampanti = scansiona(*indirizzi, true, conf, errori);

  std::vector<std::string> ip;
  for (const auto& s : stampanti) ip.push_back(s.IP);
  ASSERT_EQ(ip, (std::vector<std::string>{monoSnmp, coloreSnmp, soloIpp}))
      << "registro di snmpsimd: " << agente->registro() << pari->registri();
  EXPECT_EQ(errori.str(), "\r  14/14 indirizzi controllati, 3 stampanti\n" + tls +
                              ": IPP su TLS non riuscito: https://" + tls +
                              ":631/ipp/print: negoziazione TLS: la stampante ha chiuso la "
                              "connessione\n");

  // The mono SNMP printer: no IPP key at all.
  const std::string mono = jsonDi(stampanti[0]);
  EXPECT_EQ(mono.find("\"protocollo\""), std::string::npos) << mono;
  EXPECT_EQ(mono.find("\"fonte_bn_colore\""), std::string::npos) << mono;

  // The colour SNMP printer without a split of its own takes it from IPP, and stays an SNMP
  // reading.
  const Stampante& colore = stampanti[1];
  EXPECT_FALSE(colore.OggettoSNMP.empty());
  EXPECT_EQ(colore.Protocollo, "");
  EXPECT_GT(colore.Colori, 1);
  EXPECT_EQ(colore.Contatori.BN, 40107);
  EXPECT_EQ(colore.Contatori.Colore, 8106);
  EXPECT_EQ(colore.Contatori.Fonte, "printer-mib");
  EXPECT_NE(jsonDi(colore).find("\"fonte\": \"printer-mib\",\n        \"fonte_bn_colore\": "
                                         "\"ipp\""),
            std::string::npos)
      << jsonDi(colore);

  // The printer without SNMP, read over IPP.
  const Stampante& ipp = stampanti[2];
  EXPECT_EQ(ipp.Protocollo, "ipp");
  EXPECT_EQ(ipp.Modello, "Fabbrica Laser 500 Color");
  EXPECT_EQ(ipp.Matricola, "FB500C0042");
  EXPECT_EQ(ipp.Posizione, "Ufficio");
  EXPECT_EQ(ipp.Contatori.Totale, 48213);
  EXPECT_EQ(ipp.Contatori.BN, 40107);
  EXPECT_EQ(ipp.Contatori.Colore, 8106);
  EXPECT_EQ(ipp.Contatori.Fonte, "ipp");
  EXPECT_EQ(ipp.Consumabili.size(), 2u);
  EXPECT_TRUE(ipp.Errori.empty()) << jsonDi(ipp);

  // IPP off: the SNMP readings are what they are with it on, byte for byte, save the split that
  // only IPP gave; nothing else is found.
  Configurazione senza = conf;
  senza.IPP = false;
  std::ostringstream erroriSenza;
  auto soloSnmp = scansiona(*indirizzi, true, senza, erroriSenza);
  ASSERT_EQ(soloSnmp.size(), 2u);
  EXPECT_EQ(senzaTempi(soloSnmp[0]), senzaTempi(stampanti[0]));
  Stampante coloreSenzaIpp = stampanti[1];
  coloreSenzaIpp.Contatori.BN.reset();
  coloreSenzaIpp.Contatori.Colore.reset();
  coloreSenzaIpp.Contatori.FonteBnColore.clear();
  EXPECT_EQ(senzaTempi(soloSnmp[1]), senzaTempi(coloreSenzaIpp));
  EXPECT_EQ(erroriSenza.str(), "\r  14/14 indirizzi controllati, 2 stampanti\n");
}

// Printers whose port 631 speaks only TLS (socat with a certificate in front of the IPP printer):
// one without SNMP, read over IPPS by the scan and by `leggi` to the record the same printer gives
// in plain at another address, with the certificate's fingerprint; one colour SNMP printer without
// a split of its own, which takes it from IPP over TLS. With IPP off, neither is asked.
TEST(ScansioneIppReale, StampantiSoloTls) {
  if (::geteuid() != 0) GTEST_SKIP() << "servono i diritti di root (porta 631)";
  const std::string b = baseCasuale();
  const std::string soloTls = b + "2", coloreTls = b + "3", inChiaro = b + "4";
  std::string motivo;
  auto certificato = prova::CertificatoProva::crea(&motivo, "rsa:2048");
  if (!certificato) GTEST_SKIP() << motivo;
  prova::CartellaTemporanea dati;
  auto agente = agentePublic(dati, {{coloreTls, "mfp-colore"}}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;
  auto pari = PariIpp::avvia({inChiaro}, "-", &motivo, {soloTls, coloreTls}, certificato.get());
  if (!pari) GTEST_SKIP() << motivo;

  auto indirizzi = espandi({b + "0/29"}, {});
  ASSERT_TRUE(indirizzi);
  const Configurazione conf = configurazione(agente->porta());
  std::ostringstream errori;
  auto stampanti = scansiona(*indirizzi, true, conf, errori);
  ASSERT_EQ(stampanti.size(), 3u) << errori.str() << pari->registri();
  EXPECT_EQ(errori.str(), "\r  6/6 indirizzi controllati, 3 stampanti\n");

  Stampante tls = stampanti[0], colore = stampanti[1], piano = stampanti[2];
  EXPECT_EQ(tls.IP, soloTls);
  EXPECT_EQ(tls.Protocollo, "ipps");
  EXPECT_EQ(tls.Certificato, certificato->impronta());
  EXPECT_TRUE(tls.UuidIpp.starts_with("urn:uuid:")) << tls.UuidIpp;
  EXPECT_NE(jsonDi(tls).find("\"protocollo\": \"ipps\",\n      \"certificato\": \"" +
                             certificato->impronta() + "\",\n"),
            std::string::npos)
      << jsonDi(tls);
  EXPECT_EQ(piano.Protocollo, "ipp");
  EXPECT_EQ(piano.Certificato, "");
  EXPECT_EQ(jsonDi(piano).find("certificato"), std::string::npos);
  EXPECT_EQ(tls.Contatori.Totale, 48213);
  EXPECT_EQ(tls.Consumabili.size(), 2u);
  tls.IP = piano.IP;
  tls.Protocollo = piano.Protocollo;
  tls.Certificato.clear();
  tls.AccesaDa = piano.AccesaDa;
  EXPECT_EQ(senzaTempi(tls), senzaTempi(piano));

  EXPECT_EQ(colore.IP, coloreTls);
  EXPECT_EQ(colore.Protocollo, "");
  EXPECT_EQ(colore.Certificato, "");
  EXPECT_EQ(colore.Contatori.BN, 40107);
  EXPECT_EQ(colore.Contatori.Colore, 8106);
  EXPECT_EQ(colore.Contatori.FonteBnColore, "ipp");

  const std::string porta = std::to_string(agente->porta());
  {
    SCOPED_TRACE("leggi");
    prova::CartellaTemporanea cartella;
    const std::string file = cartella / "lettura.json";
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    EXPECT_EQ(avvia({"leggi", "--porta", porta, "--attesa", "1500", "--json", file, soloTls}, c),
              0)
        << errori.str();
    std::ifstream in(file);
    std::stringstream letto;
    letto << in.rdbuf();
    EXPECT_NE(letto.str().find("\"protocollo\": \"ipps\",\n      \"certificato\": \"" +
                               certificato->impronta() + "\",\n"),
              std::string::npos)
        << letto.str() << errori.str();
  }
  {
    SCOPED_TRACE("leggi --senza-ipp");
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    avvia({"leggi", "--senza-ipp", "--porta", porta, "--attesa", "1500", soloTls}, c);
    EXPECT_EQ(uscita.str().find(soloTls + " "), std::string::npos) << uscita.str();
  }
  {
    SCOPED_TRACE("IPP spento");
    Configurazione senza = conf;
    senza.IPP = false;
    std::ostringstream erroriSenza;
    auto soloSnmp = scansiona(*indirizzi, true, senza, erroriSenza);
    ASSERT_EQ(soloSnmp.size(), 1u);
    EXPECT_EQ(soloSnmp[0].IP, coloreTls);
    EXPECT_FALSE(soloSnmp[0].Contatori.BN);
  }
}

// With IPP turned off, by the option or by the file, no connection reaches port 631 of any
// address, whatever the address is; with IPP on every address gets one.
TEST(ScansioneIppReale, SpentoNessunaConnessioneAllaPorta631) {
  if (::geteuid() != 0) GTEST_SKIP() << "servono i diritti di root (porta 631)";
  const std::string b = baseCasuale();
  prova::CartellaTemporanea dati;
  std::string motivo;
  // A colour printer without a split: with IPP on it would ask for one.
  auto agente = agentePublic(dati, {{b + "2", "mfp-colore"}}, &motivo);
  if (!agente) GTEST_SKIP() << motivo;

  auto indirizzi = espandi({b + "0/29"}, {});
  ASSERT_TRUE(indirizzi);
  std::vector<std::unique_ptr<AscoltoProva>> ascolti;
  for (const auto& ip : *indirizzi) {
    ascolti.push_back(AscoltoProva::avvia(ip, AscoltoProva::Modo::conta));
    ASSERT_NE(ascolti.back(), nullptr) << ip;
  }
  auto connessioni = [&] {
    int n = 0;
    for (const auto& a : ascolti) n += a->accettate();
    return n;
  };
  const std::string porta = std::to_string(agente->porta());

  {
    SCOPED_TRACE("configurazione con IPP spento");
    Configurazione conf = configurazione(agente->porta());
    conf.IPP = false;
    std::ostringstream errori;
    auto stampanti = scansiona(*indirizzi, false, conf, errori);
    ASSERT_EQ(stampanti.size(), 1u);
    EXPECT_FALSE(stampanti[0].Contatori.BN);
  }
  {
    SCOPED_TRACE("leggi --senza-ipp");
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    std::vector<std::string> argomenti = {"leggi", "--senza-ipp", "--porta", porta, "--attesa",
                                          "1500"};
    argomenti.insert(argomenti.end(), indirizzi->begin(), indirizzi->end());
    EXPECT_EQ(avvia(argomenti, c), 0) << errori.str();
    EXPECT_NE(uscita.str().find(b + "2"), std::string::npos) << uscita.str();
  }
  {
    SCOPED_TRACE("esegui con \"ipp\": false");
    prova::CartellaTemporanea cartella;
    const std::string config = cartella / "lettore.json";
    std::ofstream(config) << fmt::format(
        R"({{"id": "0123456789abcdef01234567", "reti": ["{}0/29"], "porta": {}, "attesa_ms": 1500, )"
        R"("dati_grezzi": false, "ipp": false}})",
        b, porta);
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    EXPECT_EQ(avvia({"esegui", "--config", config}, c), 0) << errori.str();
  }
  // Settle: a connection the system accepted is counted once the listener's thread takes it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(connessioni(), 0);

  {
    SCOPED_TRACE("IPP acceso");
    std::ostringstream errori;
    auto stampanti = scansiona(*indirizzi, false, configurazione(agente->porta()), errori);
    ASSERT_EQ(stampanti.size(), 1u);
    // Its split was asked for and failed (the listener closes at once): nothing added.
    EXPECT_FALSE(stampanti[0].Contatori.BN);
    EXPECT_EQ(jsonDi(stampanti[0]).find("fonte_bn_colore"), std::string::npos);
    for (int i = 0; i < 100 && connessioni() < static_cast<int>(indirizzi->size()); ++i)
      std::this_thread::sleep_for(20ms);
    EXPECT_GE(connessioni(), static_cast<int>(indirizzi->size()));
  }
}

}  // namespace
}  // namespace lettore
