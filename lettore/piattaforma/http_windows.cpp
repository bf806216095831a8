// The HTTP transport over WinHTTP: one session per client and one connection handle per host,
// so WinHTTP keeps the connection to the receiver open from one exchange to the next.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/http.h"
#include "lettore/piattaforma/piattaforma_interna.h"

namespace lettore::piattaforma {

namespace {

using Orologio = std::chrono::steady_clock;

using interna::largo;
using interna::utf8;

struct ChiudiManico {
  void operator()(void* h) const {
    if (h) WinHttpCloseHandle(h);
  }
};
using Manico = std::unique_ptr<void, ChiudiManico>;

// Italian wording of the WinHTTP codes; every time-out is the one shared error.
Errore causaWinHttp(DWORD codice) {
  switch (codice) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return tempoScaduto();  // Wine passes the socket's code through
    case WSAECONNREFUSED: return Errore("connessione rifiutata");
    case WSAECONNRESET:
    case WSAECONNABORTED: return Errore("connessione interrotta");
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return Errore("nome sconosciuto");
    case ERROR_WINHTTP_CANNOT_CONNECT: return Errore("connessione non riuscita");
    case ERROR_WINHTTP_CONNECTION_ERROR: return Errore("connessione interrotta");
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return Errore("risposta del server non valida");
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return Errore("protocollo non supportato");
    case ERROR_WINHTTP_INVALID_URL: return Errore("indirizzo non valido");
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return Errore("certificato del server non valido");
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return Errore("connessione sicura non riuscita");
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return Errore("memoria esaurita");
    default: return Errore("errore di rete (" + std::to_string(codice) + ")");
  }
}

int millisecondi(std::chrono::milliseconds d) {
  return static_cast<int>(std::clamp<long long>(d.count(), 1, 0x7fffffff));
}

// A named proxy as "host:port", the one form every WinHTTP reads (Wine's takes a scheme in front
// for the host name): no scheme, no user information, no trailing "/".
std::string nomeProxy(std::string proxy) {
  while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
  if (std::size_t schema = proxy.find("://"); schema != std::string::npos)
    proxy.erase(0, schema + 3);
  if (std::size_t chiocciola = proxy.rfind('@'); chiocciola != std::string::npos)
    proxy.erase(0, chiocciola + 1);
  return proxy;
}

class ClientWinHttp final : public ClientHttp {
 public:
  explicit ClientWinHttp(ImpostazioniHttp impostazioni) : impostazioni_(std::move(impostazioni)) {}

  Risultato<RispostaHttp> scambia(std::string_view metodo, const std::string& url,
                                  const std::vector<std::pair<std::string, std::string>>& intestazioni,
                                  const std::string* corpo) override {
    return scambio(metodo, url, intestazioni, corpo, nullptr);
  }

  Risultato<RispostaHttp> scarica(
      const std::string& url, const std::vector<std::pair<std::string, std::string>>& intestazioni,
      const std::function<bool(std::string_view)>& ricevi) override {
    return scambio("GET", url, intestazioni, nullptr, &ricevi);
  }

 private:
  Risultato<RispostaHttp> scambio(std::string_view metodo, const std::string& url,
                                  const std::vector<std::pair<std::string, std::string>>& intestazioni,
                                  const std::string* corpo,
                                  const std::function<bool(std::string_view)>* ricevi) {
    auto fallisci = [&](Errore causa) { return fallimento(erroreScambio(metodo, url, causa)); };
    auto fallisciCodice = [&](DWORD codice) { return fallisci(causaWinHttp(codice)); };
    auto parti = scomponiUrl(url);
    if (!parti) return fallisci(Errore("indirizzo non valido"));
    const std::string schema = minuscolo(parti->schema);
    bool sicuro = schema == "https";
    if (!sicuro && schema != "http") return fallisci(Errore("protocollo non supportato"));
    INTERNET_PORT porta = parti->porta.empty()
                              ? (sicuro ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT)
                              : static_cast<INTERNET_PORT>(std::stoi(parti->porta));
    std::size_t dopoSchema = url.find("://") + 3;
    std::size_t inizioOggetto = url.find_first_of("/?#", dopoSchema);
    std::string_view coda = inizioOggetto == std::string::npos
                                 ? std::string_view()
                                 : std::string_view(url).substr(inizioOggetto);
    if (!coda.empty() && coda.front() == '/') coda.remove_prefix(1);
    std::string oggetto;
    oggetto.reserve(coda.size() + 1);
    oggetto.push_back('/');
    oggetto.append(coda);

    auto inizio = Orologio::now();
    auto scadenza = inizio + impostazioni_.totale;
    auto resto = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - Orologio::now());
    };

    auto scelta = scegliProxy(*parti, impostazioni_);
    if (!scelta) return fallisci(scelta.error());
    const std::optional<Proxy>& proxy = scelta->proxy;
    HINTERNET connessione =
        connessionePer(proxy ? nomeProxy(proxy->indirizzo()) : "", parti->host, porta);
    if (!connessione) return fallisciCodice(GetLastError());
    std::wstring metodoLargo = largo(metodo);
    std::wstring oggettoLargo = largo(oggetto);
    Manico richiesta(WinHttpOpenRequest(connessione, metodoLargo.c_str(), oggettoLargo.c_str(),
                                        nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        sicuro ? WINHTTP_FLAG_SECURE : 0));
    if (!richiesta) return fallisciCodice(GetLastError());
    HINTERNET r = richiesta.get();

    DWORD disattiva = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &disattiva, sizeof disattiva);
    std::wstring testa;
    for (const auto& [nome, valore] : intestazioni) testa += largo(nome + ": " + valore + "\r\n");
    if (!testa.empty() &&
        !WinHttpAddRequestHeaders(r, testa.c_str(), static_cast<DWORD>(-1L),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return fallisciCodice(GetLastError());

    // WinHTTP has no limit for the whole exchange: each blocking step gets what is left of it,
    // and the TLS handshake (inside the send) gets its own shorter one.
    auto limite = [&](std::chrono::milliseconds d) { return millisecondi(std::min(d, resto())); };
    WinHttpSetTimeouts(r, limite(impostazioni_.totale), limite(impostazioni_.connessione),
                       limite(impostazioni_.totale), limite(impostazioni_.handshake));
    // Some WinHTTP versions (Wine's) read the socket during the handshake with the limit for
    // the response: until the request is written, that limit is the handshake's too.
    DWORD handshake = static_cast<DWORD>(limite(impostazioni_.handshake));
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &handshake, sizeof handshake);
    DWORD lunghezza = corpo ? static_cast<DWORD>(corpo->size()) : 0;
    LPVOID dati = corpo && !corpo->empty() ? const_cast<char*>(corpo->data()) : WINHTTP_NO_REQUEST_DATA;
    auto invio = Orologio::now();
    if (!WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, dati, lunghezza, lunghezza, 0)) {
      DWORD codice = GetLastError();
      // A handshake cut by its limit is reported by some WinHTTP versions as a TLS failure.
      bool tls = codice == ERROR_WINHTTP_SECURE_FAILURE || codice == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
                 codice == ERROR_WINHTTP_CONNECTION_ERROR;
      if (tls && Orologio::now() - invio >= impostazioni_.handshake) return fallisci(tempoScaduto());
      // Some WinHTTP versions (Wine's) do not hand a 407 to a CONNECT back to the program: the
      // tunnel then fails as a secure channel, and the proxy is the likely cause.
      if (codice == ERROR_WINHTTP_SECURE_CHANNEL_ERROR && proxy)
        return fallisci(Errore("connessione sicura non riuscita attraverso il proxy " +
                               proxy->host + ":" + proxy->porta +
                               " (il proxy può aver chiesto utente e password)"));
      return fallisciCodice(codice);
    }

    if (resto().count() <= 0) return fallisci(tempoScaduto());
    DWORD attesa = static_cast<DWORD>(
        limite(impostazioni_.intestazioni.value_or(impostazioni_.totale)));
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &attesa, sizeof attesa);
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, &attesa, sizeof attesa);
    if (!WinHttpReceiveResponse(r, nullptr)) return fallisciCodice(GetLastError());

    RispostaHttp risposta;
    DWORD stato = 0;
    DWORD dimensione = sizeof stato;
    auto leggiStato = [&] {
      dimensione = sizeof stato;
      return WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &stato, &dimensione,
                                 WINHTTP_NO_HEADER_INDEX);
    };
    if (!leggiStato()) return fallisciCodice(GetLastError());
    if (stato == HTTP_STATUS_PROXY_AUTH_REQ && proxy) {
      // WinHTTP's documented answer to a 407: the schemes the proxy offers, the credentials for
      // the proxy target, the same request sent once more. Only Basic is offered our user and
      // password; a proxy that still answers 407 refused them.
      const bool credenziali = !proxy->utente.empty();
      DWORD supportati = 0, primo = 0, bersaglio = 0;
      if (!credenziali || !WinHttpQueryAuthSchemes(r, &supportati, &primo, &bersaglio) ||
          !(supportati & WINHTTP_AUTH_SCHEME_BASIC))
        return fallisci(proxyNonAutorizzato(false));
      std::wstring utente = largo(proxy->utente), password = largo(proxy->password);
      if (!WinHttpSetCredentials(r, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                 utente.c_str(), password.c_str(), nullptr))
        return fallisciCodice(GetLastError());
      if (resto().count() <= 0) return fallisci(tempoScaduto());
      if (!WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, dati, lunghezza, lunghezza, 0) ||
          !WinHttpReceiveResponse(r, nullptr) || !leggiStato())
        return fallisciCodice(GetLastError());
      if (stato == HTTP_STATUS_PROXY_AUTH_REQ) return fallisci(proxyNonAutorizzato(true));
    }
    risposta.stato = static_cast<int>(stato);
    wchar_t motivo[256] = {};
    dimensione = sizeof motivo - sizeof(wchar_t);
    if (WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, motivo,
                            &dimensione, WINHTTP_NO_HEADER_INDEX))
      risposta.motivo = utf8(std::wstring_view(motivo, dimensione / sizeof(wchar_t)));

    wchar_t etag[1024] = {};
    dimensione = sizeof etag - sizeof(wchar_t);
    if (WinHttpQueryHeaders(r, WINHTTP_QUERY_ETAG, WINHTTP_HEADER_NAME_BY_INDEX, etag, &dimensione,
                            WINHTTP_NO_HEADER_INDEX)) {
      const std::string valore = utf8(std::wstring_view(etag, dimensione / sizeof(wchar_t)));
      risposta.etag = std::string(rifila(valore, kSpaziRiga));
    }

    char buffer[16384];
    if (ricevi && risposta.stato == 200) {
      // A download: every piece goes to the sink, and a failed or late read fails it.
      for (;;) {
        auto r2 = resto();
        if (r2.count() <= 0) return fallisci(tempoScaduto());
        DWORD ricezione = static_cast<DWORD>(millisecondi(r2));
        WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ricezione, sizeof ricezione);
        DWORD letti = 0;
        if (!WinHttpReadData(r, buffer, sizeof buffer, &letti)) {
          DWORD codice = GetLastError();
          if (resto().count() <= 0) return fallisci(tempoScaduto());
          return fallisciCodice(codice);
        }
        if (letti == 0) return risposta;
        if (!(*ricevi)(std::string_view(buffer, letti))) return risposta;
      }
    }
    // Once the headers are in, a failed or late read leaves what was read.
    while (risposta.corpo.size() < kCorpoMassimo) {
      auto r2 = resto();
      if (r2.count() <= 0) break;
      DWORD ricezione = static_cast<DWORD>(millisecondi(r2));
      WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ricezione, sizeof ricezione);
      DWORD voluti = static_cast<DWORD>(
          std::min<std::size_t>(sizeof buffer, kCorpoMassimo - risposta.corpo.size()));
      DWORD letti = 0;
      if (!WinHttpReadData(r, buffer, voluti, &letti) || letti == 0) break;
      risposta.corpo.append(buffer, letti);
    }
    // One byte more tells a body of exactly the limit from a longer one.
    if (risposta.corpo.size() >= kCorpoMassimo && resto().count() > 0) {
      DWORD letti = 0;
      risposta.troncato = WinHttpReadData(r, buffer, 1, &letti) && letti > 0;
    }
    return risposta;
  }

  // One session per proxy (WinHTTP takes the proxy per session; none of the system's is ever
  // consulted) and one connection handle per host within it.
  HINTERNET connessionePer(const std::string& proxy, const std::string& host, INTERNET_PORT porta) {
    std::string chiave = proxy + " " + host + ":" + std::to_string(porta);
    auto it = connessioni_.find(chiave);
    if (it != connessioni_.end()) return it->second.get();
    auto s = sessioni_.find(proxy);
    if (s == sessioni_.end()) {
      // No user agent of WinHTTP's own: the caller sends one.
      std::wstring nome = largo(proxy);
      Manico nuova(proxy.empty()
                       ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0)
                       : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, nome.c_str(),
                                     WINHTTP_NO_PROXY_BYPASS, 0));
      if (!nuova) return nullptr;
      DWORD politica = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
      WinHttpSetOption(nuova.get(), WINHTTP_OPTION_REDIRECT_POLICY, &politica, sizeof politica);
      s = sessioni_.emplace(proxy, std::move(nuova)).first;
    }
    std::wstring hostLargo = largo(host);
    Manico c(WinHttpConnect(s->second.get(), hostLargo.c_str(), porta, 0));
    if (!c) return nullptr;
    HINTERNET h = c.get();
    connessioni_.emplace(chiave, std::move(c));
    return h;
  }

  ImpostazioniHttp impostazioni_;
  std::map<std::string, Manico> sessioni_;
  // Declared after the sessions, so they are closed before them.
  std::map<std::string, Manico> connessioni_;
};

}  // namespace

std::optional<ProxyMacchina> proxyMacchina() {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info)) return std::nullopt;
  std::optional<ProxyMacchina> m;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr &&
      *info.lpszProxy != L'\0')
    m = ProxyMacchina{utf8(info.lpszProxy), info.lpszProxyBypass ? utf8(info.lpszProxyBypass) : ""};
  if (info.lpszProxy) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
  return m;
}

std::unique_ptr<ClientHttp> ClientHttp::crea(ImpostazioniHttp impostazioni) {
  return std::make_unique<ClientWinHttp>(std::move(impostazioni));
}

}  // namespace lettore::piattaforma
