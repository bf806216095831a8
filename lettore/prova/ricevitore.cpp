#include "lettore/prova/ricevitore.h"

#include <algorithm>
#include <array>

namespace lettore::prova {
inline namespace http {

namespace {

using Orologio = std::chrono::steady_clock;
constexpr auto kPasso = std::chrono::milliseconds(50);

char minuscola(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ugualiSenzaCaso(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscola(a[i]) != minuscola(b[i])) return false;
  return true;
}

std::string_view senzaSpazi(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> RichiestaRicevuta::intestazione(std::string_view nome) const {
  for (const auto& [n, v] : intestazioni)
    if (ugualiSenzaCaso(n, nome)) return v;
  return std::nullopt;
}

std::string base64(std::string_view dati) {
  static constexpr char alfabeto[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (std::size_t i = 0; i < dati.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(dati[i]) << 16;
    if (i + 1 < dati.size()) n |= static_cast<std::uint8_t>(dati[i + 1]) << 8;
    if (i + 2 < dati.size()) n |= static_cast<std::uint8_t>(dati[i + 2]);
    r += alfabeto[(n >> 18) & 63];
    r += alfabeto[(n >> 12) & 63];
    r += i + 1 < dati.size() ? alfabeto[(n >> 6) & 63] : '=';
    r += i + 2 < dati.size() ? alfabeto[n & 63] : '=';
  }
  return r;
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
  auto ascolto = piattaforma::AscoltoTcp::apri(host, porta);
  if (!ascolto) return nullptr;
  std::unique_ptr<Ricevitore> r(new Ricevitore());
  r->host_ = host;
  r->porta_ = ascolto->porta();
  r->ascolto_ = std::make_unique<piattaforma::AscoltoTcp>(std::move(*ascolto));
  r->accoglienza_ = std::thread([p = r.get()] { p->accogli(); });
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
  autorizzazioneProxy_ = "Basic " + base64(utente + ":" + password);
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
  if (fermo_.exchange(true)) return;
  if (accoglienza_.joinable()) accoglienza_.join();
  std::vector<std::thread> servitori;
  {
    std::lock_guard blocco(mutex_);
    servitori.swap(servitori_);
  }
  for (auto& t : servitori) t.join();
  ascolto_.reset();
}

bool Ricevitore::attendi(std::chrono::milliseconds durata) {
  auto fine = Orologio::now() + durata;
  while (Orologio::now() < fine) {
    if (fermo_) return false;
    std::this_thread::sleep_for(std::min<Orologio::duration>(kPasso, fine - Orologio::now()));
  }
  return !fermo_;
}

void Ricevitore::accogli() {
  while (!fermo_) {
    auto c = ascolto_->accetta(Orologio::now() + kPasso);
    if (!c || !*c) continue;
    int numero = ++connessioni_;
    std::lock_guard blocco(mutex_);
    servitori_.emplace_back(
        [this, s = std::move(**c), numero]() mutable { servi(std::move(s), numero); });
  }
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

void Ricevitore::servi(piattaforma::SocketTcp s, int numero) {
  std::string dati;
  std::array<std::uint8_t, 16384> buffer{};
  // Reads until `dati` holds at least `quanti` bytes; false when the peer closed or we stop.
  auto leggiAlmeno = [&](std::size_t quanti) {
    while (dati.size() < quanti) {
      if (fermo_) return false;
      auto n = s.ricevi(buffer, Orologio::now() + kPasso);
      if (!n) return false;
      if (!*n) continue;
      if (**n == 0) return false;
      dati.append(reinterpret_cast<const char*>(buffer.data()), **n);
    }
    return true;
  };
  for (;;) {
    std::size_t fineTesta;
    while ((fineTesta = dati.find("\r\n\r\n")) == std::string::npos) {
      if (!leggiAlmeno(dati.size() + 1)) return;
    }
    RichiestaRicevuta r;
    r.connessione = numero;
    std::string_view testa(dati.data(), fineTesta);
    std::size_t fineRiga = testa.find("\r\n");
    std::string_view prima = testa.substr(0, fineRiga);
    std::size_t a = prima.find(' ');
    std::size_t b = prima.rfind(' ');
    if (a == std::string_view::npos || a == b) return;
    r.metodo = std::string(prima.substr(0, a));
    r.percorso = std::string(prima.substr(a + 1, b - a - 1));
    std::string_view resto = fineRiga == std::string_view::npos ? "" : testa.substr(fineRiga + 2);
    while (!resto.empty()) {
      std::size_t f = resto.find("\r\n");
      std::string_view riga = resto.substr(0, f);
      resto = f == std::string_view::npos ? "" : resto.substr(f + 2);
      std::size_t dp = riga.find(':');
      if (dp == std::string_view::npos) continue;
      r.intestazioni.emplace_back(std::string(riga.substr(0, dp)),
                                  std::string(senzaSpazi(riga.substr(dp + 1))));
    }
    dati.erase(0, fineTesta + 4);
    if (auto e = r.intestazione("Expect"); e && ugualiSenzaCaso(*e, "100-continue")) {
      if (!s.invia("HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    std::size_t lunghezza = 0;
    if (auto l = r.intestazione("Content-Length")) {
      for (char c : *l)
        if (c >= '0' && c <= '9') lunghezza = lunghezza * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!leggiAlmeno(lunghezza)) return;
    r.corpo = dati.substr(0, lunghezza);
    dati.erase(0, lunghezza);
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
    if (risposta.ritardo.count() > 0 && !attendi(risposta.ritardo)) return;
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

}  // namespace http
}  // namespace lettore::prova
