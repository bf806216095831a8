#include "lettore/piattaforma/http.h"

#include <array>
#include <cstdint>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore::piattaforma {

namespace {

bool cifra(char c) { return c >= '0' && c <= '9'; }

// Proxy settings lose spaces, tabs and line ends around them, nothing more: a vertical tab or a
// form feed left at an end is a control character, which leggiProxy rejects.
constexpr std::string_view kSpaziProxy = " \t\n\r";

// Dotted decimal with four parts of 0-255 and no leading zeros (which some resolvers would read
// as octal).
std::optional<std::array<std::uint8_t, 4>> leggiIPv4(std::string_view s) {
  std::array<std::uint8_t, 4> ip{};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && cifra(s[n]) && n < 3) v = v * 10 + static_cast<unsigned>(s[n++] - '0');
    if (n == 0 || v > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    ip[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    s.remove_prefix(n);
  }
  if (!s.empty()) return std::nullopt;
  return ip;
}

int esadecimale(char c) {
  if (cifra(c)) return c - '0';
  c = minuscola(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// RFC 4291 text form, with "::" and a trailing dotted IPv4 part; no zone.
std::optional<std::array<std::uint8_t, 16>> leggiIPv6(std::string_view s) {
  std::array<std::uint16_t, 8> gruppi{};
  int n = 0;
  int doppio = -1;
  if (s.starts_with("::")) {
    doppio = 0;
    s.remove_prefix(2);
  }
  while (!s.empty()) {
    if (n == 8) return std::nullopt;
    // A dotted IPv4 tail fills two groups.
    std::size_t fine = s.find(':');
    std::string_view parte = s.substr(0, fine);
    if (fine == std::string_view::npos && parte.find('.') != std::string_view::npos) {
      auto v4 = leggiIPv4(parte);
      if (!v4 || n > 6) return std::nullopt;
      gruppi[static_cast<std::size_t>(n++)] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
      gruppi[static_cast<std::size_t>(n++)] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
      s = {};
      break;
    }
    if (parte.empty() || parte.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : parte) {
      int h = esadecimale(c);
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(h);
    }
    gruppi[static_cast<std::size_t>(n++)] = static_cast<std::uint16_t>(v);
    if (fine == std::string_view::npos) {
      s = {};
      break;
    }
    s.remove_prefix(fine + 1);
    if (s.starts_with(":")) {
      if (doppio >= 0) return std::nullopt;
      doppio = n;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;  // a single trailing ":"
    }
  }
  if (doppio < 0 && n != 8) return std::nullopt;
  if (doppio >= 0 && n == 8) return std::nullopt;
  std::array<std::uint16_t, 8> pieni{};
  if (doppio >= 0) {
    for (int i = 0; i < doppio; ++i) pieni[static_cast<std::size_t>(i)] = gruppi[static_cast<std::size_t>(i)];
    int coda = n - doppio;
    for (int i = 0; i < coda; ++i)
      pieni[static_cast<std::size_t>(8 - coda + i)] = gruppi[static_cast<std::size_t>(doppio + i)];
  } else {
    pieni = gruppi;
  }
  std::array<std::uint8_t, 16> ip{};
  for (std::size_t i = 0; i < 8; ++i) {
    ip[2 * i] = static_cast<std::uint8_t>(pieni[i] >> 8);
    ip[2 * i + 1] = static_cast<std::uint8_t>(pieni[i] & 0xff);
  }
  return ip;
}

}  // namespace

const Errore& tempoScaduto() {
  static const Errore errore("tempo scaduto");
  return errore;
}

bool eTempoScaduto(const Errore& errore) {
  for (const Errore* e = &errore; e != nullptr; e = e->causa())
    if (e->stesso(tempoScaduto())) return true;
  return false;
}

namespace {
// The one prefix `erroreScambio` writes; `causaScambio` recognises it by the whole message being
// exactly that prefix followed by the cause's message.
std::string prefissoScambio(std::string_view metodo, std::string_view url) {
  return std::string(metodo) + " " + std::string(url) + ": ";
}
bool sembraMetodo(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return true;
}
}  // namespace

Errore erroreScambio(std::string_view metodo, std::string_view url, const Errore& causa) {
  // The URL may hold "%" (escapes), which the wrapping format would otherwise read.
  std::string formato;
  for (char c : prefissoScambio(metodo, url)) {
    formato += c;
    if (c == '%') formato += '%';
  }
  formato += "%w";
  return Errore::avvolgi(formato, causa);
}

const Errore* causaScambio(const Errore& errore) {
  for (const Errore* e = &errore; e != nullptr; e = e->causa()) {
    const Errore* c = e->causa();
    if (c == nullptr) return nullptr;
    const std::string& m = e->messaggio();
    const std::string& interno = c->messaggio();
    if (m.size() < interno.size() + 2 || !m.ends_with(interno)) continue;
    std::string_view testa(m.data(), m.size() - interno.size());
    if (!testa.ends_with(": ")) continue;
    testa.remove_suffix(2);
    std::size_t spazio = testa.find(' ');
    if (spazio == std::string_view::npos) continue;
    std::string_view url = testa.substr(spazio + 1);
    if (sembraMetodo(testa.substr(0, spazio)) && url.find("://") != std::string_view::npos &&
        url.find(' ') == std::string_view::npos)
      return c;
  }
  return nullptr;
}

std::optional<Url> scomponiUrl(std::string_view testo) {
  for (char c : testo)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  Url u;
  std::size_t duepunti = testo.find(':');
  if (duepunti == std::string_view::npos || duepunti == 0) return std::nullopt;
  std::string_view schema = testo.substr(0, duepunti);
  auto lettera = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!lettera(schema[0])) return std::nullopt;
  for (char c : schema)
    if (!lettera(c) && !cifra(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  u.schema = std::string(schema);
  std::string_view resto = testo.substr(duepunti + 1);
  if (!resto.starts_with("//")) return std::nullopt;  // no authority, so no host
  resto.remove_prefix(2);
  std::size_t fineAutorita = resto.find_first_of("/?#");
  std::string_view autorita = resto.substr(0, fineAutorita);
  resto = fineAutorita == std::string_view::npos ? std::string_view() : resto.substr(fineAutorita);
  if (std::size_t chiocciola = autorita.rfind('@'); chiocciola != std::string_view::npos) {
    u.utente = true;
    autorita.remove_prefix(chiocciola + 1);
  }
  std::string_view porta;
  if (autorita.starts_with("[")) {
    std::size_t chiusa = autorita.find(']');
    if (chiusa == std::string_view::npos) return std::nullopt;
    std::string_view dentro = autorita.substr(1, chiusa - 1);
    if (!leggiIPv6(dentro)) return std::nullopt;
    u.host = std::string(dentro);
    std::string_view dopo = autorita.substr(chiusa + 1);
    if (!dopo.empty()) {
      if (dopo.front() != ':') return std::nullopt;
      porta = dopo.substr(1);
    }
  } else {
    std::size_t dp = autorita.rfind(':');
    if (dp != std::string_view::npos) {
      porta = autorita.substr(dp + 1);
      autorita = autorita.substr(0, dp);
    }
    if (autorita.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    u.host = std::string(autorita);
  }
  if (u.host.empty()) return std::nullopt;
  for (char c : porta)
    if (!cifra(c)) return std::nullopt;
  if (porta.size() > 5 || (!porta.empty() && std::stoul(std::string(porta)) > 65535))
    return std::nullopt;
  u.porta = std::string(porta);
  std::size_t finePercorso = resto.find_first_of("?#");
  u.percorso = std::string(resto.substr(0, finePercorso));
  if (finePercorso != std::string_view::npos) {
    std::string_view coda = resto.substr(finePercorso);
    std::size_t cancelletto = coda.find('#');
    u.query = coda.front() == '?';
    u.frammento = cancelletto != std::string_view::npos;
  }
  return u;
}

bool hostLocale(std::string_view host) {
  if (host == "localhost") return true;
  if (auto v4 = leggiIPv4(host)) return (*v4)[0] == 127;
  if (auto v6 = leggiIPv6(host)) {
    const auto& b = *v6;
    bool zeri10 = true;
    for (std::size_t i = 0; i < 10; ++i) zeri10 = zeri10 && b[i] == 0;
    if (zeri10 && b[10] == 0 && b[11] == 0) {
      for (std::size_t i = 12; i < 15; ++i)
        if (b[i] != 0) return false;
      return b[15] == 1;  // ::1
    }
    return zeri10 && b[10] == 0xff && b[11] == 0xff && b[12] == 127;  // ::ffff:127.x.x.x
  }
  return false;
}

std::string proxyPer(const Url& url, const std::function<std::string(const char*)>& ambiente) {
  auto leggi = [&](const char* nome) {
    return ambiente ? ambiente(nome) : variabile(nome);
  };
  auto una = [&](const char* grande, const char* piccolo) {
    std::string v = leggi(grande);
    return v.empty() ? leggi(piccolo) : v;
  };
  if (hostLocale(url.host)) return "";
  std::string schema = minuscolo(url.schema);
  std::string proxy;
  if (schema == "https") proxy = una("HTTPS_PROXY", "https_proxy");
  else if (schema == "http") proxy = una("HTTP_PROXY", "http_proxy");
  proxy = std::string(rifila(proxy, kSpaziProxy));
  if (proxy.empty()) return "";
  std::string host = minuscolo(url.host);
  const std::string esenti = una("NO_PROXY", "no_proxy");
  std::string_view elenco = esenti;
  while (!elenco.empty()) {
    std::size_t virgola = elenco.find(',');
    std::string_view voce = rifila(elenco.substr(0, virgola), kSpaziProxy);
    elenco = virgola == std::string_view::npos ? std::string_view() : elenco.substr(virgola + 1);
    if (voce == "*") return "";
    // An entry may carry a port; it is matched by host alone.
    if (voce.starts_with("[")) {
      std::size_t chiusa = voce.find(']');
      if (chiusa != std::string_view::npos) voce = voce.substr(1, chiusa - 1);
    } else if (voce.find(':') == voce.rfind(':') && voce.find(':') != std::string_view::npos) {
      voce = voce.substr(0, voce.find(':'));
    }
    if (voce.starts_with("*.")) voce.remove_prefix(1);
    std::string v = minuscolo(voce);
    if (v.empty()) continue;
    if (v.front() == '.') {
      if (host.ends_with(v) || host == v.substr(1)) return "";
    } else if (host == v || (host.size() > v.size() && host.ends_with(v) &&
                             host[host.size() - v.size() - 1] == '.')) {
      return "";
    }
  }
  return proxy;
}

}  // namespace lettore::piattaforma

namespace lettore::piattaforma {

namespace {

// "%XX" sequences decoded; empty when one is malformed.
std::optional<std::string> decodifica(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      r += s[i];
      continue;
    }
    int a = i + 1 < s.size() ? esadecimale(s[i + 1]) : -1;
    int b = i + 2 < s.size() ? esadecimale(s[i + 2]) : -1;
    if (a < 0 || b < 0) return std::nullopt;
    r += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return r;
}

// Host and port of "host:porta" or "[v6]:porta"; false when they do not read.
bool hostEPorta(std::string_view s, Proxy& p) {
  std::string_view porta;
  if (s.starts_with("[")) {
    std::size_t chiusa = s.find(']');
    if (chiusa == std::string_view::npos || !leggiIPv6(s.substr(1, chiusa - 1))) return false;
    p.host = std::string(s.substr(1, chiusa - 1));
    std::string_view dopo = s.substr(chiusa + 1);
    if (!dopo.empty()) {
      if (dopo.front() != ':') return false;
      porta = dopo.substr(1);
    }
  } else {
    std::size_t dp = s.rfind(':');
    if (dp != std::string_view::npos) {
      porta = s.substr(dp + 1);
      s = s.substr(0, dp);
    }
    if (s.find_first_of("[]:") != std::string_view::npos) return false;
    p.host = std::string(s);
  }
  if (p.host.empty() || porta.size() > 5) return false;
  for (char c : porta)
    if (!cifra(c)) return false;
  if (!porta.empty() && (std::stoul(std::string(porta)) > 65535 || std::stoul(std::string(porta)) == 0))
    return false;
  p.porta = std::string(porta);
  return true;
}

bool spazioOControllo(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

// '*' matches any run of characters; the rest compares without regard to case.
bool corrisponde(std::string_view modello, std::string_view testo) {
  if (modello.empty()) return testo.empty();
  if (modello.front() == '*') {
    for (std::size_t i = 0; i <= testo.size(); ++i)
      if (corrisponde(modello.substr(1), testo.substr(i))) return true;
    return false;
  }
  return !testo.empty() && minuscola(modello.front()) == minuscola(testo.front()) &&
         corrisponde(modello.substr(1), testo.substr(1));
}

}  // namespace

Errore proxyNonAutorizzato(bool inviate) {
  return Errore(inviate ? "il proxy ha rifiutato utente e password (407): controllare invio.proxy "
                          "o --proxy"
                        : "il proxy chiede utente e password (407): indicarli come "
                          "http://utente:password@host:porta in invio.proxy o --proxy");
}

std::string Proxy::indirizzo() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return schema + "://" + h + (porta.empty() ? "" : ":" + porta);
}

std::string Proxy::mostrato() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::string utenza;
  if (!utente.empty() || !password.empty())
    utenza = utente + (password.empty() ? "" : ":***") + "@";
  return schema + "://" + utenza + h + (porta.empty() ? "" : ":" + porta);
}

Risultato<std::optional<Proxy>> leggiProxy(std::string_view valore) {
  std::string_view v = rifila(valore, kSpaziProxy);
  if (minuscolo(v) == kProxyDiretto) return std::optional<Proxy>();
  auto errore = [](std::string_view motivo) {
    return fallimento(std::string(motivo) +
                      "; usare http://host:porta (con utente:password@ davanti a host se il proxy "
                      "li chiede) oppure \"diretto\"");
  };
  if (v.empty()) return errore("valore vuoto");
  for (char c : v)
    if (spazioOControllo(c)) return errore("contiene spazi o caratteri di controllo");
  std::size_t schema = v.find("://");
  if (schema == std::string_view::npos) return errore("manca http://");
  if (minuscolo(v.substr(0, schema)) != "http")
    return errore("è supportato solo un proxy http://");
  std::string_view resto = v.substr(schema + 3);
  while (resto.ends_with("/")) resto.remove_suffix(1);
  if (resto.find_first_of("/?#") != std::string_view::npos)
    return errore("dopo host:porta non va altro");
  Proxy p;
  if (std::size_t chiocciola = resto.rfind('@'); chiocciola != std::string_view::npos) {
    std::string_view utenza = resto.substr(0, chiocciola);
    resto.remove_prefix(chiocciola + 1);
    std::size_t dp = utenza.find(':');
    auto utente = decodifica(utenza.substr(0, dp));
    auto password = decodifica(dp == std::string_view::npos ? "" : utenza.substr(dp + 1));
    if (!utente || !password) return errore("codifica %XX non valida in utente o password");
    if (utente->empty()) return errore("utente vuoto");
    p.utente = std::move(*utente);
    p.password = std::move(*password);
  }
  if (!hostEPorta(resto, p)) return errore("host o porta non validi");
  if (p.porta.empty()) return errore("manca la porta");
  return std::optional<Proxy>(std::move(p));
}

std::optional<Proxy> proxyLibero(std::string_view valore) {
  std::string_view v = rifila(valore, kSpaziProxy);
  Proxy p;
  if (std::size_t schema = v.find("://"); schema != std::string_view::npos) {
    p.schema = minuscolo(v.substr(0, schema));
    v.remove_prefix(schema + 3);
  }
  while (v.ends_with("/")) v.remove_suffix(1);
  if (std::size_t chiocciola = v.rfind('@'); chiocciola != std::string_view::npos) {
    std::string_view utenza = v.substr(0, chiocciola);
    v.remove_prefix(chiocciola + 1);
    std::size_t dp = utenza.find(':');
    auto utente = decodifica(utenza.substr(0, dp));
    auto password = decodifica(dp == std::string_view::npos ? "" : utenza.substr(dp + 1));
    p.utente = utente.value_or(std::string(utenza.substr(0, dp)));
    p.password = password.value_or(
        std::string(dp == std::string_view::npos ? "" : utenza.substr(dp + 1)));
  }
  if (!hostEPorta(v, p)) return std::nullopt;
  return p;
}

bool inEccezioni(std::string_view host, std::string_view eccezioni) {
  while (!eccezioni.empty()) {
    std::size_t fine = eccezioni.find_first_of("; \t\r\n,");
    std::string_view voce = eccezioni.substr(0, fine);
    eccezioni = fine == std::string_view::npos ? std::string_view() : eccezioni.substr(fine + 1);
    if (voce.empty()) continue;
    if (minuscolo(voce) == "<local>") {
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos)
        return true;
      continue;
    }
    // An entry may name a scheme or a port; only the host part is compared.
    if (std::size_t s = voce.find("://"); s != std::string_view::npos) voce.remove_prefix(s + 3);
    if (voce.find(':') == voce.rfind(':') && voce.find(':') != std::string_view::npos)
      voce = voce.substr(0, voce.find(':'));
    if (corrisponde(voce, host)) return true;
  }
  return false;
}

std::string proxyPerSchema(std::string_view elenco, std::string_view schema) {
  std::string generico;
  while (!elenco.empty()) {
    std::size_t fine = elenco.find_first_of("; \t\r\n");
    std::string_view voce = elenco.substr(0, fine);
    elenco = fine == std::string_view::npos ? std::string_view() : elenco.substr(fine + 1);
    if (voce.empty()) continue;
    std::size_t uguale = voce.find('=');
    if (uguale == std::string_view::npos) {
      if (generico.empty()) generico = std::string(voce);
    } else if (minuscolo(voce.substr(0, uguale)) == minuscolo(schema)) {
      return std::string(voce.substr(uguale + 1));
    }
  }
  return generico;
}

std::string SceltaProxy::descrizione() const {
  const char* nome = "";
  switch (fonte) {
    case FonteProxy::nessuna: return "";
    case FonteProxy::opzione: nome = "opzione"; break;
    case FonteProxy::configurazione: nome = "configurazione"; break;
    case FonteProxy::ambiente: nome = "ambiente"; break;
    case FonteProxy::macchina: nome = "macchina"; break;
  }
  return (proxy ? proxy->mostrato() : std::string(kProxyDiretto)) + " (" + nome + ")";
}

Risultato<std::optional<Proxy>> proxyImpostato(const ImpostazioniHttp& impostazioni) {
  auto letto = leggiProxy(impostazioni.proxy);
  if (!letto)
    return fallimento(Errore::avvolgi(impostazioni.fonteProxy == FonteProxy::opzione
                                          ? "--proxy non valido: %w"
                                          : "invio.proxy non valido: %w",
                                      letto.error()));
  return letto;
}

Risultato<SceltaProxy> scegliProxy(const Url& url, const ImpostazioniHttp& impostazioni) {
  SceltaProxy scelta;
  if (!impostazioni.proxy.empty()) {
    const FonteProxy fonte = impostazioni.fonteProxy == FonteProxy::opzione
                                 ? FonteProxy::opzione
                                 : FonteProxy::configurazione;
    auto letto = proxyImpostato(impostazioni);
    if (!letto) return fallimento(letto.error());
    if (!*letto) {
      scelta.fonte = fonte;
      return scelta;
    }
    if (hostLocale(url.host)) return scelta;
    scelta.fonte = fonte;
    scelta.proxy = std::move(*letto);
    return scelta;
  }
  if (hostLocale(url.host)) return scelta;
  if (std::string ambiente = proxyPer(url, impostazioni.ambiente); !ambiente.empty()) {
    if (auto p = proxyLibero(ambiente)) {
      scelta.fonte = FonteProxy::ambiente;
      scelta.proxy = std::move(*p);
      return scelta;
    }
  }
  std::optional<ProxyMacchina> macchina =
      impostazioni.macchina ? impostazioni.macchina() : proxyMacchina();
  if (macchina && !macchina->proxy.empty() && !inEccezioni(url.host, macchina->eccezioni)) {
    if (auto p = proxyLibero(proxyPerSchema(macchina->proxy, minuscolo(url.schema)))) {
      scelta.fonte = FonteProxy::macchina;
      scelta.proxy = std::move(*p);
    }
  }
  return scelta;
}

}  // namespace lettore::piattaforma
