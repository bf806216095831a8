// The scheduled run on real recordings served by snmpsimd at random loopback addresses, with the
// in-process test receiver: what the receiver sends after one run decides which printers the
// next run reads, and a remote counter profile gives the HP LaserJet 500 color M551 its
// black-and-white and colour impressions, unless the site has a profile of its own for it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lettore/comandi/comandi.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"
#include "lettore/prova/snmpsim_posix.h"

namespace lettore {
namespace remota_reale_posix_test {

const std::string kChiave = "qr_" + std::string(40, 'K');
// Name of a recording without its .snmprec ending, and also an SNMP community: snmpsimd picks the
// recording by community, so the community decides which printer answers at an address.
const std::string kHP = "hp-laserjet-500-color-m551";
const std::string kCanon = "canon-lbp6670";
// The two counters differ only in the last number but one, 6 and 7. The final step of the test
// swaps them to tell whose profile was used.
const std::string kBN = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0";
const std::string kColore = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0";

// The integer of `oid` in a recording ("<oid>|<type>|<value>" lines).
std::int64_t valoreDi(const std::string& file, const std::string& oid) {
  std::ifstream in(file);
  for (std::string r; std::getline(in, r);) {
    if (!r.starts_with(oid + "|")) continue;
    const std::string v = r.substr(r.rfind('|') + 1);
    std::int64_t n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n);
    return n;
  }
  ADD_FAILURE() << oid << " non è in " << file;
  return 0;
}

// Gives 127.20-219.1-250.1-250: within loopback, never ending in 0 or 255, and unlikely to be
// shared by two test runs at once.
std::string indirizzoCasuale() {
  std::random_device r;
  return fmt::format("127.{}.{}.{}", 20 + r() % 200, 1 + r() % 250, 1 + r() % 250);
}

// A missing recordings folder or an agent that does not start skips the test; a receiver that does
// not start fails it.
class RemotaReale : public ::testing::Test {
 protected:
  void SetUp() override {
    cartella_ = prova::cartellaStampanti();
    if (cartella_.empty()) GTEST_SKIP() << "registrazioni delle stampanti assenti";
    ip1_ = indirizzoCasuale();
    // The runs are told apart by address, so the two must differ.
    do ip2_ = indirizzoCasuale();
    while (ip2_ == ip1_);
    std::string motivo;
    // One agent serves both addresses on one port, so the port in lettore.json stays right when
    // the receiver moves the run to ip2_.
    agente_ = prova::AgenteSnmpsim::avvia(cartella_, {ip1_, ip2_}, &motivo);
    if (!agente_) GTEST_SKIP() << motivo;
    r_ = prova::Ricevitore::avvia();
    ASSERT_TRUE(r_);
    r_->risposta("/v1/letture", {.stato = 201});
  }

  // profili is raw text placed after the invio object: empty, or starting with its own comma. The
  // file names only ip1_ and the Canon community, so reading ip2_ takes the receiver's settings.
  void scriviConfigurazione(const std::string& profili) {
    std::ofstream(config_) << R"({"id":"0123456789abcdef01234567","indirizzi":[")" << ip1_
                           << R"("],"community":[")" << kCanon << R"("],"porta":)"
                           << agente_->porta() << R"(,"attesa_ms":5000,"invio":{"indirizzo":")"
                           << r_->indirizzo() << R"(","chiave":")" << kChiave << R"("})" << profili
                           << "}";
  }

  // One scheduled run; its reading's printers by address.
  std::map<std::string, nlohmann::json> esegui() {
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    c.servizi.retiLocali = [] { return std::vector<std::string>{}; };
    c.servizi.codeDiStampa = nullptr;
    const std::string json = t_ / "lettura.json";
    EXPECT_EQ(avvia({"esegui", "--config", config_, "--json", json}, c), 0) << errori.str();
    std::map<std::string, nlohmann::json> stampanti;
    // Parsing without exceptions gives a discarded value on bad text, which is no object, so the
    // map stays empty and the caller's checks fail.
    auto j = nlohmann::json::parse(*leggiFile(json), nullptr, false);
    if (j.is_object() && j["stampanti"].is_array())
      for (const auto& s : j["stampanti"]) stampanti[s["ip"].get<std::string>()] = s;
    return stampanti;
  }

  std::string cartella_, ip1_, ip2_;
  std::unique_ptr<prova::AgenteSnmpsim> agente_;
  std::unique_ptr<prova::Ricevitore> r_;
  prova::CartellaTemporanea t_;
  std::string config_ = t_ / "lettore.json";
};

TEST_F(RemotaReale, LaCorsaSeguenteLeggeQuelloCheIlRicevitoreImposta) {
  const std::string registrazione = cartella_ + "/" + kHP + ".snmprec";
  if (!std::filesystem::exists(registrazione)) GTEST_SKIP() << kHP << ".snmprec assente";
  const std::int64_t bn = valoreDi(registrazione, kBN);
  const std::int64_t colore = valoreDi(registrazione, kColore);
  // A /32 network is the single address ip2_. The empty "indirizzi" is a value too: it replaces
  // the file's ip1_, so the next run finds one printer and not two.
  r_->risposta("/v1/configurazione",
               {.stato = 200,
                .corpo = R"({"reti":[")" + ip2_ + R"(/32"],"indirizzi":[],"community":[")" + kHP +
                         R"("],"profili":[{"modello":"HP LaserJet 500 color M551","bn":[")" + kBN +
                         R"("],"colore":[")" + kColore + R"("]}]})",
                .intestazioni = {{"ETag", "\"1\""}}});
  scriviConfigurazione("");

  auto prima = esegui();
  ASSERT_EQ(prima.size(), 1u);
  ASSERT_TRUE(prima.contains(ip1_));
  EXPECT_EQ(prima[ip1_]["marca"], "Canon") << prima[ip1_].dump();

  auto seconda = esegui();
  ASSERT_EQ(seconda.size(), 1u);
  ASSERT_TRUE(seconda.contains(ip2_)) << seconda.begin()->first;
  const nlohmann::json& contatori = seconda[ip2_]["contatori"];
  EXPECT_EQ(seconda[ip2_]["modello"], "HP LaserJet 500 color M551");
  EXPECT_EQ(contatori["bn"], bn) << contatori.dump();
  EXPECT_EQ(contatori["colore"], colore);
  EXPECT_EQ(contatori["fonte_bn_colore"], "profilo");

  // The site's own profile of the model, found at this very printer, wins over the receiver's.
  scriviConfigurazione(R"(,"profili":[{"modello":"HP LaserJet 500 color M551","bn":[")" + kColore +
                       R"("],"colore":[")" + kBN + R"("]}])");
  // lettore.json still names ip1_, yet the printer is read at ip2_: the stored network and
  // community stay in force while the profile gives way.
  auto terza = esegui();
  ASSERT_TRUE(terza.contains(ip2_));
  EXPECT_EQ(terza[ip2_]["contatori"]["bn"], colore);
  EXPECT_EQ(terza[ip2_]["contatori"]["colore"], bn);
  EXPECT_EQ(terza[ip2_]["contatori"]["fonte_bn_colore"], "profilo");
}

}  // namespace remota_reale_posix_test
}  // namespace lettore
