// Trust on first use in the modes: esegui records, reports a change once in the reading and the
// log, and replaces an unreadable file; scansiona and leggi report from the same file but never
// write it. The scan is a fake that returns hand-made readings of printers read over TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lettore/comandi/comandi.h"
#include "lettore/lettura/certificati.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/registro_prova.h"

namespace lettore {
namespace certificati_modo_test {

namespace fs = std::filesystem;

const std::string kPrimo = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kSecondo = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
const std::string kCambio =
    "certificato TLS cambiato dal 2026-12-19 (prima 0123456789abcdef\u2026, ora "
    "fedcba9876543210\u2026)";

struct Sito {
  prova::CartellaTemporanea t;
  std::string config = t / "lettore.json";
  std::string json = t / "lettura.json";
  std::vector<Stampante> trovate;
  std::string errori;

  Sito() {
    std::ofstream(percorsoDa(config), std::ios::binary)
        << R"({"id":"0123456789abcdef01234567","indirizzi":["127.0.0.5"],"code_di_stampa":false})";
  }
  // One run of `argomenti` whose scan finds `trovate`; the clock stands at 2026-12-19 12:00 UTC.
  int avvia(std::vector<std::string> argomenti) {
    std::ostringstream u, e;
    Contesto c{u, e};
    c.servizi.retiLocali = [] { return std::vector<std::string>{}; };
    c.servizi.nomeHost = [] { return std::string("pc-prova"); };
    c.servizi.adesso = [] { return Tempo(std::chrono::seconds(1797681600)); };
    c.servizi.codeDiStampa = nullptr;
    c.servizi.scansiona = [this](const std::vector<std::string>&, bool, const Configurazione&) {
      return trovate;
    };
    argomenti.insert(argomenti.end(), {"--config", config, "--json", json});
    const int codice = lettore::avvia(argomenti, c);
    errori = e.str();
    return codice;
  }
  void trova(const std::string& certificato) {
    Stampante s;
    s.IP = "127.0.0.5";
    s.Protocollo = "ipps";
    s.Certificato = certificato;
    s.UuidIpp = "urn:uuid:prova";
    s.Contatori.Totale = 4321;
    s.Contatori.Fonte = "printer-mib";
    Stampante snmp;
    snmp.IP = "127.0.0.6";
    trovate = {s, snmp};
  }
  std::string file() const {
    auto testo = leggiFile(percorsoCertificati(testoDa(t.percorso())));
    return testo ? *testo : "<assente>";
  }
  void scriviFile(const std::string& testo) const {
    std::ofstream(percorsoDa(percorsoCertificati(testoDa(t.percorso()))), std::ios::binary)
        << testo;
  }
  // The "errori" of the --json reading's printer at 127.0.0.5, and that it kept its counter.
  std::vector<std::string> erroriLetti() const {
    auto testo = leggiFile(json);
    EXPECT_TRUE(testo);
    const auto lettura = nlohmann::json::parse(testo ? *testo : "", nullptr, false);
    EXPECT_TRUE(lettura.is_object());
    if (!lettura.is_object()) return {"<illeggibile>"};
    const auto& st = lettura["stampanti"][0];
    EXPECT_EQ(st["protocollo"], "ipps");
    EXPECT_EQ(st["contatori"]["totale"], 4321);
    return st.value("errori", std::vector<std::string>{});
  }
  std::vector<std::string> registro() const { return prova::vociDelRegistro(t.percorso()); }
};

std::ptrdiff_t volte(const std::vector<std::string>& registro, const std::string& riga) {
  return std::count(registro.begin(), registro.end(), riga);
}

TEST(CertificatiNeiModi, EseguiRegistraERiferisceIlCambioUnaVolta) {
  Sito s;
  s.trova(kPrimo);
  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  EXPECT_TRUE(s.erroriLetti().empty());
  const std::string registrato = s.file();
  const CertificatiLetti letti = caricaCertificati(testoDa(s.t.percorso()));
  ASSERT_FALSE(letti.nonLeggibile);
  ASSERT_EQ(letti.voci.size(), 1u);
  EXPECT_EQ(letti.voci.at("urn:uuid:prova").Certificato, kPrimo);

  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  EXPECT_TRUE(s.erroriLetti().empty());
  EXPECT_EQ(s.file(), registrato);

  s.trova(kSecondo);
  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  EXPECT_EQ(s.erroriLetti(), std::vector<std::string>{kCambio});
  EXPECT_NE(s.file().find(kSecondo), std::string::npos) << s.file();
  // The scheduled run keeps its notes to the log.
  EXPECT_EQ(s.errori, "Lettura salvata in " + s.json + "\n");
  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  EXPECT_TRUE(s.erroriLetti().empty());

  std::size_t righe = 0;
  for (const std::string& riga : s.registro()) righe += riga.find("certificat") != riga.npos;
  EXPECT_EQ(righe, 1u);
  EXPECT_EQ(volte(s.registro(), "127.0.0.5: " + kCambio), 1);
}

TEST(CertificatiNeiModi, ScansionaELeggiRiferisconoSenzaScrivere) {
  Sito s;
  s.trova(kSecondo);
  // Nothing recorded yet: nothing to report, and still nothing written.
  for (const std::vector<std::string>& modo :
       {std::vector<std::string>{"scansiona", "--rete", "127.0.0.4/30"},
        std::vector<std::string>{"leggi", "127.0.0.5"}}) {
    SCOPED_TRACE(modo.front());
    ASSERT_EQ(s.avvia(modo), 0) << s.errori;
    EXPECT_TRUE(s.erroriLetti().empty());
    EXPECT_EQ(s.file(), "<assente>");
  }

  s.trova(kPrimo);
  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  const std::string registrato = s.file();
  s.trova(kSecondo);
  for (const std::vector<std::string>& modo :
       {std::vector<std::string>{"scansiona", "--rete", "127.0.0.4/30"},
        std::vector<std::string>{"leggi", "127.0.0.5"},
        std::vector<std::string>{"scansiona", "--rete", "127.0.0.4/30"}}) {
    SCOPED_TRACE(modo.front());
    ASSERT_EQ(s.avvia(modo), 0) << s.errori;
    // Every interactive run tells, since none records the new certificate.
    EXPECT_EQ(s.erroriLetti(), std::vector<std::string>{kCambio});
    EXPECT_NE(s.errori.find("\n127.0.0.5: " + kCambio + "\n"), std::string::npos) << s.errori;
    EXPECT_EQ(s.file(), registrato);
  }
  for (const std::string& riga : s.registro()) EXPECT_EQ(riga.find("certificat"), riga.npos);

  // The scheduled run still has the change to report.
  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  EXPECT_EQ(s.erroriLetti(), std::vector<std::string>{kCambio});
}

TEST(CertificatiNeiModi, FileNonLeggibileDettoUnaVoltaESostituito) {
  Sito s;
  s.trova(kPrimo);
  const std::string percorso = percorsoCertificati(testoDa(s.t.percorso()));
  s.scriviFile("{\"urn:uuid:prova\":");

  ASSERT_EQ(s.avvia({"leggi", "127.0.0.5"}), 0) << s.errori;
  EXPECT_NE(s.errori.find("Avviso: certificati non leggibili: " + percorso +
                          ": non è un oggetto JSON\n"),
            std::string::npos)
      << s.errori;
  EXPECT_TRUE(s.erroriLetti().empty());
  EXPECT_EQ(s.file(), "{\"urn:uuid:prova\":");

  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  // The scheduled run keeps its notes to the log.
  EXPECT_EQ(s.errori, "Lettura salvata in " + s.json + "\n");
  EXPECT_TRUE(s.erroriLetti().empty());
  EXPECT_NE(s.file().find(kPrimo), std::string::npos) << s.file();
  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  const std::string riga = "certificati non leggibili: " + percorso + ": non è un oggetto JSON";
  EXPECT_EQ(volte(s.registro(), riga), 1);

  // A reading without printers read over TLS does not even look at the file.
  s.scriviFile("[]");
  s.trovate.erase(s.trovate.begin());
  ASSERT_EQ(s.avvia({"esegui"}), 0) << s.errori;
  ASSERT_EQ(s.avvia({"scansiona", "--rete", "127.0.0.4/30"}), 0) << s.errori;
  EXPECT_EQ(s.errori.find("certificati"), std::string::npos) << s.errori;
  EXPECT_EQ(s.file(), "[]");
  EXPECT_EQ(volte(s.registro(), riga), 1);
}

}  // namespace certificati_modo_test
}  // namespace lettore
