#include "lettore/prova/ricevitore.h"

#include <algorithm>
#include <thread>

#include "lettore/base/base64.h"
#include "lettore/base/testo.h"
#include "lettore/prova/richiesta_http.h"

namespace lettore::prova {

namespace {

using Orologio = std::chrono::steady_clock;

// Waits `durata` in short steps; false, at once, when the server is stopping.
bool attendi(std::chrono::milliseconds durata, const std::atomic<bool>& fermo) {
  const auto fine = Orologio::now() + durata;
  while (Orologio::now() < fine) {
    if (fermo) return false;
    std::this_thread::sleep_for(
        std::min<Orologio::duration>(std::chrono::milliseconds(50), fine - Orologio::now()));
  }
  return !fermo;
}

}  // namespace

std::optional<std::string> RichiestaRicevuta::intestazione(std::string_view nome) const {
  return intestazioneHttp(intestazioni, nome);
}

std::string motivoUsuale(int stato) {
  switch (stato) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

std::unique_ptr<Ricevitore> Ricevitore::avvia(const std::string& host, std::uint16_t porta) {
  std::unique_ptr<Ricevitore> r(new Ricevitore());
  r->host_ = host;
  r->server_ = ServerProva::avvia(
      [p = r.get()](piattaforma::SocketTcp s, int numero, const std::atomic<bool>& fermo) {
        p->servi(std::move(s), numero, fermo);
      },
      host, porta);
  if (!r->server_) return nullptr;
  r->porta_ = r->server_->porta();
  return r;
}

Ricevitore::~Ricevitore() { ferma(); }

std::string Ricevitore::indirizzo() const {
  std::string h = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return "http://" + h + ":" + std::to_string(porta_);
}

void Ricevitore::risposta(const std::string& percorso, RispostaFinta r) {
  sequenza(percorso, {std::move(r)});
}

void Ricevitore::sequenza(const std::string& percorso, std::vector<RispostaFinta> r) {
  std::lock_guard blocco(mutex_);
  script_[percorso] = std::move(r);
  usate_[percorso] = 0;
}

void Ricevitore::credenzialiProxy(std::string utente, std::string password, bool chiudiDopo407) {
  std::lock_guard blocco(mutex_);
  autorizzazioneProxy_ = "Basic " + codificaBase64(utente + ":" + password);
  chiudiDopo407_ = chiudiDopo407;
}

void Ricevitore::gestore(Gestore g) {
  std::lock_guard blocco(mutex_);
  gestore_ = std::move(g);
}

std::vector<RichiestaRicevuta> Ricevitore::richieste() const {
  std::lock_guard blocco(mutex_);
  return richieste_;
}

void Ricevitore::ferma() {
  if (server_) server_->ferma();
}

RispostaFinta Ricevitore::decidi(const RichiestaRicevuta& r) {
  std::lock_guard blocco(mutex_);
  if (gestore_) return gestore_(r);
  auto it = script_.find(r.percorso);
  if (it == script_.end() || it->second.empty()) {
    if (r.metodo == "CONNECT") return RispostaFinta{.stato = 502};
    return RispostaFinta{.stato = 404, .corpo = R"({"errore":"percorso sconosciuto"})"};
  }
  std::size_t& usate = usate_[r.percorso];
  const RispostaFinta& scelta = it->second[std::min(usate, it->second.size() - 1)];
  ++usate;
  return scelta;
}

void Ricevitore::servi(piattaforma::SocketTcp s, int numero, const std::atomic<bool>& fermo) {
  LettoreHttp lettore(s, fermo);
  for (;;) {
    auto testa = lettore.testa();
    if (!testa) return;
    const std::size_t lunghezza = testa->lunghezzaCorpo();
    RichiestaRicevuta r;
    r.connessione = numero;
    r.metodo = std::move(testa->metodo);
    r.percorso = std::move(testa->percorso);
    r.intestazioni = std::move(testa->intestazioni);
    if (auto e = r.intestazione("Expect"); e && ugualiSenzaCaso(*e, "100-continue")) {
      if (!s.invia("HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    auto corpo = lettore.corpo(lunghezza);
    if (!corpo) return;
    r.corpo = std::move(*corpo);
    {
      std::lock_guard blocco(mutex_);
      richieste_.push_back(r);
    }

    bool chiudi = r.metodo == "CONNECT";
    std::optional<RispostaFinta> negata;
    if (r.metodo == "CONNECT") {
      std::lock_guard blocco(mutex_);
      if (autorizzazioneProxy_ && r.intestazione("Proxy-Authorization") != autorizzazioneProxy_) {
        negata = RispostaFinta{
            .stato = 407, .intestazioni = {{"Proxy-Authenticate", R"(Basic realm="prova")"}}};
        chiudi = chiudiDopo407_;
      }
    }
    RispostaFinta risposta = negata ? *negata : decidi(r);
    if (risposta.ritardo.count() > 0 && !attendi(risposta.ritardo, fermo)) return;
    std::string testo = "HTTP/1.1 " + std::to_string(risposta.stato) + " " +
                        risposta.motivo.value_or(motivoUsuale(risposta.stato)) + "\r\n";
    if (!risposta.corpo.empty()) testo += "Content-Type: application/json\r\n";
    testo += "Content-Length: " + std::to_string(risposta.corpo.size()) + "\r\n";
    for (const auto& [n, v] : risposta.intestazioni) testo += n + ": " + v + "\r\n";
    if (auto c = r.intestazione("Connection"); c && ugualiSenzaCaso(*c, "close")) chiudi = true;
    if (chiudi) testo += "Connection: close\r\n";
    testo += "\r\n";
    testo += risposta.corpo;
    if (risposta.chiudiDopo) {
      testo.resize(std::min(testo.size(), *risposta.chiudiDopo));
      if (!testo.empty()) (void)s.invia(testo);
      return;
    }
    if (!s.invia(testo) || chiudi) return;
  }
}

}  // namespace lettore::prova
