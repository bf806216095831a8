#include "lettore/piattaforma/code_stampa.h"

#include <array>

#include "lettore/base/testo.h"

namespace lettore {
namespace {

bool eCifra(char c) { return c >= '0' && c <= '9'; }

int valoreEsadecimale(char c) {
  if (eCifra(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Host names in URIs may be percent-encoded; a broken escape leaves the text as it stands.
std::string decodificaPercento(std::string_view t) {
  std::string r;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%' && i + 2 < t.size()) {
      const int alta = valoreEsadecimale(t[i + 1]);
      const int bassa = valoreEsadecimale(t[i + 2]);
      if (alta >= 0 && bassa >= 0) {
        r += static_cast<char>(alta * 16 + bassa);
        i += 2;
        continue;
      }
    }
    r += t[i];
  }
  return r;
}

// A name or an IPv4 text; IPv4 texts come back in their plain form so that the same printer
// written two ways is one address.
std::string host(std::string_view t) {
  if (auto ip = ipv4Puntato(t)) return *ip;
  return std::string(t);
}

}  // namespace

std::optional<std::string> ipv4Puntato(std::string_view testo) {
  std::array<unsigned, 4> parti{};
  std::size_t i = 0;
  for (std::size_t p = 0; p < 4; ++p) {
    if (p > 0) {
      if (i >= testo.size() || testo[i] != '.') return std::nullopt;
      ++i;
    }
    std::size_t cifre = 0;
    unsigned valore = 0;
    while (i < testo.size() && eCifra(testo[i]) && cifre < 4) {
      valore = valore * 10 + static_cast<unsigned>(testo[i] - '0');
      ++i;
      ++cifre;
    }
    if (cifre == 0 || cifre > 3 || valore > 255) return std::nullopt;
    parti[p] = valore;
  }
  if (i != testo.size()) return std::nullopt;
  return std::to_string(parti[0]) + "." + std::to_string(parti[1]) + "." +
         std::to_string(parti[2]) + "." + std::to_string(parti[3]);
}

std::optional<std::string> hostDaURI(std::string_view uri) {
  uri = rifila(uri);
  const std::size_t duePunti = uri.find(':');
  if (duePunti == std::string_view::npos) return std::nullopt;
  const std::string schema = minuscolo(uri.substr(0, duePunti));
  static constexpr std::string_view rete[] = {"socket", "ipp", "ipps", "http", "https", "lpd"};
  bool diRete = false;
  for (std::string_view s : rete) diRete = diRete || s == schema;
  if (!diRete) return std::nullopt;
  std::string_view resto = uri.substr(duePunti + 1);
  if (!resto.starts_with("//")) return std::nullopt;
  resto.remove_prefix(2);
  std::string_view autorita = resto.substr(0, resto.find_first_of("/?#"));
  if (const std::size_t chiocciola = autorita.rfind('@'); chiocciola != std::string_view::npos)
    autorita.remove_prefix(chiocciola + 1);
  // An IPv6 literal: the scan's addresses are IPv4.
  if (autorita.starts_with("[")) return std::nullopt;
  const std::string nome = decodificaPercento(autorita.substr(0, autorita.find(':')));
  if (rifila(nome).empty() || rifila(nome).size() != nome.size()) return std::nullopt;
  return host(nome);
}

std::optional<std::string> ipv4DaNomePorta(std::string_view porta) {
  porta = rifila(porta);
  if (porta.size() > 3 && minuscolo(porta.substr(0, 3)) == "ip_") porta.remove_prefix(3);
  // "192.168.5.20_1": the suffix Windows adds to a second port to the same address.
  if (const std::size_t trattino = porta.find('_'); trattino != std::string_view::npos) {
    const std::string_view suffisso = porta.substr(trattino + 1);
    if (suffisso.empty()) return std::nullopt;
    for (char c : suffisso)
      if (!eCifra(c)) return std::nullopt;
    porta = porta.substr(0, trattino);
  }
  return ipv4Puntato(porta);
}

std::optional<std::string> hostDaPorta(const PortaStampante& porta) {
  if (std::string_view h = rifila(porta.hostName); !h.empty()) return host(h);
  if (std::string_view ip = rifila(porta.ipAddress); !ip.empty()) return host(ip);
  return ipv4DaNomePorta(porta.nome);
}

std::vector<std::string> nomiPorte(std::string_view campo) {
  std::vector<std::string> nomi;
  while (true) {
    const std::size_t virgola = campo.find(',');
    if (std::string_view nome = rifila(campo.substr(0, virgola)); !nome.empty())
      nomi.emplace_back(nome);
    if (virgola == std::string_view::npos) break;
    campo.remove_prefix(virgola + 1);
  }
  return nomi;
}

}  // namespace lettore
