#include "lettore/ipp/ipp.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <variant>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/tcp.h"
#include "lettore/piattaforma/tls.h"

namespace lettore::ipp {

namespace {

using Orologio = std::chrono::steady_clock;

// The header block of an answer; far above what any printer sends.
constexpr std::size_t kMassimeIntestazioni = 64 * 1024;
// A chunk-size line with its extensions.
constexpr std::size_t kMassimaRigaBlocco = 1024;

// What begins the error of a reading that went over TLS and failed there.
constexpr std::string_view kTlsFallito = "IPP su TLS non riuscito: ";

std::string traParentesi(const std::string& ip) {
  return ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
}

std::string conPorta(const std::string& ip, std::uint16_t porta) {
  return traParentesi(ip) + ":" + std::to_string(porta);
}

// The connection of one request, plain or over TLS: the HTTP exchange is one code for both.
class Connessione {
 public:
  explicit Connessione(piattaforma::ConnessioneTcp c) : c_(std::move(c)) {}
  explicit Connessione(piattaforma::ConnessioneTls c) : c_(std::move(c)) {}

  Esito invia(std::string_view dati, Orologio::time_point scadenza) {
    return std::visit([&](auto& c) { return c.invia(dati, scadenza); }, c_);
  }
  Risultato<std::optional<std::size_t>> ricevi(std::span<std::uint8_t> buffer,
                                               Orologio::time_point scadenza) {
    return std::visit([&](auto& c) { return c.ricevi(buffer, scadenza); }, c_);
  }

 private:
  std::variant<piattaforma::ConnessioneTcp, piattaforma::ConnessioneTls> c_;
};

// A code without a case here is shown as four hexadecimal digits, so 0x040A becomes "0x040a" in
// the error text.
std::string nomeStato(std::uint16_t codice) {
  switch (codice) {
    case 0x0400:
      return "client-error-bad-request";
    case 0x0401:
      return "client-error-forbidden";
    case 0x0402:
      return "client-error-not-authenticated";
    case 0x0403:
      return "client-error-not-authorized";
    case 0x0406:
      return "client-error-not-found";
    case 0x0500:
      return "server-error-internal-error";
    case 0x0501:
      return "server-error-operation-not-supported";
    case 0x0502:
      return "server-error-service-unavailable";
    case 0x0503:
      return "server-error-version-not-supported";
    case 0x0507:
      return "server-error-busy";
    default:
      return fmt::format("0x{:04x}", codice);
  }
}

struct RispostaHttp {
  int stato = 0;
  std::string corpo;  // only for status 200
};

// Reads one HTTP answer from `c` by `scadenza`. The body is kept only for status 200, and never
// beyond the 1 MiB an IPP answer may have: a length that claims more is refused before a byte of
// the body is read.
class LettoreHttp {
 public:
  LettoreHttp(Connessione& c, Orologio::time_point scadenza, std::string dove)
      : c_(c), scadenza_(scadenza), dove_(std::move(dove)) {}

  // After a failed `leggi`: whether a status line had come, and whether the deadline ended it.
  bool statoRicevuto() const { return statoRicevuto_; }
  bool scaduto() const { return scaduto_; }

  Risultato<RispostaHttp> leggi() {
    RispostaHttp r;
    bool chunked = false;
    std::optional<std::size_t> lunghezza;
    // Interim answers (100 Continue) come before the real one.
    for (;;) {
      auto testa = blocco();
      if (!testa) return fallimento(testa.error());
      auto riga = prossimaRiga(*testa);
      if (!riga.starts_with("HTTP/1.") || riga.size() < 12 || riga[8] != ' ')
        return fallimento(dove_ + ": risposta non HTTP");
      const std::string_view cifre = riga.substr(9, 3);
      if (!std::all_of(cifre.begin(), cifre.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return fallimento(dove_ + ": risposta non HTTP");
      r.stato = (cifre[0] - '0') * 100 + (cifre[1] - '0') * 10 + (cifre[2] - '0');
      statoRicevuto_ = true;
      if (r.stato >= 100 && r.stato < 200) continue;
      std::string_view resto = *testa;
      while (!resto.empty()) {
        auto intestazione = prossimaRiga(resto);
        const auto dp = intestazione.find(':');
        if (dp == std::string_view::npos) continue;
        const auto nome = rifila(intestazione.substr(0, dp), kSpaziRiga);
        const auto valore = rifila(intestazione.substr(dp + 1), kSpaziRiga);
        if (ugualiSenzaCaso(nome, "Content-Length")) {
          auto n = numero(valore, 10);
          if (!n) return fallimento(dove_ + ": Content-Length non valido");
          lunghezza = *n;
        } else if (ugualiSenzaCaso(nome, "Transfer-Encoding")) {
          chunked = minuscolo(valore).find("chunked") != std::string::npos;
        }
      }
      break;
    }
    if (r.stato != 200) return r;
    if (chunked) {
      auto e = corpoABlocchi(r.corpo);
      if (!e) return fallimento(e.error());
    } else if (lunghezza) {
      if (*lunghezza > kMassimaRisposta) return fallimento(troppoLunga());
      auto e = riempi(*lunghezza, false);
      if (!e) return fallimento(e.error());
      r.corpo = dati_.substr(pos_, *lunghezza);
    } else {
      // Neither length nor chunks: the body ends when the printer closes.
      for (;;) {
        if (dati_.size() - pos_ > kMassimaRisposta) return fallimento(troppoLunga());
        auto letti = ricevi();
        if (!letti) return fallimento(letti.error());
        if (*letti == 0) break;
      }
      r.corpo = dati_.substr(pos_);
    }
    return r;
  }

 private:
  // A number in `base` that fits comfortably (no count from the wire overflows).
  static std::optional<std::size_t> numero(std::string_view s, int base) {
    // Fifteen hexadecimal digits stay below 2^60, which a 64-bit size_t holds with room for the
    // small sums made later. An empty text is refused, as is a sign or an inner blank further
    // down.
    if (s.empty() || s.size() > 15) return std::nullopt;
    std::size_t n = 0;
    for (char ch : s) {
      int cifra;
      if (ch >= '0' && ch <= '9')
        cifra = ch - '0';
      else if (base == 16 && ch >= 'a' && ch <= 'f')
        cifra = ch - 'a' + 10;
      else if (base == 16 && ch >= 'A' && ch <= 'F')
        cifra = ch - 'A' + 10;
      else
        return std::nullopt;
      // With base 16, "1f4" goes from 1 to 31 to 500.
      n = n * static_cast<std::size_t>(base) + static_cast<std::size_t>(cifra);
    }
    return n;
  }

  // Returns the text before the first CRLF and moves `s` past it. Without a CRLF it returns all
  // that is left and empties `s`; the last header field comes out this way, because `blocco` has
  // removed the line end after it.
  static std::string_view prossimaRiga(std::string_view& s) {
    const auto f = s.find("\r\n");
    std::string_view riga = s.substr(0, f);
    s = f == std::string_view::npos ? std::string_view() : s.substr(f + 2);
    return riga;
  }

  Errore troppoLunga() const { return Errore(dove_ + ": risposta IPP oltre il limite di 1 MiB"); }

  // Reads more bytes: how many (0 when the printer closed), or an error at the deadline.
  Risultato<std::size_t> ricevi() {
    std::array<std::uint8_t, 16384> buffer{};
    auto n = c_.ricevi(buffer, scadenza_);
    if (!n) return fallimento(n.error());
    if (!*n) {
      scaduto_ = true;
      return fallimento(dove_ + ": risposta non completa entro il tempo limite");
    }
    dati_.append(reinterpret_cast<const char*>(buffer.data()), **n);
    return **n;
  }

  // Until `quanti` bytes wait past `pos_`; the printer closing first is an error.
  Esito riempi(std::size_t quanti, bool) {
    // `pos_` never goes past the end of `dati_`, so this unsigned subtraction cannot wrap. Bytes
    // already waiting from an earlier read count, and no read is made if they are enough.
    while (dati_.size() - pos_ < quanti) {
      auto n = ricevi();
      if (!n) return fallimento(n.error());
      if (*n == 0) return fallimento(dove_ + ": risposta troncata");
    }
    return {};
  }

  // One block ending in an empty line (a header block), without that line.
  Risultato<std::string_view> blocco() {
    std::size_t cercaDa = pos_;
    for (;;) {
      const auto fine = dati_.find("\r\n\r\n", cercaDa);
      if (fine != std::string::npos) {
        // The block is copied because `dati_` may move its storage as it grows. The returned view
        // points into `testa_` and holds until the next call of this method.
        testa_ = dati_.substr(pos_, fine - pos_);
        pos_ = fine + 4;
        return std::string_view(testa_);
      }
      if (dati_.size() - pos_ > kMassimeIntestazioni)
        return fallimento(dove_ + ": intestazioni HTTP troppo lunghe");
      // The four-byte end mark may be split between two reads, for example "\r\n\r" and then "\n",
      // so the search resumes three bytes before the end and not at the start.
      cercaDa = std::max(pos_, dati_.size() >= 3 ? dati_.size() - 3 : 0);
      auto n = ricevi();
      if (!n) return fallimento(n.error());
      if (*n == 0) return fallimento(dove_ + ": risposta troncata");
    }
  }

  // One line ending in CRLF, at most `massimo` bytes.
  Risultato<std::string> riga(std::size_t massimo) {
    std::size_t cercaDa = pos_;
    for (;;) {
      const auto fine = dati_.find("\r\n", cercaDa);
      if (fine != std::string::npos) {
        std::string r = dati_.substr(pos_, fine - pos_);
        pos_ = fine + 2;
        return r;
      }
      if (dati_.size() - pos_ > massimo) return fallimento(dove_ + ": blocco HTTP non valido");
      // One byte back is enough here: a CR may be the last byte read, with its LF still to come.
      cercaDa = std::max(pos_, dati_.size() >= 1 ? dati_.size() - 1 : 0);
      auto n = ricevi();
      if (!n) return fallimento(n.error());
      if (*n == 0) return fallimento(dove_ + ": risposta troncata");
    }
  }

  // Joins the chunks into `corpo`: for "5\r\nhello\r\n0\r\n\r\n" it adds five bytes, meets the
  // zero size and then reads the empty line that ends the trailers.
  Esito corpoABlocchi(std::string& corpo) {
    for (;;) {
      auto testa = riga(kMassimaRigaBlocco);
      if (!testa) return fallimento(testa.error());
      std::string_view t = *testa;
      // A size may carry extensions after a semicolon: "1a;x=y" is cut to "1a", which is 26.
      t = rifila(t.substr(0, t.find(';')), kSpaziRiga);
      auto n = numero(t, 16);
      if (!n) return fallimento(dove_ + ": blocco HTTP non valido");
      if (*n == 0) break;
      // `corpo` never exceeds the limit, so the subtraction cannot wrap. It is checked before the
      // data is awaited, so a chunk that claims too much costs no reading.
      if (*n > kMassimaRisposta - corpo.size()) return fallimento(troppoLunga());
      // Two bytes more than the size, for the CRLF that closes each chunk.
      auto e = riempi(*n + 2, false);
      if (!e) return fallimento(e.error());
      corpo.append(dati_, pos_, *n);
      // Data not followed by CRLF means that the declared size and the content disagree, and the
      // next size line could not be found reliably.
      if (dati_.compare(pos_ + *n, 2, "\r\n") != 0)
        return fallimento(dove_ + ": blocco HTTP non valido");
      pos_ += *n + 2;
      compatta();
    }
    // Trailer fields up to the empty line.
    for (std::size_t letti = 0;;) {
      auto r = riga(kMassimaRigaBlocco);
      if (!r) return fallimento(r.error());
      if (r->empty()) return {};
      letti += r->size();
      if (letti > kMassimeIntestazioni)
        return fallimento(dove_ + ": intestazioni HTTP troppo lunghe");
    }
  }

  // Drops what was consumed, so that a long drip of small chunks does not grow the buffer.
  void compatta() {
    // Erasing moves the bytes that remain, so it waits until more than 64 KiB are consumed instead
    // of running after each small chunk. No view into `dati_` is held across this call.
    if (pos_ > 65536) {
      dati_.erase(0, pos_);
      pos_ = 0;
    }
  }

  Connessione& c_;
  Orologio::time_point scadenza_;
  std::string dove_;
  std::string dati_;
  std::size_t pos_ = 0;
  std::string testa_;
  bool statoRicevuto_ = false;
  bool scaduto_ = false;
};

// Tls: a plain request that points to TLS (HTTP 426, or no HTTP answer from a port that accepted).
enum class Esiti { Ok, NonTrovato, VersioneRifiutata, Tls };

struct EsitoRichiesta {
  Esiti esito = Esiti::Ok;
  Messaggio risposta;
  std::string impronta;  // over TLS: the printer's fingerprint
};

// Atomic, so that requests made from several threads take different ids.
std::atomic<std::uint32_t> prossimoId{1};

std::vector<std::uint8_t> corpoRichiesta(const std::string& uri, std::uint8_t minore,
                                         const std::vector<std::string>& attributi,
                                         std::uint32_t id) {
  Messaggio m;
  // `minore` alone selects the version: 0 gives 2.0 and 1 gives 1.1.
  m.versioneMaggiore = minore == 0 ? 2 : 1;
  m.versioneMinore = minore;
  m.codice = GetPrinterAttributes;
  m.idRichiesta = id;
  auto testo = [](std::uint8_t t, std::string s) { return Valore{t, std::move(s), {}}; };
  // IPP requires the charset first and the natural language second in the operation group, so the
  // order of these additions matters.
  m.attributi.push_back({gruppo::Operazione, "attributes-charset", {testo(tag::Charset, "utf-8")}});
  m.attributi.push_back(
      {gruppo::Operazione, "attributes-natural-language", {testo(tag::Lingua, "en")}});
  m.attributi.push_back({gruppo::Operazione, "printer-uri", {testo(tag::Uri, uri)}});
  // The requested names form a single attribute with one keyword value per name.
  Attributo richiesti{gruppo::Operazione, "requested-attributes", {}};
  for (const std::string& a : attributi) richiesti.valori.push_back(testo(tag::ParolaChiave, a));
  m.attributi.push_back(std::move(richiesti));
  return codifica(m);
}

// One request: IPP version 2.0, or 1.1 with `versione11`, to `percorso`, plain or over TLS.
Risultato<EsitoRichiesta> richiesta(const std::string& ip, std::uint16_t porta,
                                    const std::string& percorso, bool versione11,
                                    const std::vector<std::string>& attributi, const Limiti& limiti,
                                    bool tls) {
  const auto scadenza = Orologio::now() + limiti.richiesta;
  const std::string host = conPorta(ip, porta);
  const std::string dove = (tls ? "https://" : "http://") + host + percorso;
  // 631 is ipps's own port too: its URI names none.
  const std::string uri =
      tls ? "ipps://" + (porta == kPortaIpp ? traParentesi(ip) : host) + percorso
          : "ipp://" + host + percorso;
  const auto corpo = corpoRichiesta(uri, versione11 ? 1 : 0, attributi, prossimoId++);

  auto tcp = piattaforma::ConnessioneTcp::avvia(ip, porta);
  if (!tcp) return fallimento(tcp.error());
  auto connessa = tcp->attendi(scadenza);
  if (!connessa) return fallimento(connessa.error());
  if (!*connessa) return fallimento("connessione a " + host + ": tempo scaduto");

  EsitoRichiesta esito;
  std::optional<Connessione> c;
  if (tls) {
    auto t = piattaforma::ConnessioneTls::apri(std::move(*tcp), scadenza);
    if (!t) return fallimento(Errore::avvolgi(dove + ": %w", t.error()));
    esito.impronta = t->impronta();
    c.emplace(std::move(*t));
  } else {
    c.emplace(std::move(*tcp));
  }
  // The port accepted, yet no HTTP answer came before the deadline: a port that speaks only TLS
  // (it resets, closes, or answers with an alert).
  const auto senzaHttp = [&](const Errore& e) -> Risultato<EsitoRichiesta> {
    if (tls) return fallimento(e);
    return EsitoRichiesta{Esiti::Tls, {}, {}};
  };

  std::string testo = fmt::format(
      "POST {} HTTP/1.1\r\nHost: {}\r\nContent-Type: application/ipp\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n",
      percorso, host, corpo.size());
  testo.append(reinterpret_cast<const char*>(corpo.data()), corpo.size());
  auto inviata = c->invia(testo, scadenza);
  if (!inviata) {
    if (Orologio::now() >= scadenza) return fallimento(inviata.error());
    return senzaHttp(inviata.error());
  }

  LettoreHttp lettore(*c, scadenza, dove);
  auto http = lettore.leggi();
  c.reset();
  if (!http) {
    if (lettore.statoRicevuto() || lettore.scaduto()) return fallimento(http.error());
    return senzaHttp(http.error());
  }
  if (http->stato == 426 && !tls) return EsitoRichiesta{Esiti::Tls, {}, {}};
  if (http->stato == 404) return EsitoRichiesta{Esiti::NonTrovato, {}, {}};
  if (http->stato != 200) return fallimento(fmt::format("{}: risposta HTTP {}", dove, http->stato));

  auto m = decodifica(
      std::span(reinterpret_cast<const std::uint8_t*>(http->corpo.data()), http->corpo.size()));
  if (!m) return fallimento(Errore::avvolgi(dove + ": %w", m.error()));
  if (m->codice == ErroreServerVersioneNonSupportata) {
    esito.esito = Esiti::VersioneRifiutata;
  } else if (m->codice == ErroreClienteNonTrovato) {
    esito.esito = Esiti::NonTrovato;
  } else if (m->codice > 0x00FF) {
    return fallimento(fmt::format("{}: stato IPP {}", dove, nomeStato(m->codice)));
  } else {
    esito.risposta = std::move(*m);
  }
  return esito;
}

// The paths in turn, with the version retry, over one kind of connection. Over plain IPP, an
// answer that points to TLS ends the turn (Esiti::Tls).
Risultato<EsitoRichiesta> percorsi(const std::string& ip, std::uint16_t porta,
                                   const std::vector<std::string>& attributi, const Limiti& limiti,
                                   bool tls) {
  // Over TLS the caller's "IPP su TLS non riuscito" says where.
  const std::string dove = tls ? "" : "IPP su " + conPorta(ip, porta) + ": ";
  bool versione11 = false;
  for (const char* percorso : {"/ipp/print", "/ipp", "/"}) {
    auto r = richiesta(ip, porta, percorso, versione11, attributi, limiti, tls);
    if (r && r->esito == Esiti::VersioneRifiutata && !versione11) {
      // The printer speaks 1.1 only: every later request too.
      versione11 = true;
      r = richiesta(ip, porta, percorso, versione11, attributi, limiti, tls);
    }
    if (!r) return r;
    switch (r->esito) {
      case Esiti::Ok:
      case Esiti::Tls:
        return r;
      case Esiti::NonTrovato:
        continue;
      case Esiti::VersioneRifiutata:
        return fallimento(dove + "versione 1.1 rifiutata");
    }
  }
  return fallimento(dove + "nessuna stampante su /ipp/print, /ipp e /");
}

}  // namespace

const std::vector<std::string>& attributiLettura() {
  static const std::vector<std::string> nomi = {"printer-make-and-model",
                                                "printer-device-id",
                                                "printer-name",
                                                "printer-location",
                                                "printer-info",
                                                "printer-up-time",
                                                "printer-state",
                                                "printer-state-reasons",
                                                "printer-impressions-completed",
                                                "printer-impressions-completed-col",
                                                "printer-supply",
                                                "printer-supply-description",
                                                "printer-alert",
                                                "printer-alert-description",
                                                "printer-input-tray",
                                                "printer-uri-supported",
                                                // returned only when named
                                                "printer-uuid"};
  return nomi;
}

Risultato<Messaggio> getPrinterAttributes(const std::string& ip, std::uint16_t porta,
                                          const std::vector<std::string>& attributi,
                                          const Limiti& limiti, std::string* impronta) {
  auto r = percorsi(ip, porta, attributi, limiti, false);
  if (!r) return fallimento(r.error());
  if (r->esito == Esiti::Tls) {
    // Once more from the first path, each request on a connection that starts with TLS.
    r = percorsi(ip, porta, attributi, limiti, true);
    if (!r) return fallimento(Errore::avvolgi(std::string(kTlsFallito) + "%w", r.error()));
    if (impronta != nullptr) *impronta = std::move(r->impronta);
  }
  return std::move(r->risposta);
}

bool richiedeTls(const Errore& e) {
  for (const Errore* p = &e; p != nullptr; p = p->causa())
    if (p->messaggio().starts_with(kTlsFallito)) return true;
  return false;
}

// An answer without the attribute, or without usable members, leaves both counts as BnColore
// initialises them. With members monochrome 1200 and full-color 300 the result is `bn` 1200 and
// `colore` 300.
BnColore bnColoreDa(const Messaggio& risposta) {
  BnColore r;
  const Attributo* a = risposta.trova("printer-impressions-completed-col");
  if (a == nullptr) return r;
  for (const Valore& v : a->valori) {
    const Collezione* c = v.collezione();
    // A value that is not a collection is passed over, so that a later one can still be used.
    if (c == nullptr) continue;
    for (const Membro& m : c->membri) {
      const std::int64_t* n = m.valori.empty() ? nullptr : m.valori.front().intero();
      // Takes just a first value that has the plain integer tag and is not negative; a member
      // without values gives a null pointer and is skipped.
      if (n == nullptr || m.valori.front().tag != tag::Intero || *n < 0) continue;
      if (m.nome == "monochrome") r.bn = *n;
      if (m.nome == "full-color") r.colore = *n;
    }
    // The first collection settles the result, even if neither count was found in it.
    break;
  }
  return r;
}

// Success means that the printer answered, not that it keeps these counts: the caller must still
// look at the fields of the result.
Risultato<BnColore> leggiBnColore(const std::string& ip, std::uint16_t porta) {
  // Over TLS when the printer wants it, as the whole reading.
  auto r = getPrinterAttributes(ip, porta, {"printer-impressions-completed-col"});
  if (!r) return fallimento(r.error());
  return bnColoreDa(*r);
}

}  // namespace lettore::ipp
