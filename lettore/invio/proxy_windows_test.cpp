// The machine's WinHTTP default proxy (what `netsh winhttp set proxy` stores), set by the test
// and put back afterwards, under Wine: used through CONNECT, its bypass list honoured, "diretto"
// going past it, and a proxy that closes after its 407 giving an error at once. The proxy is the
// test receiver on 127.0.0.1; the receiver is named otherwise (Wine sends no CONNECT when the two
// host names are equal), either a name that resolves nowhere (only the proxy ever sees it) or
// 0.0.0.0:9, which is reached directly without a lookup and refuses at once.
#include <windows.h>
#include <winhttp.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lettore/comandi/stato.h"
#include "lettore/invio/client.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace proxy_windows_test {

using namespace std::chrono_literals;

const std::string kChiave = "qr_" + std::string(40, 'K');
const std::string kRemoto = "https://ricevitore.invalid";
const std::string kDiretto = "https://0.0.0.0:9";

std::wstring largo(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Sets the machine's default proxy for the life of the object and restores the one before. The
// process's http_proxy, which Wine would report as the machine's when none is set, is cleared.
class ProxyDellaMacchina {
 public:
  ProxyDellaMacchina(const std::string& proxy, const std::string& eccezioni) {
    for (const wchar_t* nome : {L"http_proxy", L"HTTP_PROXY", L"https_proxy", L"HTTPS_PROXY"})
      SetEnvironmentVariableW(nome, nullptr);
    WINHTTP_PROXY_INFO prima{};
    if (WinHttpGetDefaultProxyConfiguration(&prima)) {
      tipo_ = prima.dwAccessType;
      if (prima.lpszProxy) proxy_ = prima.lpszProxy;
      if (prima.lpszProxyBypass) eccezioni_ = prima.lpszProxyBypass;
      if (prima.lpszProxy) GlobalFree(prima.lpszProxy);
      if (prima.lpszProxyBypass) GlobalFree(prima.lpszProxyBypass);
    }
    std::wstring p = largo(proxy), e = largo(eccezioni);
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, p.data(), e.data()};
    impostato_ = WinHttpSetDefaultProxyConfiguration(&info);
  }
  ~ProxyDellaMacchina() {
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    if (tipo_ == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      info = {WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy_.data(),
              eccezioni_.empty() ? nullptr : eccezioni_.data()};
    }
    WinHttpSetDefaultProxyConfiguration(&info);
  }
  ProxyDellaMacchina(const ProxyDellaMacchina&) = delete;
  ProxyDellaMacchina& operator=(const ProxyDellaMacchina&) = delete;
  bool impostato() const { return impostato_; }

 private:
  DWORD tipo_ = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy_, eccezioni_;
  bool impostato_ = false;
};

RegolazioniInvio regolazioni(const std::string& configurazione) {
  RegolazioniInvio r;
  r.http.connessione = 5s;
  r.http.handshake = 5s;
  r.http.intestazioni = 5s;
  r.http.totale = 10s;
  r.http.ambiente = [](const char*) { return std::string(); };
  r.http.impostaProxy("", configurazione);
  return r;
}

TEST(ProxyMacchina, ConnectEccezioniEDiretto) {
  auto proxy = prova::Ricevitore::avvia("127.0.0.1");
  ASSERT_TRUE(proxy);
  const std::string indirizzo = "127.0.0.1:" + std::to_string(proxy->porta());
  struct Caso {
    const char* nome;
    std::string ricevitore;
    std::string eccezioni;
    std::string configurazione;
    std::string connect;  // the CONNECT the proxy must see; empty: none
  } casi[] = {
      {"attraverso il proxy", kRemoto, "*.altro.invalid;<local>", "", "ricevitore.invalid:443"},
      {"anche per un indirizzo numerico", kDiretto, "*.altro.invalid", "", "0.0.0.0:9"},
      {"eccezione", kDiretto, "*.altro.invalid;0.0.0.*", "", ""},
      {"diretto", kDiretto, "*.altro.invalid", "diretto", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ProxyDellaMacchina macchina(indirizzo, c.eccezioni);
    ASSERT_TRUE(macchina.impostato());
    const std::size_t prima = proxy->richieste().size();
    auto client = nuovoClientInvio(c.ricevitore, kChiave, regolazioni(c.configurazione));
    ASSERT_TRUE(client) << client.error().messaggio();
    auto v = client->verifica();
    ASSERT_FALSE(v);
    const auto richieste = proxy->richieste();
    if (c.connect.empty()) {
      EXPECT_EQ(richieste.size(), prima) << v.error().messaggio();
    } else {
      ASSERT_EQ(richieste.size(), prima + 1) << v.error().messaggio();
      EXPECT_EQ(richieste.back().metodo, "CONNECT");
      EXPECT_EQ(richieste.back().percorso, c.connect);
    }
  }
}

TEST(ProxyMacchina, LoStatoNeMostraLaFonte) {
  auto proxy = prova::Ricevitore::avvia("127.0.0.1");
  ASSERT_TRUE(proxy);
  const std::string indirizzo = "127.0.0.1:" + std::to_string(proxy->porta());
  ProxyDellaMacchina macchina(indirizzo, "<local>");
  ASSERT_TRUE(macchina.impostato());
  prova::CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  std::ofstream(config) << R"({"id":"0123456789abcdef01234567","invio":{"indirizzo":")" << kRemoto
                        << R"(","chiave":")" << kChiave << R"("}})";
  std::ostringstream uscita;
  ASSERT_TRUE(mostraStato(config, uscita));
  EXPECT_NE(uscita.str().find("Proxy:          http://" + indirizzo + " (macchina)\n"),
            std::string::npos)
      << uscita.str();
  std::ostringstream diretto;
  ASSERT_TRUE(mostraStato(config, diretto, "diretto"));
  EXPECT_NE(diretto.str().find("Proxy:          diretto (opzione)\n"), std::string::npos)
      << diretto.str();
}

// Wine's WinHTTP never hands a 407 to a CONNECT back to the program and sends no credentials on
// it; with a proxy that closes after its 407 the exchange must still end at once, with an error
// that points at the proxy and leaves the password out.
TEST(ProxyMacchina, ProxyCheChiudeDopoIl407) {
  auto proxy = prova::Ricevitore::avvia("127.0.0.1");
  ASSERT_TRUE(proxy);
  proxy->credenzialiProxy("mario", "giusta", true);
  const std::string configurazione =
      "http://mario:segreta@127.0.0.1:" + std::to_string(proxy->porta());
  auto client = nuovoClientInvio(kRemoto, kChiave, regolazioni(configurazione));
  ASSERT_TRUE(client) << client.error().messaggio();
  auto v = client->verifica();
  ASSERT_FALSE(v);
  const std::string messaggio = v.error().messaggio();
  EXPECT_EQ(messaggio.rfind("ricevitore non raggiungibile: ", 0), 0u) << messaggio;
  EXPECT_NE(messaggio.find("proxy"), std::string::npos) << messaggio;
  EXPECT_EQ(messaggio.find("segreta"), std::string::npos) << messaggio;
  ASSERT_FALSE(proxy->richieste().empty());
  EXPECT_EQ(proxy->richieste()[0].metodo, "CONNECT");
}

}  // namespace
}  // namespace lettore
