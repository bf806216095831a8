// The HTTP transport over libcurl: one easy handle per client, so its connection cache keeps the
// connection to the receiver open from one exchange to the next.
#include <curl/curl.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/http.h"

namespace lettore::piattaforma {

namespace {

using Orologio = std::chrono::steady_clock;

bool avviaCurl() {
  static const bool avviato = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return avviato;
}

// What the callbacks of one exchange share.
struct Scambio {
  const ImpostazioniHttp* impostazioni = nullptr;
  CURL* curl = nullptr;
  Orologio::time_point inizio;
  std::size_t daInviare = 0;
  std::vector<curl_socket_t>* nuovi = nullptr;  // sockets opened for this exchange, still open
  std::optional<Orologio::time_point> connesso;  // TCP connected (TLS may still be going on)
  std::optional<Orologio::time_point> richiestaScritta;
  bool intestazioniFinite = false;
  bool scaduto = false;   // aborted by one of our own time limits
  bool troncato = false;  // stopped reading at kCorpoMassimo
  // A download's sink for a 200 body, and whether it asked to stop.
  const std::function<bool(std::string_view)>* ricevi = nullptr;
  bool fermato = false;
  RispostaHttp risposta;
};

std::size_t suIntestazione(char* dati, std::size_t, std::size_t n, void* utente) {
  auto* s = static_cast<Scambio*>(utente);
  std::string_view riga(dati, n);
  while (!riga.empty() && (riga.back() == '\n' || riga.back() == '\r')) riga.remove_suffix(1);
  if (riga.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue, say) starts the headers again.
    s->intestazioniFinite = false;
    std::size_t spazio = riga.find(' ');
    std::string_view resto = spazio == std::string_view::npos ? "" : riga.substr(spazio + 1);
    std::size_t spazio2 = resto.find(' ');
    std::string_view codice = resto.substr(0, spazio2);
    int stato = 0;
    for (char c : codice) stato = (c >= '0' && c <= '9' && stato < 1000) ? stato * 10 + (c - '0') : stato;
    s->risposta.stato = stato;
    s->risposta.motivo = spazio2 == std::string_view::npos ? "" : std::string(resto.substr(spazio2 + 1));
    s->risposta.etag.clear();
  } else if (riga.size() >= 5 && riga[4] == ':' && ugualiSenzaCaso(riga.substr(0, 4), "etag")) {
    s->risposta.etag = std::string(rifila(riga.substr(5), kSpaziRiga));
  } else if (riga.empty() && s->risposta.stato >= 200) {
    s->intestazioniFinite = true;
  }
  return n;
}

std::size_t suCorpo(char* dati, std::size_t, std::size_t n, void* utente) {
  auto* s = static_cast<Scambio*>(utente);
  if (s->ricevi && s->risposta.stato == 200) {
    if (!(*s->ricevi)(std::string_view(dati, n))) {
      s->fermato = true;
      return 0;
    }
    return n;
  }
  std::size_t spazio = kCorpoMassimo - s->risposta.corpo.size();
  if (n > spazio) {
    s->risposta.corpo.append(dati, spazio);
    s->troncato = true;
    return 0;  // stops the transfer: the rest is never read
  }
  s->risposta.corpo.append(dati, n);
  return n;
}

// The sockets libcurl opens are recorded, so that the loop below can tell when TCP is connected
// (libcurl itself reports the connection only once TLS is done too). The record belongs to the
// client, not to one exchange: libcurl closes a cached connection's socket later, in another
// exchange or at cleanup.
curl_socket_t suApertura(void* utente, curlsocktype, curl_sockaddr* a) {
  auto* nuovi = static_cast<std::vector<curl_socket_t>*>(utente);
  curl_socket_t fd = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  if (fd != CURL_SOCKET_BAD) nuovi->push_back(fd);
  return fd;
}

int suChiusura(void* utente, curl_socket_t fd) {
  std::erase(*static_cast<std::vector<curl_socket_t>*>(utente), fd);
  return ::close(fd);
}

bool connessoTcp(curl_socket_t fd) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
}

// libcurl has one limit for connection and TLS together and none for the wait for the headers:
// the exchange runs in our own loop, which checks the separate limits between two steps.
bool oltreIlimiti(Scambio& s) {
  const ImpostazioniHttp& imp = *s.impostazioni;
  auto ora = Orologio::now();
  curl_off_t pronto = 0, caricati = 0;
  curl_easy_getinfo(s.curl, CURLINFO_PRETRANSFER_TIME_T, &pronto);
  curl_easy_getinfo(s.curl, CURLINFO_SIZE_UPLOAD_T, &caricati);
  if (pronto == 0) {
    if (!s.connesso && std::any_of(s.nuovi->begin(), s.nuovi->end(), connessoTcp))
      s.connesso = ora;
    if (!s.connesso) return ora - s.inizio > imp.connessione;
    return ora - *s.connesso > imp.handshake;
  }
  if (!s.richiestaScritta && static_cast<std::size_t>(caricati) >= s.daInviare)
    s.richiestaScritta = ora;
  return imp.intestazioni && s.richiestaScritta && !s.intestazioniFinite &&
         ora - *s.richiestaScritta > *imp.intestazioni;
}

Errore causaCurl(CURLcode codice, const Scambio& s, const char* dettaglio) {
  if (s.scaduto) return tempoScaduto();
  long errnoSistema = 0;
  switch (codice) {
    case CURLE_OPERATION_TIMEDOUT: return tempoScaduto();
    case CURLE_COULDNT_RESOLVE_HOST: return Errore("nome sconosciuto");
    case CURLE_COULDNT_RESOLVE_PROXY: return Errore("proxy sconosciuto");
    case CURLE_COULDNT_CONNECT:
      curl_easy_getinfo(s.curl, CURLINFO_OS_ERRNO, &errnoSistema);
      switch (errnoSistema) {
        case ECONNREFUSED: return Errore("connessione rifiutata");
        case ENETUNREACH: return Errore("rete non raggiungibile");
        case EHOSTUNREACH: return Errore("host non raggiungibile");
        default: return Errore("connessione non riuscita");
      }
    case CURLE_PEER_FAILED_VERIFICATION: return Errore("certificato del server non valido");
    case CURLE_SSL_CONNECT_ERROR: return Errore("negoziazione TLS non riuscita");
    case CURLE_SSL_CACERT_BADFILE: return Errore("certificati di sistema non leggibili");
    case CURLE_GOT_NOTHING: return Errore("il server ha chiuso la connessione senza rispondere");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return Errore("connessione interrotta");
    case CURLE_WEIRD_SERVER_REPLY: return Errore("risposta del server non valida");
    case CURLE_PROXY: return Errore("il proxy ha rifiutato la connessione");
    case CURLE_UNSUPPORTED_PROTOCOL: return Errore("protocollo non supportato");
    case CURLE_URL_MALFORMAT: return Errore("indirizzo non valido");
    case CURLE_OUT_OF_MEMORY: return Errore("memoria esaurita");
    default: break;
  }
  std::string testo = dettaglio && *dettaglio ? dettaglio : curl_easy_strerror(codice);
  return Errore("errore di rete (" + testo + ")");
}

class ClientCurl final : public ClientHttp {
 public:
  explicit ClientCurl(ImpostazioniHttp impostazioni)
      : impostazioni_(std::move(impostazioni)),
        curl_(avviaCurl() ? curl_easy_init() : nullptr),
        multi_(curl_ ? curl_multi_init() : nullptr) {}
  ~ClientCurl() override {
    if (multi_) curl_multi_cleanup(multi_);
    if (curl_) curl_easy_cleanup(curl_);
  }
  ClientCurl(const ClientCurl&) = delete;
  ClientCurl& operator=(const ClientCurl&) = delete;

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
    if (!curl_ || !multi_)
      return fallimento(erroreScambio(metodo, url, Errore("libcurl non disponibile")));
    auto parti = scomponiUrl(url);
    if (!parti) return fallimento(erroreScambio(metodo, url, Errore("indirizzo non valido")));

    // A reset keeps the handle's open connections; only the options start afresh.
    curl_easy_reset(curl_);
    Scambio s;
    s.impostazioni = &impostazioni_;
    s.curl = curl_;
    s.inizio = Orologio::now();
    s.daInviare = corpo ? corpo->size() : 0;
    nuovi_.clear();  // sockets of cached connections are connected already and not watched
    s.nuovi = &nuovi_;
    s.ricevi = ricevi;

    curl_slist* lista = nullptr;
    for (const auto& [nome, valore] : intestazioni)
      lista = curl_slist_append(lista, (nome + ": " + valore).c_str());
    // libcurl's own additions, which the receiver has no use for.
    lista = curl_slist_append(lista, "Accept:");
    lista = curl_slist_append(lista, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guardia(lista, curl_slist_free_all);

    auto scelta = scegliProxy(*parti, impostazioni_);
    if (!scelta) return fallimento(erroreScambio(metodo, url, scelta.error()));
    const std::string proxy = scelta->proxy ? scelta->proxy->indirizzo() : "";
    const bool credenziali = scelta->proxy && !scelta->proxy->utente.empty();
    std::string metodoTesto(metodo);
    char dettaglio[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The choice is ours: an empty proxy means a direct connection, and libcurl must not apply
    // its own reading of the environment on top.
    curl_easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "");
    if (credenziali) {
      // Given apart, already decoded: a user or password holding ":" or "@" needs no escaping.
      // libcurl sends Basic on the first CONNECT, without waiting for a 407.
      curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, scelta->proxy->utente.c_str());
      curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, scelta->proxy->password.c_str());
      curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    curl_easy_setopt(curl_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>((impostazioni_.connessione + impostazioni_.handshake).count()));
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(impostazioni_.totale.count()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, lista);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, suIntestazione);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, suCorpo);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, dettaglio);
    curl_easy_setopt(curl_, CURLOPT_OPENSOCKETFUNCTION, suApertura);
    curl_easy_setopt(curl_, CURLOPT_OPENSOCKETDATA, &nuovi_);
    curl_easy_setopt(curl_, CURLOPT_CLOSESOCKETFUNCTION, suChiusura);
    curl_easy_setopt(curl_, CURLOPT_CLOSESOCKETDATA, &nuovi_);
    if (metodo == "GET" && !corpo) {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    } else {
      if (metodo != "POST") curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, metodoTesto.c_str());
      curl_easy_setopt(curl_, CURLOPT_POST, 1L);
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(corpo ? corpo->size() : 0));
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, corpo ? corpo->data() : "");
    }

    CURLcode rc = esegui(s);
    s.risposta.troncato = s.troncato;
    // The error buffer lives on this frame; the handle must not keep pointing at it.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    if (rc == CURLE_OK || s.troncato || s.fermato) return std::move(s.risposta);
    // A download's body is whole or the download failed; other answers keep what was read.
    const bool scaricando = ricevi && s.risposta.stato == 200;
    if (s.intestazioniFinite && !scaricando) return std::move(s.risposta);
    long codiceProxy = 0;
    curl_easy_getinfo(curl_, CURLINFO_HTTP_CONNECTCODE, &codiceProxy);
    if (codiceProxy == 407)
      return fallimento(erroreScambio(metodo, url, proxyNonAutorizzato(credenziali)));
    if (codiceProxy != 0 && (codiceProxy < 200 || codiceProxy > 299))
      return fallimento(erroreScambio(
          metodo, url,
          Errore("il proxy ha rifiutato la connessione (" + std::to_string(codiceProxy) + ")")));
    return fallimento(erroreScambio(metodo, url, causaCurl(rc, s, dettaglio)));
  }

  // One transfer through the multi handle, which keeps the connections between transfers.
  CURLcode esegui(Scambio& s) {
    if (curl_multi_add_handle(multi_, curl_) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode rc = CURLE_OK;
    for (;;) {
      int attivi = 0;
      if (curl_multi_perform(multi_, &attivi) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        break;
      }
      if (attivi == 0) {
        int restano = 0;
        rc = CURLE_RECV_ERROR;
        while (CURLMsg* m = curl_multi_info_read(multi_, &restano))
          if (m->msg == CURLMSG_DONE && m->easy_handle == curl_) rc = m->data.result;
        break;
      }
      if (oltreIlimiti(s)) {
        s.scaduto = true;
        rc = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      curl_multi_poll(multi_, nullptr, 0, 50, nullptr);
    }
    // Removing a transfer cut short closes its connection; a finished one stays cached.
    curl_multi_remove_handle(multi_, curl_);
    return rc;
  }

  ImpostazioniHttp impostazioni_;
  std::vector<curl_socket_t> nuovi_;  // before the handles: libcurl closes sockets at cleanup
  CURL* curl_;
  CURLM* multi_;
};

}  // namespace

std::unique_ptr<ClientHttp> ClientHttp::crea(ImpostazioniHttp impostazioni) {
  return std::make_unique<ClientCurl>(std::move(impostazioni));
}

}  // namespace lettore::piattaforma

namespace lettore::piattaforma {

// Outside Windows the system keeps no proxy of its own beyond the environment.
std::optional<ProxyMacchina> proxyMacchina() { return std::nullopt; }

}  // namespace lettore::piattaforma
