// The HTTP transport over libcurl: one easy handle per client, so its connection cache keeps the
// connection to the receiver open from one exchange to the next.
#include <curl/curl.h>
#include <errno.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "lettore/base/http.h"

namespace lettore::piattaforma {

namespace {

using Orologio = std::chrono::steady_clock;

// The static runs libcurl's global start once, even when several threads create clients, and
// remembers the outcome. After a failure each client gets a null handle, which `scambia` reports
// as an error.
bool avviaCurl() {
  static const bool avviato = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return avviato;
}

// What the callbacks of one exchange share.
struct Scambio {
  const ImpostazioniHttp* impostazioni = nullptr;
  CURL* curl = nullptr;
  Orologio::time_point inizio;
  // Size of the body, 0 without one; `suAvanzamento` compares it with the bytes uploaded to tell
  // when the request has been written.
  std::size_t daInviare = 0;
  // Set once, at the first progress call that finds the request written; the wait for the headers
  // counts from here.
  std::optional<Orologio::time_point> richiestaScritta;
  // Besides stopping the header limit, this makes `scambia` return what was read when the transfer
  // fails later.
  bool intestazioniFinite = false;
  bool scaduto = false;   // aborted by one of our own time limits
  bool troncato = false;  // stopped reading at kCorpoMassimo
  RispostaHttp risposta;
};

// Called by libcurl with one header line at a time, not zero-terminated; the skipped size argument
// is always 1, so `n` is the byte count. Returning anything but `n` would abort the transfer.
std::size_t suIntestazione(char* dati, std::size_t, std::size_t n, void* utente) {
  auto* s = static_cast<Scambio*>(utente);
  std::string_view riga(dati, n);
  while (!riga.empty() && (riga.back() == '\n' || riga.back() == '\r')) riga.remove_suffix(1);
  if (riga.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue, say) starts the headers again.
    s->intestazioniFinite = false;
    // "HTTP/1.1 404 Not Found" gives state 404 and reason "Not Found"; without a second space the
    // reason is empty.
    std::size_t spazio = riga.find(' ');
    std::string_view resto = spazio == std::string_view::npos ? "" : riga.substr(spazio + 1);
    std::size_t spazio2 = resto.find(' ');
    std::string_view codice = resto.substr(0, spazio2);
    int stato = 0;
    // Digits stop counting once the value reaches 1000, so it cannot pass 9999 and overflow
    // however long the field is.
    for (char c : codice) stato = (c >= '0' && c <= '9' && stato < 1000) ? stato * 10 + (c - '0') : stato;
    s->risposta.stato = stato;
    s->risposta.motivo = spazio2 == std::string_view::npos ? "" : std::string(resto.substr(spazio2 + 1));
  } else if (riga.empty() && s->risposta.stato >= 200) {
    // The blank line after a 1xx answer does not get here, since the final answer is still to
    // come.
    s->intestazioniFinite = true;
  }
  return n;
}

std::size_t suCorpo(char* dati, std::size_t, std::size_t n, void* utente) {
  auto* s = static_cast<Scambio*>(utente);
  // The body never grows past the limit, so this cannot wrap around. A body of exactly 65536 bytes
  // fits and is not marked as cut.
  std::size_t spazio = kCorpoMassimo - s->risposta.corpo.size();
  if (n > spazio) {
    s->risposta.corpo.append(dati, spazio);
    s->troncato = true;
    return 0;  // stops the transfer: the rest is never read
  }
  s->risposta.corpo.append(dati, n);
  return n;
}

// libcurl has one limit for connection and TLS together and none for the wait for the headers;
// the separate limits are kept here, checked each time libcurl reports progress.
int suAvanzamento(void* utente, curl_off_t, curl_off_t, curl_off_t, curl_off_t caricati) {
  // A return other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; `scaduto` is set
  // first so that `causaCurl` can report it as a time-out.
  auto* s = static_cast<Scambio*>(utente);
  const ImpostazioniHttp& imp = *s->impostazioni;
  auto ora = Orologio::now();
  auto trascorso = ora - s->inizio;
  // Microseconds from the start of the transfer, 0 until that stage is reached.
  curl_off_t connesso = 0, tls = 0, pronto = 0;
  curl_easy_getinfo(s->curl, CURLINFO_CONNECT_TIME_T, &connesso);
  curl_easy_getinfo(s->curl, CURLINFO_APPCONNECT_TIME_T, &tls);
  curl_easy_getinfo(s->curl, CURLINFO_PRETRANSFER_TIME_T, &pronto);
  if (connesso == 0 && trascorso > imp.connessione) {
    s->scaduto = true;
    return 1;
  }
  // Counts from the moment of connection: connected at 2 s with the default 10 s, the exchange is
  // stopped once more than 12 s have passed.
  if (connesso > 0 && pronto == 0 &&
      trascorso - std::chrono::microseconds(connesso) > imp.handshake) {
    s->scaduto = true;
    return 1;
  }
  if (pronto > 0 && !s->richiestaScritta && static_cast<std::size_t>(caricati) >= s->daInviare)
    s->richiestaScritta = ora;
  // A slow upload does not use up this limit, because the wait starts after the last body byte.
  // Without a value in `intestazioni` there is just the total limit.
  if (imp.intestazioni && s->richiestaScritta && !s->intestazioniFinite &&
      ora - *s->richiestaScritta > *imp.intestazioni) {
    s->scaduto = true;
    return 1;
  }
  return 0;
}

Errore causaCurl(CURLcode codice, const Scambio& s, const char* dettaglio) {
  long errnoSistema = 0;
  switch (codice) {
    case CURLE_OPERATION_TIMEDOUT: return tempoScaduto();
    case CURLE_ABORTED_BY_CALLBACK:
      // An abort that is not one of our limits falls through to the general text at the end.
      if (s.scaduto) return tempoScaduto();
      break;
    case CURLE_COULDNT_RESOLVE_HOST: return Errore("nome sconosciuto");
    case CURLE_COULDNT_RESOLVE_PROXY: return Errore("proxy sconosciuto");
    case CURLE_COULDNT_CONNECT:
      // libcurl has one code for every failed connection; the system's error number tells the
      // reasons apart.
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
  // The buffer's text is preferred because it is about this transfer; when it is empty, the
  // general description of the code stands in.
  std::string testo = dettaglio && *dettaglio ? dettaglio : curl_easy_strerror(codice);
  return Errore("errore di rete (" + testo + ")");
}

// Owns one easy handle for its whole life. Copying is ruled out because two objects would release
// the same handle.
class ClientCurl final : public ClientHttp {
 public:
  explicit ClientCurl(ImpostazioniHttp impostazioni)
      : impostazioni_(std::move(impostazioni)), curl_(avviaCurl() ? curl_easy_init() : nullptr) {}
  ~ClientCurl() override {
    if (curl_) curl_easy_cleanup(curl_);
  }
  ClientCurl(const ClientCurl&) = delete;
  ClientCurl& operator=(const ClientCurl&) = delete;

  Risultato<RispostaHttp> scambia(std::string_view metodo, const std::string& url,
                                  const std::vector<std::pair<std::string, std::string>>& intestazioni,
                                  const std::string* corpo) override {
    if (!curl_) return fallimento(erroreScambio(metodo, url, Errore("libcurl non disponibile")));
    // Done before the handle is touched; the parts also serve to choose the proxy.
    auto parti = scomponiUrl(url);
    if (!parti) return fallimento(erroreScambio(metodo, url, Errore("indirizzo non valido")));

    // A reset keeps the handle's open connections; only the options start afresh.
    curl_easy_reset(curl_);
    Scambio s;
    s.impostazioni = &impostazioni_;
    s.curl = curl_;
    s.inizio = Orologio::now();
    s.daInviare = corpo ? corpo->size() : 0;

    curl_slist* lista = nullptr;
    for (const auto& [nome, valore] : intestazioni)
      lista = curl_slist_append(lista, (nome + ": " + valore).c_str());
    // libcurl's own additions, which the receiver has no use for.
    lista = curl_slist_append(lista, "Accept:");
    // A name with nothing after the colon makes libcurl leave that header out. Without "Expect" it
    // does not hold back a body to wait for a 100 Continue.
    lista = curl_slist_append(lista, "Expect:");
    // libcurl does not copy the list, so it must outlive the transfer; the guard then frees it on
    // every return.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guardia(lista, curl_slist_free_all);

    std::string proxy = proxyPer(*parti, impostazioni_.ambiente);
    // `metodo` need not end with a zero byte, while libcurl expects a C string.
    std::string metodoTesto(metodo);
    char dettaglio[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The choice is ours: an empty proxy means a direct connection, and libcurl must not apply
    // its own reading of the environment on top.
    curl_easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "");
    // Otherwise the proxy's own "200" to a CONNECT would reach `suIntestazione` and pass for the
    // receiver's finished headers.
    curl_easy_setopt(curl_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // libcurl takes just the sum, 30000 + 10000 = 40000 ms by default; `suAvanzamento` enforces
    // the two parts.
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>((impostazioni_.connessione + impostazioni_.handshake).count()));
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(impostazioni_.totale.count()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, lista);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, suIntestazione);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, suCorpo);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &s);
    // Progress is off by default, and `suAvanzamento` would then not be called at all.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, suAvanzamento);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &s);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, dettaglio);
    if (metodo == "GET" && !corpo) {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    } else {
      // This changes just the word in the request line; the POST options below still decide how
      // the body is sent.
      if (metodo != "POST") curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, metodoTesto.c_str());
      curl_easy_setopt(curl_, CURLOPT_POST, 1L);
      // The explicit length lets the body contain zero bytes. libcurl reads the caller's buffer in
      // place, so `corpo` must stay unchanged until the transfer ends.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(corpo ? corpo->size() : 0));
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, corpo ? corpo->data() : "");
    }

    CURLcode rc = curl_easy_perform(curl_);
    // The error buffer lives on this frame; the handle must not keep pointing at it.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    // `guardia` is about to free the list, so the handle must let go of it too.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    // A body cut at our limit ends in a write error for libcurl, yet counts as success here, as
    // does any failure once the headers are complete.
    if (rc == CURLE_OK || s.troncato || s.intestazioniFinite) return std::move(s.risposta);
    long codiceProxy = 0;
    curl_easy_getinfo(curl_, CURLINFO_HTTP_CONNECTCODE, &codiceProxy);
    // 0 means that no proxy answered a CONNECT, and a 2xx that the tunnel was opened, so the
    // failure lies elsewhere. A 407 is reported here with its number.
    if (codiceProxy != 0 && (codiceProxy < 200 || codiceProxy > 299))
      return fallimento(erroreScambio(
          metodo, url,
          Errore("il proxy ha rifiutato la connessione (" + std::to_string(codiceProxy) + ")")));
    return fallimento(erroreScambio(metodo, url, causaCurl(rc, s, dettaglio)));
  }

 private:
  ImpostazioniHttp impostazioni_;
  CURL* curl_;
};

}  // namespace

std::unique_ptr<ClientHttp> ClientHttp::crea(ImpostazioniHttp impostazioni) {
  return std::make_unique<ClientCurl>(std::move(impostazioni));
}

}  // namespace lettore::piattaforma
