// Trust on first use against a real printer that speaks IPP only over TLS: ippeveprinter behind
// socat's TLS listener on port 631 of a loopback address picked at random, first with one
// certificate and then with another, read by the real scan through `esegui`, `leggi` and
// `scansiona` with no network but that address.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lettore/comandi/comandi.h"
#include "lettore/lettura/certificati.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/tcp.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ippeveprinter_posix.h"
#include "lettore/prova/registro_prova.h"
#include "lettore/prova/snmpsim_posix.h"
#include "lettore/prova/tls_finto_posix.h"

namespace lettore {
namespace certificati_reale_posix_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAttributi = R"(ATTR text printer-make-and-model "Fabbrica Laser 500 Color"
ATTR text printer-device-id "MFG:Fabbrica;MDL:Laser 500 Color;CMD:PWG,URF;SN:FB500C0042;"
ATTR integer printer-impressions-completed 48213
)";

// socat terminating TLS with `certificato` on ip:631, in front of the printer's plain port; its
// notes (every probe and plain request is a failed handshake to it) go to a file.
class Terminatore {
 public:
  Terminatore(const std::string& ip, std::uint16_t porta, const prova::CertificatoProva& c,
              const std::string& registro) {
    pid_ = prova::avviaProcesso(
        {"socat",
         fmt::format("OPENSSL-LISTEN:631,bind={},reuseaddr,fork,cert={},key={},verify=0", ip,
                     c.certificato(), c.chiave()),
         fmt::format("TCP:127.0.0.1:{}", porta)},
        registro);
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      auto t = piattaforma::ConnessioneTcp::avvia(ip, 631);
      if (t && t->attendi(std::chrono::steady_clock::now() + 200ms).value_or(false)) {
        pronto_ = true;
        break;
      }
      std::this_thread::sleep_for(25ms);
    }
  }
  ~Terminatore() { prova::fermaProcesso(pid_); }
  bool pronto() const { return pronto_; }

 private:
  pid_t pid_ = -1;
  bool pronto_ = false;
};

struct Sito {
  prova::CartellaTemporanea t;
  std::string config = t / "lettore.json";
  std::string json = t / "lettura.json";
  std::string errori;

  explicit Sito(const std::string& ip) {
    std::ofstream(percorsoDa(config), std::ios::binary) << fmt::format(
        R"({{"id":"0123456789abcdef01234567","indirizzi":["{}"],"code_di_stampa":false,)"
        R"("attesa_ms":1500}})",
        ip);
  }
  // The real scan, with no local network: only the configured or given address is read.
  int avvia(std::vector<std::string> argomenti) {
    std::ostringstream u, e;
    Contesto c{u, e};
    c.servizi.retiLocali = [] { return std::vector<std::string>{}; };
    c.servizi.codeDiStampa = nullptr;
    argomenti.insert(argomenti.end(), {"--config", config, "--json", json});
    const int codice = lettore::avvia(argomenti, c);
    errori = e.str();
    return codice;
  }
  nlohmann::json stampante() const {
    auto testo = leggiFile(json);
    const auto l = nlohmann::json::parse(testo ? *testo : "", nullptr, false);
    if (!l.is_object() || !l["stampanti"].is_array() || l["stampanti"].empty()) return {};
    return l["stampanti"][0];
  }
  CertificatiLetti letti() const { return caricaCertificati(testoDa(t.percorso())); }
  std::string file() const {
    auto testo = leggiFile(percorsoCertificati(testoDa(t.percorso())));
    return testo ? *testo : "<assente>";
  }
};

TEST(CertificatiReale, StampanteSoloTlsCheCambiaCertificato) {
  if (::geteuid() != 0) GTEST_SKIP() << "servono i diritti di root per la porta 631";
  if (!prova::programmaPresente("socat")) GTEST_SKIP() << "socat non installato";
  std::string motivo;
  auto stampante = prova::StampanteIppeve::avvia(kAttributi, "Ufficio", "Prova TLS", &motivo);
  if (!stampante) GTEST_SKIP() << motivo;
  auto uno = prova::CertificatoProva::crea(&motivo);
  auto due = prova::CertificatoProva::crea(&motivo);
  if (!uno || !due) GTEST_SKIP() << motivo;
  const std::string primo = uno->impronta(), secondo = due->impronta();
  ASSERT_NE(primo, secondo);
  prova::CartellaTemporanea registri;

  std::random_device caso;
  const std::string ip = fmt::format("127.{}.{}.{}", 64 + caso() % 190, caso() % 256,
                                     1 + caso() % 254);
  Sito s(ip);
  {
    Terminatore tls(ip, stampante->porta(), *uno, registri / "socat-primo.log");
    ASSERT_TRUE(tls.pronto());
    ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
    const auto st = s.stampante();
    ASSERT_TRUE(st.is_object()) << s.errori;
    EXPECT_EQ(st.value("protocollo", ""), "ipps");
    EXPECT_EQ(st.value("certificato", ""), primo);
    EXPECT_EQ(st["contatori"].value("totale", 0), 48213);
    EXPECT_FALSE(st.contains("errori")) << st.dump();
    const CertificatiLetti letti = s.letti();
    ASSERT_FALSE(letti.nonLeggibile) << *letti.nonLeggibile;
    ASSERT_EQ(letti.voci.size(), 1u) << s.file();
    // ippeveprinter gives its printer-uuid when asked: the printer's own key.
    EXPECT_TRUE(letti.voci.begin()->first.starts_with("urn:uuid:")) << s.file();
    EXPECT_EQ(letti.voci.begin()->second.Certificato, primo);
    EXPECT_EQ(letti.voci.begin()->second.IP, ip);

    const std::string registrato = s.file();
    ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
    EXPECT_FALSE(s.stampante().contains("errori")) << s.stampante().dump();
    EXPECT_EQ(s.file(), registrato);
  }

  // The same printer answering with another certificate (a new board, or someone in its place).
  Terminatore tls(ip, stampante->porta(), *due, registri / "socat-secondo.log");
  ASSERT_TRUE(tls.pronto());
  const std::string registrato = s.file();
  ASSERT_EQ(s.avvia({"leggi", ip}), 0) << s.errori;
  auto st = s.stampante();
  ASSERT_TRUE(st.contains("errori")) << st.dump();
  ASSERT_EQ(st["errori"].size(), 1u);
  const std::string messaggio = st["errori"][0];
  EXPECT_EQ(messaggio, testoCambioCertificato(s.letti().voci.begin()->second.VistoDal, primo,
                                              secondo));
  EXPECT_EQ(st["contatori"].value("totale", 0), 48213);
  EXPECT_NE(s.errori.find(ip + ": " + messaggio + "\n"), std::string::npos) << s.errori;
  EXPECT_EQ(s.file(), registrato);
  ASSERT_EQ(s.avvia({"scansiona", "--rete", ip + "/32"}), 0) << s.errori;
  EXPECT_EQ(s.stampante().value("errori", std::vector<std::string>{}),
            std::vector<std::string>{messaggio});
  EXPECT_EQ(s.file(), registrato);

  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  st = s.stampante();
  EXPECT_EQ(st.value("errori", std::vector<std::string>{}), std::vector<std::string>{messaggio});
  EXPECT_EQ(st.value("certificato", ""), secondo);
  const auto registro = prova::vociDelRegistro(s.t.percorso());
  EXPECT_EQ(std::count(registro.begin(), registro.end(), ip + ": " + messaggio), 1);
  EXPECT_EQ(s.letti().voci.begin()->second.Certificato, secondo);

  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  EXPECT_FALSE(s.stampante().contains("errori")) << s.stampante().dump();
}

}  // namespace certificati_reale_posix_test
}  // namespace lettore
