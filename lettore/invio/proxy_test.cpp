// Which proxy the receiver is reached through: the run's option, the configuration, the
// environment, the machine's default, in that order; "diretto" and loopback; how a proxy value is
// read and shown (never its password).
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "lettore/piattaforma/http.h"

namespace lettore {
namespace {

using piattaforma::FonteProxy;
using piattaforma::ImpostazioniHttp;
using piattaforma::ProxyMacchina;

TEST(SceltaProxy, PrimaCorrispondenzaVince) {
  struct Caso {
    const char* nome;
    const char* url;
    std::string opzione;
    std::string configurazione;
    std::map<std::string, std::string> ambiente;
    std::optional<ProxyMacchina> macchina;
    std::string descrizione;  // as the status report shows it; empty: nothing in play
    std::string indirizzo;    // what the transport connects to; empty: direct
  };
  const ProxyMacchina sede{"proxy.sede.example:8080", "*.interno.example;<local>"};
  const std::map<std::string, std::string> env{{"HTTPS_PROXY", "http://env.example:3128"}};
  const Caso casi[] = {
      {"nessun proxy", "https://r.example", "", "", {}, std::nullopt, "", ""},
      {"opzione prima di tutto", "https://r.example", "http://op.example:1", "http://cf.example:2",
       env, sede, "http://op.example:1 (opzione)", "http://op.example:1"},
      {"configurazione prima dell'ambiente", "https://r.example", "", "http://cf.example:2", env,
       sede, "http://cf.example:2 (configurazione)", "http://cf.example:2"},
      {"ambiente prima della macchina", "https://r.example", "", "", env, sede,
       "http://env.example:3128 (ambiente)", "http://env.example:3128"},
      {"macchina", "https://r.example", "", "", {}, sede,
       "http://proxy.sede.example:8080 (macchina)", "http://proxy.sede.example:8080"},
      {"diretto dall'opzione scavalca tutto", "https://r.example", "diretto",
       "http://cf.example:2", env, sede, "diretto (opzione)", ""},
      {"diretto dalla configurazione", "https://r.example", "", " Diretto ", env, sede,
       "diretto (configurazione)", ""},
      {"un'opzione con indirizzo scavalca un diretto in configurazione", "https://r.example",
       "http://op.example:1", "diretto", {}, std::nullopt, "http://op.example:1 (opzione)",
       "http://op.example:1"},
      {"loopback sempre diretto", "https://127.0.0.9:8443", "", "http://cf.example:2", env, sede,
       "", ""},
      {"localhost sempre diretto", "http://localhost:8080", "http://op.example:1", "", {}, sede,
       "", ""},
      {"diretto si vede anche col ricevitore locale", "http://127.0.0.1:80", "", "diretto", {},
       std::nullopt, "diretto (configurazione)", ""},
      {"eccezione della macchina", "https://r.interno.example", "", "", {}, sede, "", ""},
      {"<local>: nome senza punti", "https://ricevitore", "", "", {}, sede, "", ""},
      {"eccezione dell'ambiente lascia la macchina", "https://r.example", "", "",
       {{"HTTPS_PROXY", "http://env.example:3128"}, {"NO_PROXY", "r.example"}}, sede,
       "http://proxy.sede.example:8080 (macchina)", "http://proxy.sede.example:8080"},
      {"macchina per schema", "https://r.example", "", "", {},
       ProxyMacchina{"http=h.example:80;https=s.example:443", ""},
       "http://s.example:443 (macchina)", "http://s.example:443"},
      {"macchina con schema davanti", "https://r.example", "", "", {},
       ProxyMacchina{"http://m.example:3128", ""}, "http://m.example:3128 (macchina)",
       "http://m.example:3128"},
      {"password nascosta", "https://r.example", "", "http://ma%40rio:s3%3Agr%2Feto@p.example:3128",
       {}, std::nullopt, "http://ma@rio:***@p.example:3128 (configurazione)",
       "http://p.example:3128"},
      {"password nascosta anche dall'ambiente", "https://r.example", "", "",
       {{"https_proxy", "http://u:segreta@e.example:1"}}, std::nullopt,
       "http://u:***@e.example:1 (ambiente)", "http://e.example:1"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ImpostazioniHttp h;
    h.impostaProxy(c.opzione, c.configurazione);
    h.ambiente = [&](const char* nome) {
      auto it = c.ambiente.find(nome);
      return it == c.ambiente.end() ? std::string() : it->second;
    };
    h.macchina = [&] { return c.macchina; };
    auto url = piattaforma::scomponiUrl(c.url);
    ASSERT_TRUE(url);
    auto scelta = piattaforma::scegliProxy(*url, h);
    ASSERT_TRUE(scelta) << scelta.error().messaggio();
    EXPECT_EQ(scelta->descrizione(), c.descrizione);
    EXPECT_EQ(scelta->proxy ? scelta->proxy->indirizzo() : "", c.indirizzo);
  }
}

TEST(SceltaProxy, CredenzialiDecodificate) {
  auto p = piattaforma::leggiProxy("http://ma%40rio:s3%3Agr%2Feto@[::1]:3128/");
  ASSERT_TRUE(p && *p);
  EXPECT_EQ((*p)->utente, "ma@rio");
  EXPECT_EQ((*p)->password, "s3:gr/eto");
  EXPECT_EQ((*p)->host, "::1");
  EXPECT_EQ((*p)->indirizzo(), "http://[::1]:3128");
  EXPECT_EQ((*p)->mostrato(), "http://ma@rio:***@[::1]:3128");
  // The last "@" ends the user information; the first ":" in it ends the user.
  auto q = piattaforma::leggiProxy("http://utente:pa@ss:w@p.example:80");
  ASSERT_TRUE(q && *q);
  EXPECT_EQ((*q)->utente, "utente");
  EXPECT_EQ((*q)->password, "pa@ss:w");
}

// A value that does not read is refused with the option's or the key's name, and the message
// never repeats the value, which may hold the password.
TEST(SceltaProxy, ValoriNonValidi) {
  struct Caso {
    const char* valore;
    const char* motivo;
  } casi[] = {
      {"proxy.example:3128", "manca http://"},
      {"https://segreta@p.example:3128", "è supportato solo un proxy http://"},
      {"socks5://p.example:1080", "è supportato solo un proxy http://"},
      {"http://mario:segreta@p.example", "manca la porta"},
      {"http://mario:segreta@p.example:99999", "host o porta non validi"},
      {"http://mario:segreta@:3128", "host o porta non validi"},
      {"http://mario:segr%zzeta@p.example:3128", "codifica %XX non valida in utente o password"},
      {"http://:segreta@p.example:3128", "utente vuoto"},
      {"http://p.example:3128/percorso?segreta", "dopo host:porta non va altro"},
      {"http://mario:se greta@p.example:3128", "contiene spazi o caratteri di controllo"},
  };
  const std::string coda =
      "; usare http://host:porta (con utente:password@ davanti a host se il proxy li chiede) "
      "oppure \"diretto\"";
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.valore);
    for (FonteProxy fonte : {FonteProxy::opzione, FonteProxy::configurazione}) {
      ImpostazioniHttp h;
      if (fonte == FonteProxy::opzione)
        h.impostaProxy(c.valore, "");
      else
        h.impostaProxy("", c.valore);
      auto p = piattaforma::proxyImpostato(h);
      ASSERT_FALSE(p);
      const std::string nome = fonte == FonteProxy::opzione ? "--proxy" : "invio.proxy";
      EXPECT_EQ(p.error().messaggio(), nome + " non valido: " + c.motivo + coda);
      EXPECT_EQ(p.error().messaggio().find("segreta"), std::string::npos);
      // The transport refuses it the same way, for a loopback receiver too.
      auto url = piattaforma::scomponiUrl("http://127.0.0.1:8080");
      auto s = piattaforma::scegliProxy(*url, h);
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().messaggio(), p.error().messaggio());
    }
  }
}

TEST(SceltaProxy, EccezioniDellaMacchina) {
  struct Caso {
    const char* host;
    const char* eccezioni;
    bool esente;
  } casi[] = {
      {"r.interno.example", "*.interno.example", true},
      {"R.INTERNO.example", "*.interno.example", true},
      {"interno.example", "*.interno.example", false},
      {"10.1.2.3", "10.*;192.168.*", true},
      {"11.1.2.3", "10.*", false},
      {"stampe", "<local>", true},
      {"stampe.example", "<local>", false},
      {"r.example", "a.example r.example", true},
      {"r.example", "https://r.example:443", true},
      {"r.example", "", false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.host) + " / " + c.eccezioni);
    EXPECT_EQ(piattaforma::inEccezioni(c.host, c.eccezioni), c.esente);
  }
}

}  // namespace
}  // namespace lettore
