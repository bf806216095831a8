// The receiver through a proxy with libcurl: the test receiver stands in as the CONNECT proxy (a
// real HTTP peer that records the CONNECT and its Proxy-Authorization) for a receiver whose name
// resolves nowhere, so that only the proxy can ever see it. Every source of the proxy, "diretto",
// Basic authentication accepted and refused, and the password kept out of every text.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lettore/base/base64.h"
#include "lettore/comandi/comandi.h"
#include "lettore/invio/client.h"
#include "lettore/invio/coda.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace proxy_posix_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kChiave = "qr_" + std::string(40, 'K');
const std::string kRemoto = "https://ricevitore.invalid";
// A receiver reached directly without any name lookup and without leaving the machine (0.0.0.0
// is this host; nothing listens on port 9): the "diretto" cases end here, never at the proxy.
const std::string kDiretto = "https://0.0.0.0:9";

std::string leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

RegolazioniInvio regolazioni(const std::string& opzione, const std::string& configurazione,
                             const std::string& ambiente = "") {
  RegolazioniInvio r;
  r.http.connessione = 3s;
  r.http.handshake = 3s;
  r.http.intestazioni = 3s;
  r.http.totale = 5s;
  r.http.ambiente = [ambiente](const char* nome) {
    return std::string(nome) == "HTTPS_PROXY" ? ambiente : std::string();
  };
  r.http.macchina = [] { return std::nullopt; };
  r.http.impostaProxy(opzione, configurazione);
  return r;
}

// "http://[utente:password@]127.0.0.1:P".
std::string indirizzoProxy(const prova::Ricevitore& proxy, const std::string& utenza = "") {
  return "http://" + utenza + (utenza.empty() ? "" : "@") + "127.0.0.1:" +
         std::to_string(proxy.porta());
}

TEST(ProxyCurl, OgniFonteEDiretto) {
  struct Caso {
    const char* nome;
    bool opzione, configurazione, ambiente, diretto;
  } casi[] = {
      {"opzione", true, false, false, false},
      {"configurazione", false, true, false, false},
      {"ambiente", false, false, true, false},
      {"diretto in configurazione scavalca l'ambiente", false, false, true, true},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto proxy = prova::Ricevitore::avvia();
    ASSERT_TRUE(proxy);
    const std::string p = indirizzoProxy(*proxy);
    auto reg = regolazioni(c.opzione ? p : "",
                           c.diretto ? "diretto" : (c.configurazione ? p : ""),
                           c.ambiente ? p : "");
    auto client = nuovoClientInvio(c.diretto ? kDiretto : kRemoto, kChiave, std::move(reg));
    ASSERT_TRUE(client) << client.error().messaggio();
    auto v = client->verifica();
    ASSERT_FALSE(v);
    const auto richieste = proxy->richieste();
    if (c.diretto) {
      EXPECT_TRUE(richieste.empty());
      EXPECT_EQ(v.error().messaggio().rfind("ricevitore non raggiungibile: ", 0), 0u);
      EXPECT_EQ(v.error().messaggio().find("proxy"), std::string::npos) << v.error().messaggio();
    } else {
      ASSERT_EQ(richieste.size(), 1u) << v.error().messaggio();
      EXPECT_EQ(richieste[0].metodo, "CONNECT");
      EXPECT_EQ(richieste[0].percorso, "ricevitore.invalid:443");
      EXPECT_EQ(v.error().messaggio(),
                "ricevitore non raggiungibile: il proxy ha rifiutato la connessione (502)");
    }
  }
}

TEST(ProxyCurl, AutenticazioneBasic) {
  const std::string rifiutate =
      "ricevitore non raggiungibile: il proxy ha rifiutato utente e password (407): controllare "
      "invio.proxy o --proxy";
  struct Caso {
    const char* nome;
    std::string utenza;  // as written in the proxy address
    bool chiudiDopo407;
    std::string errore;  // empty: the proxy let the tunnel through
  } casi[] = {
      {"accettate, decodificate", "ma%40rio:s3%3Agr%2Feto", false, ""},
      {"rifiutate, connessione tenuta", "ma%40rio:sbagliata", false, rifiutate},
      {"rifiutate, connessione chiusa", "ma%40rio:sbagliata", true, rifiutate},
      {"mancanti", "", false,
       "ricevitore non raggiungibile: il proxy chiede utente e password (407): indicarli come "
       "http://utente:password@host:porta in invio.proxy o --proxy"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto proxy = prova::Ricevitore::avvia();
    ASSERT_TRUE(proxy);
    proxy->credenzialiProxy("ma@rio", "s3:gr/eto", c.chiudiDopo407);
    // Past the proxy there is no receiver: the tunnel closes at once.
    proxy->risposta("ricevitore.invalid:443", {.stato = 200});
    auto client =
        nuovoClientInvio(kRemoto, kChiave, regolazioni("", indirizzoProxy(*proxy, c.utenza)));
    ASSERT_TRUE(client) << client.error().messaggio();
    auto v = client->verifica();
    ASSERT_FALSE(v);
    const std::string messaggio = v.error().messaggio();
    if (c.errore.empty()) {
      EXPECT_EQ(messaggio.find("proxy"), std::string::npos) << messaggio;
      const auto richieste = proxy->richieste();
      ASSERT_EQ(richieste.size(), 1u);
      EXPECT_EQ(richieste[0].intestazione("Proxy-Authorization"),
                "Basic " + codificaBase64("ma@rio:s3:gr/eto"));
    } else {
      EXPECT_EQ(messaggio, c.errore);
    }
    EXPECT_EQ(messaggio.find("sbagliata"), std::string::npos);
  }
}

// The dispatcher in this process: a configuration with a remote receiver and two queued readings.
struct Sito {
  prova::CartellaTemporanea t;
  std::string config = t / "lettore.json";
  std::unique_ptr<prova::Ricevitore> proxy = prova::Ricevitore::avvia();

  explicit Sito(const std::string& proxyConfigurato = "", const std::string& ricevitore = kRemoto) {
    std::ofstream(config) << R"({"id":"0123456789abcdef01234567","invio":{"indirizzo":")"
                          << ricevitore << R"(","chiave":")" << kChiave << R"(")"
                          << (proxyConfigurato.empty()
                                  ? std::string()
                                  : R"(,"proxy":")" + proxyConfigurato + "\"")
                          << "}}";
    for (int i = 0; i < 2; ++i) {
      Lettura l;
      l.Formato = 1;
      l.IDLettura = "id" + std::to_string(i);
      l.Inizio = Tempo(std::chrono::seconds(1741072530 + i));
      l.Fine = l.Inizio;
      EXPECT_TRUE(accoda(testoDa(t.percorso()), l));
    }
  }
  struct Fine {
    int codice;
    std::string uscita, errori;
  };
  Fine avvia(const std::vector<std::string>& argomenti) {
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    int codice = lettore::avvia(argomenti, c);
    return {codice, uscita.str(), errori.str()};
  }
  std::string registro() const { return leggi(t.percorso() / "lettore.log"); }
};

// The environment's proxy for the length of a test.
class VariabileProxy {
 public:
  explicit VariabileProxy(const std::string& valore) { setenv("HTTPS_PROXY", valore.c_str(), 1); }
  ~VariabileProxy() { unsetenv("HTTPS_PROXY"); }
  VariabileProxy(const VariabileProxy&) = delete;
  VariabileProxy& operator=(const VariabileProxy&) = delete;
};

TEST(ProxyCurl, LaPasswordNonCompareMai) {
  Sito s;
  ASSERT_TRUE(s.proxy);
  s.proxy->credenzialiProxy("mario", "giusta", false);
  const std::string configurazione = leggi(s.config);
  const std::string sbagliato = indirizzoProxy(*s.proxy, "mario:sbagliata");
  const std::string mostrato = indirizzoProxy(*s.proxy, "mario:***");
  const std::string rifiutate =
      "ricevitore non raggiungibile: il proxy ha rifiutato utente e password (407): controllare "
      "invio.proxy o --proxy";

  auto invia = s.avvia({"invia", "--config", s.config, "--proxy", sbagliato});
  EXPECT_EQ(invia.codice, 1);
  EXPECT_EQ(invia.uscita, "");
  EXPECT_EQ(invia.errori, "Errore: " + rifiutate + "\n");
  EXPECT_NE(s.registro().find("2 restano in coda: " + rifiutate), std::string::npos)
      << s.registro();
  EXPECT_EQ(leggi(s.config), configurazione) << "--proxy of invia is never written";

  auto stato = s.avvia({"stato", "--config", s.config, "--proxy", sbagliato});
  EXPECT_EQ(stato.codice, 0);
  EXPECT_NE(stato.uscita.find("Invio:          " + kRemoto + " (chiave qr_KKKKKK…)\n"
                              "Proxy:          " + mostrato + " (opzione)\n"
                              "Collegamento:   " + rifiutate + "\n"),
            std::string::npos)
      << stato.uscita;

  {
    VariabileProxy ambiente(sbagliato);
    auto daAmbiente = s.avvia({"stato", "--config", s.config});
    EXPECT_NE(daAmbiente.uscita.find("Proxy:          " + mostrato + " (ambiente)\n"),
              std::string::npos)
        << daAmbiente.uscita;
    const std::size_t prima = s.proxy->richieste().size();
    Sito vicino("", kDiretto);
    auto diretto = vicino.avvia({"stato", "--config", vicino.config, "--proxy", "diretto"});
    EXPECT_NE(diretto.uscita.find("Proxy:          diretto (opzione)\n"
                                  "Collegamento:   ricevitore non raggiungibile: "),
              std::string::npos)
        << diretto.uscita;
    EXPECT_EQ(s.proxy->richieste().size(), prima);
    for (const auto* e : {&daAmbiente, &diretto})
      EXPECT_EQ((e->uscita + e->errori).find("sbagliata"), std::string::npos);
  }

  for (const auto* e : {&invia, &stato}) {
    EXPECT_EQ((e->uscita + e->errori).find("sbagliata"), std::string::npos);
    EXPECT_EQ((e->uscita + e->errori).find("giusta"), std::string::npos);
  }
  EXPECT_EQ(s.registro().find("sbagliata"), std::string::npos);
  // The proxy did see the password: it went where it belongs.
  ASSERT_FALSE(s.proxy->richieste().empty());
  EXPECT_EQ(s.proxy->richieste()[0].intestazione("Proxy-Authorization"),
            "Basic " + codificaBase64("mario:sbagliata"));
}

TEST(ProxyCurl, DallaConfigurazione) {
  auto proxy = prova::Ricevitore::avvia();
  ASSERT_TRUE(proxy);
  proxy->credenzialiProxy("mario", "giusta", false);
  proxy->risposta("ricevitore.invalid:443", {.stato = 200});
  const std::string giusto = indirizzoProxy(*proxy, "mario:giusta");
  Sito s(giusto);
  auto invia = s.avvia({"invia", "--config", s.config});
  EXPECT_EQ(invia.codice, 1);
  // Past the proxy there is no receiver; the error is the tunnel's, not the proxy's.
  EXPECT_EQ(invia.errori.find("proxy"), std::string::npos) << invia.errori;
  ASSERT_EQ(proxy->richieste().size(), 1u);
  EXPECT_EQ(proxy->richieste()[0].percorso, "ricevitore.invalid:443");
  EXPECT_EQ(proxy->richieste()[0].intestazione("Proxy-Authorization"),
            "Basic " + codificaBase64("mario:giusta"));
  auto stato = s.avvia({"stato", "--config", s.config});
  EXPECT_NE(stato.uscita.find("Proxy:          " + indirizzoProxy(*proxy, "mario:***") +
                              " (configurazione)\n"),
            std::string::npos)
      << stato.uscita;
  EXPECT_EQ((invia.errori + stato.uscita + s.registro()).find("giusta"), std::string::npos);
}

TEST(ProxyCurl, ValoreNonValidoNominaLaChiaveOLOpzione) {
  Sito s("proxy.example:3128");
  auto invia = s.avvia({"invia", "--config", s.config});
  EXPECT_EQ(invia.codice, 1);
  EXPECT_EQ(invia.errori.rfind("Errore: invio.proxy non valido: manca http://", 0), 0u)
      << invia.errori;
  auto opzione = s.avvia({"invia", "--config", s.config, "--proxy", "http://u:p@x"});
  EXPECT_EQ(opzione.errori.rfind("Errore: --proxy non valido: manca la porta", 0), 0u)
      << opzione.errori;
  auto stato = s.avvia({"stato", "--config", s.config});
  EXPECT_EQ(stato.codice, 0);
  EXPECT_NE(stato.uscita.find("Proxy:          invio.proxy non valido: manca http://"),
            std::string::npos)
      << stato.uscita;
  auto statoOpzione = s.avvia({"stato", "--config", s.config, "--proxy", "http://u:segreta@x"});
  EXPECT_EQ(statoOpzione.codice, 1);
  EXPECT_EQ(statoOpzione.uscita, "");
  EXPECT_EQ(statoOpzione.errori.rfind("Errore: --proxy non valido: manca la porta", 0), 0u)
      << statoOpzione.errori;
  EXPECT_EQ(statoOpzione.errori.find("segreta"), std::string::npos);
  EXPECT_EQ(elencoCoda(s.t / "coda").size(), 2u);
}

}  // namespace
}  // namespace lettore
