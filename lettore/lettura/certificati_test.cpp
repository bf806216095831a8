// Trust on first use on hand-made readings: what a run of readings does to certificati.json and to
// the printers' errors, which key names a printer, and the files that are refused.
#include "lettore/lettura/certificati.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace certificati_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPrimo = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kSecondo = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
// 2026-12-19 12:00:00 UTC, the same date wherever the machine's clock is set but at the date
// line; later runs an hour apart.
const Tempo kOre12{std::chrono::seconds(1797681600)};

Stampante tls(std::string ip, std::string certificato, std::string uuid = "",
              std::string matricola = "") {
  Stampante s;
  s.IP = std::move(ip);
  s.Protocollo = "ipps";
  s.Certificato = std::move(certificato);
  s.UuidIpp = std::move(uuid);
  s.Matricola = std::move(matricola);
  s.Contatori.Totale = 12345;
  return s;
}

void scriviTesto(const std::string& percorso, const std::string& testo) {
  std::ofstream(percorsoDa(percorso), std::ios::binary) << testo;
}

// One scheduled run's worth of the module: load, compare, write when changed.
struct Sito {
  prova::CartellaTemporanea t;
  std::string cartella() const { return testoDa(t.percorso()); }
  std::string file() const {
    auto testo = leggiFile(percorsoCertificati(cartella()));
    return testo ? *testo : "<assente>";
  }
  ControlloCertificati corsa(std::vector<Stampante>& stampanti, Tempo adesso) {
    CertificatiLetti letti = caricaCertificati(cartella());
    EXPECT_FALSE(letti.nonLeggibile) << *letti.nonLeggibile;
    ControlloCertificati c = controllaCertificati(stampanti, letti.voci, adesso);
    if (c.modificati) {
      EXPECT_TRUE(salvaCertificati(cartella(), letti.voci));
    }
    return c;
  }
};

TEST(Certificati, PrimaVistaStessoCertificatoECambioUnaVolta) {
  Sito s;
  const std::string uuid = "urn:uuid:4a1b7c2e-0000-4000-8000-0123456789ab";
  Stampante semplice;
  semplice.IP = "127.0.0.7";
  semplice.Protocollo = "ipp";
  semplice.UuidIpp = "urn:uuid:semplice";
  Stampante snmp;
  snmp.IP = "127.0.0.8";
  snmp.Matricola = "SNMP1";
  // "ipps" without a usable fingerprint: nothing to record.
  Stampante senzaImpronta = tls("127.0.0.9", "0123ABCD", "urn:uuid:senza");

  std::vector<Stampante> prima = {tls("127.0.0.5", kPrimo, uuid), semplice, snmp, senzaImpronta};
  const ControlloCertificati c1 = s.corsa(prima, kOre12 + 123456789ns);
  EXPECT_TRUE(c1.modificati);
  EXPECT_TRUE(c1.cambi.empty());
  for (const Stampante& st : prima) EXPECT_TRUE(st.Errori.empty()) << st.IP;
  const std::string dopoPrima = "{\n  \"" + uuid + "\": {\n    \"certificato\": \"" + kPrimo +
                                "\",\n    \"visto_dal\": \"2026-12-19T12:00:00Z\",\n"
                                "    \"ip\": \"127.0.0.5\"\n  }\n}\n";
  EXPECT_EQ(s.file(), dopoPrima);

  // The same certificate an hour later: no message, and the first sight stays the date.
  std::vector<Stampante> stessa = {tls("127.0.0.5", kPrimo, uuid)};
  const ControlloCertificati c2 = s.corsa(stessa, kOre12 + 1h);
  EXPECT_FALSE(c2.modificati);
  EXPECT_TRUE(c2.cambi.empty());
  EXPECT_TRUE(stessa[0].Errori.empty());
  EXPECT_EQ(s.file(), dopoPrima);

  // Another certificate, a day later and at a new address: the reading is kept and told.
  std::vector<Stampante> cambiata = {tls("127.0.0.6", kSecondo, uuid)};
  cambiata[0].Errori = {"consumabili: timeout"};
  const ControlloCertificati c3 = s.corsa(cambiata, kOre12 + 24h);
  const std::string messaggio =
      "certificato TLS cambiato dal 2026-12-19 (prima 0123456789abcdef\u2026, ora "
      "fedcba9876543210\u2026)";
  EXPECT_EQ(cambiata[0].Errori, (std::vector<std::string>{"consumabili: timeout", messaggio}));
  EXPECT_EQ(cambiata[0].Contatori.Totale, 12345);
  ASSERT_EQ(c3.cambi.size(), 1u);
  EXPECT_EQ(c3.cambi[0].IP, "127.0.0.6");
  EXPECT_EQ(c3.cambi[0].messaggio, messaggio);
  EXPECT_EQ(s.file(), "{\n  \"" + uuid + "\": {\n    \"certificato\": \"" + kSecondo +
                          "\",\n    \"visto_dal\": \"2026-12-20T12:00:00Z\",\n"
                          "    \"ip\": \"127.0.0.6\"\n  }\n}\n");

  // Once per change: the next reading with the new certificate is quiet again.
  std::vector<Stampante> ancora = {tls("127.0.0.6", kSecondo, uuid)};
  const ControlloCertificati c4 = s.corsa(ancora, kOre12 + 25h);
  EXPECT_FALSE(c4.modificati);
  EXPECT_TRUE(ancora[0].Errori.empty());

  // A printer that moved without a change only updates where it is found.
  std::vector<Stampante> spostata = {tls("127.0.0.4", kSecondo, uuid)};
  EXPECT_TRUE(s.corsa(spostata, kOre12 + 26h).modificati);
  EXPECT_TRUE(spostata[0].Errori.empty());
  const CertificatiLetti letti = caricaCertificati(s.cartella());
  ASSERT_EQ(letti.voci.count(uuid), 1u);
  EXPECT_EQ(letti.voci.at(uuid).IP, "127.0.0.4");
  EXPECT_EQ(letti.voci.at(uuid).VistoDal, kOre12 + 24h);
}

TEST(Certificati, ChiaveDellaStampante) {
  struct Caso {
    const char* nome;
    std::string uuid;
    std::string matricola;
    std::string chiave;
  };
  const std::string lunga(256, 'u');
  const Caso casi[] = {
      {"uuid", "urn:uuid:1234", "M1", "urn:uuid:1234"},
      {"senza uuid: matricola", "", "M1", "matricola:M1"},
      {"senza uuid né matricola: indirizzo", "", "", "ip:127.0.0.5"},
      {"uuid di 256 byte", lunga, "M1", lunga},
      {"uuid di 257 byte", lunga + "u", "M1", "matricola:M1"},
      {"uuid con un a capo", "urn:uuid:12\n34", "M1", "matricola:M1"},
      {"uuid con DEL", "urn:uuid:12\x7f", "", "ip:127.0.0.5"},
      {"uuid non UTF-8", "urn:uuid:\xff\xfe", "M1", "matricola:M1"},
      {"uuid UTF-8 fuori ASCII", "urn:uuid:caff\xc3\xa8", "", "urn:uuid:caff\xc3\xa8"},
      {"matricola troppo lunga", "", std::string(257, 'm'), "ip:127.0.0.5"},
      {"matricola con tabulazione", "", "M\t1", "ip:127.0.0.5"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(chiaveCertificato(tls("127.0.0.5", kPrimo, c.uuid, c.matricola)), c.chiave);
  }
}

// Each kind of key, a hostile but usable printer-uuid among them, comes back from the file as the
// same key: the second run finds every printer known.
TEST(Certificati, OgniChiaveTornaUgualeDalFile) {
  Sito s;
  const std::string ostile = "urn:uuid:\"},\"x\":{\\u0000</script>&\u2028";
  auto lettura = [&] {
    return std::vector<Stampante>{
        tls("127.0.0.1", kPrimo, ostile),
        tls("127.0.0.2", kPrimo, "", "SERIE\"2"),
        tls("127.0.0.3", kPrimo),
        tls("127.0.0.4", kPrimo, std::string(300, 'u'), std::string(300, 'm')),
        tls("127.0.0.5", kPrimo, "urn:uuid:\x01", "M\xc3"),
    };
  };
  std::vector<Stampante> prima = lettura();
  ASSERT_TRUE(s.corsa(prima, kOre12).modificati);
  const CertificatiLetti letti = caricaCertificati(s.cartella());
  ASSERT_FALSE(letti.nonLeggibile) << *letti.nonLeggibile;
  std::vector<std::string> chiavi;
  for (const auto& [chiave, voce] : letti.voci) chiavi.push_back(chiave);
  EXPECT_EQ(chiavi, (std::vector<std::string>{"ip:127.0.0.3", "ip:127.0.0.4", "ip:127.0.0.5",
                                              "matricola:SERIE\"2", ostile}));
  EXPECT_NE(s.file().find(R"(\"},\"x\":{\\u0000\u003c/script\u003e\u0026\u2028)"),
            std::string::npos)
      << s.file();

  std::vector<Stampante> dopo = lettura();
  for (Stampante& st : dopo) st.Certificato = kSecondo;
  const ControlloCertificati c = s.corsa(dopo, kOre12 + 1h);
  EXPECT_EQ(c.cambi.size(), 5u);
  for (const Stampante& st : dopo) EXPECT_EQ(st.Errori.size(), 1u) << st.IP;
}

TEST(Certificati, FileNonLeggibili) {
  struct Caso {
    const char* nome;
    std::string testo;
    std::string motivo;
  };
  const std::string voce = R"({"certificato":")" + kPrimo +
                           R"(","visto_dal":"2026-12-19T12:00:00Z","ip":"127.0.0.5"})";
  const std::string profondo = std::string(100000, '[') + std::string(100000, ']');
  const Caso casi[] = {
      {"JSON rotto", "{\"a\":", "non è un oggetto JSON"},
      {"vuoto", "", "non è un oggetto JSON"},
      {"una lista", "[" + voce + "]", "non è un oggetto JSON"},
      {"annidato in profondità", profondo, "non è un oggetto JSON"},
      {"non UTF-8", "{\"urn:\xff\":" + voce + "}", "non è un oggetto JSON"},
      {"voce non oggetto", R"({"urn:uuid:1":"abc"})", "voce \"urn:uuid:1\": non è un oggetto"},
      {"voce annidata", "{\"a\":{\"b\":" + profondo + "}}",
       "voce \"a\": il campo \"certificato\" deve essere di 64 cifre esadecimali minuscole"},
      {"impronta maiuscola", R"({"k":{"certificato":")" + std::string(64, 'A') + R"("}})",
       "voce \"k\": il campo \"certificato\" deve essere di 64 cifre esadecimali minuscole"},
      {"impronta di 63 cifre", R"({"k":{"certificato":")" + kPrimo.substr(1) + R"("}})",
       "voce \"k\": il campo \"certificato\" deve essere di 64 cifre esadecimali minuscole"},
      {"impronta numero", R"({"k":{"certificato":1}})",
       "voce \"k\": il campo \"certificato\" deve essere di 64 cifre esadecimali minuscole"},
      {"ora locale", R"({"k":{"certificato":")" + kPrimo +
                         R"(","visto_dal":"2026-12-19T12:00:00+01:00","ip":"x"}})",
       "voce \"k\": il campo \"visto_dal\" deve essere un'ora RFC 3339"},
      {"senza ip", R"({"k":{"certificato":")" + kPrimo + R"(","visto_dal":"2026-12-19T12:00:00Z"}})",
       "voce \"k\": il campo \"ip\" deve essere un testo"},
      {"una buona e una cattiva", R"({"a":)" + voce + R"(,"b\nc":{}})",
       "voce \"b\\nc\": il campo \"certificato\" deve essere di 64 cifre esadecimali minuscole"},
      {"oltre 1 MiB", "{\"k\":" + voce + std::string(kMassimoCertificati, ' ') + "}",
       "oltre 1 MiB"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    Sito s;
    scriviTesto(percorsoCertificati(s.cartella()), c.testo);
    const CertificatiLetti letti = caricaCertificati(s.cartella());
    EXPECT_EQ(letti.nonLeggibile.value_or("<leggibile>"), c.motivo);
    EXPECT_TRUE(letti.voci.empty());
  }

  Sito cartella;
  fs::create_directory(percorsoDa(percorsoCertificati(cartella.cartella())));
  EXPECT_EQ(caricaCertificati(cartella.cartella()).nonLeggibile.value_or(""), "non è un file");

  // Exactly at the bound, and with members of its own: read.
  Sito limite;
  std::string alLimite = "{\"k\":" + voce.substr(0, voce.size() - 1) + ",\"nota\":[1]}";
  alLimite += std::string(kMassimoCertificati - alLimite.size() - 1, ' ') + "}";
  ASSERT_EQ(alLimite.size(), kMassimoCertificati);
  scriviTesto(percorsoCertificati(limite.cartella()), alLimite);
  const CertificatiLetti letti = caricaCertificati(limite.cartella());
  EXPECT_FALSE(letti.nonLeggibile) << *letti.nonLeggibile;
  ASSERT_EQ(letti.voci.size(), 1u);
  EXPECT_EQ(letti.voci.at("k").Certificato, kPrimo);
  EXPECT_EQ(letti.voci.at("k").VistoDal, kOre12);
  EXPECT_EQ(letti.voci.at("k").IP, "127.0.0.5");

  // Absent: empty, and no reason.
  Sito vuoto;
  const CertificatiLetti assente = caricaCertificati(vuoto.cartella());
  EXPECT_FALSE(assente.nonLeggibile);
  EXPECT_TRUE(assente.voci.empty());
}

}  // namespace certificati_test
}  // namespace lettore
