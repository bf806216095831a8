// The scan against simulated printers on several loopback addresses, all on one port as on a
// real network.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lettore/prova/snmpsim_posix.h"
#include "lettore/scoperta/reti.h"
#include "lettore/scoperta/scansione.h"

namespace lettore {
namespace scansione_reale_posix_test {

namespace fs = std::filesystem;

// snmpsimd tells its endpoints apart by a data file named
// <md5 of the community>/<transport id of the endpoint>.snmprec, the transport ids counting the
// endpoints in the order they are given (1.3.6.1.6.1.1.0 for the first). The plain
// <community>.snmprec must exist for the community to be accepted at all; left empty, it makes
// every other endpoint answer with no values, which the probe takes as no answer.
constexpr const char* kMd5Public = "4c9184f37cff01bcdc32dc486ec36961";
constexpr const char* kMd5Seconda = "2dda592c51e1b0cbbbac2814adcc7269";

class CartellaDati {
 public:
  CartellaDati() {
    std::error_code ec;
    percorso_ = fs::temp_directory_path(ec) /
                ("lettore-scansione-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(percorso_, ec);
  }
  ~CartellaDati() {
    std::error_code ec;
    fs::remove_all(percorso_, ec);
  }
  void copia(const fs::path& da, const fs::path& a) {
    std::error_code ec;
    fs::create_directories((percorso_ / a).parent_path(), ec);
    fs::copy_file(da, percorso_ / a, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << da << ": " << ec.message();
  }
  void vuoto(const fs::path& a) {
    std::ofstream(percorso_ / a).flush();
  }
  std::string percorso() const { return percorso_.string(); }

 private:
  fs::path percorso_;
};

TEST(ScansioneReale, StampantiSuPiuIndirizziLoopback) {
  if (!fs::is_directory(LETTORE_SORGENTI "/../shared")) GTEST_SKIP() << "cartella shared assente";
  const fs::path registrazioni = fs::path(LETTORE_SORGENTI) / "lettore/prova/dati/stampanti";
  CartellaDati dati;
  // 127.0.0.2 and 127.0.0.10 answer "public", 127.0.0.3 only "seconda", 127.0.0.4 is a switch;
  // 127.0.0.5 is served but holds nothing, the other addresses of the network have no agent.
  const std::vector<std::string> punti = {"127.0.0.2", "127.0.0.10", "127.0.0.3", "127.0.0.4",
                                          "127.0.0.5"};
  dati.copia(registrazioni / "laser-mono.snmprec",
             fs::path(kMd5Public) / "1.3.6.1.6.1.1.0.snmprec");
  dati.copia(registrazioni / "mfp-colore.snmprec",
             fs::path(kMd5Public) / "1.3.6.1.6.1.1.1.snmprec");
  dati.copia(registrazioni / "toshiba-colore.snmprec",
             fs::path(kMd5Seconda) / "1.3.6.1.6.1.1.2.snmprec");
  dati.copia(registrazioni / "switch.snmprec", fs::path(kMd5Public) / "1.3.6.1.6.1.1.3.snmprec");
  dati.copia(registrazioni / "switch.snmprec", fs::path(kMd5Seconda) / "1.3.6.1.6.1.1.3.snmprec");
  dati.vuoto("public.snmprec");
  dati.vuoto("seconda.snmprec");

  std::string motivo;
  auto agente = prova::AgenteSnmpsim::avvia(dati.percorso(), punti, &motivo);
  if (!agente) GTEST_SKIP() << motivo;

  auto indirizzi = espandi({"127.0.0.0/28"}, {});
  ASSERT_TRUE(indirizzi);
  Configurazione conf = predefinita();
  conf.Porta = agente->porta();
  conf.AttesaMs = 400;
  conf.DatiGrezzi = false;
  conf.Community = std::vector<std::string>{"public", "seconda"};

  std::ostringstream errori;
  auto stampanti = scansiona(*indirizzi, true, conf, errori);

  std::vector<std::string> ip;
  for (const auto& s : stampanti) ip.push_back(s.IP);
  EXPECT_EQ(ip, (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.10"}))
      << "registro di snmpsimd: " << agente->registro();
  for (const auto& s : stampanti) {
    SCOPED_TRACE(s.IP);
    EXPECT_FALSE(s.Marca.empty());
    EXPECT_FALSE(s.Modello.empty());
    EXPECT_TRUE(s.Contatori.Totale.has_value());
  }
  EXPECT_EQ(errori.str(), "\r  14/14 indirizzi controllati, 3 stampanti\n");
}

}  // namespace
}  // namespace lettore
