// Local networks and address expansion.
#include "lettore/scoperta/reti.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "lettore/base/testo.h"

namespace lettore {
namespace {

// A network wider than this many host bits would make the scan take hours.
constexpr int kBitOspiteMassimi = 12;

std::string puntato(std::uint32_t ip) {
  return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 0xff, (ip >> 8) & 0xff, ip & 0xff);
}

// Dotted decimal with exactly four parts; leading zeros are refused because some tools read them
// as octal and the user would scan a network other than the one meant.
std::optional<std::uint32_t> leggiIPv4(std::string_view s) {
  std::uint32_t ip = 0;
  for (int parte = 0; parte < 4; ++parte) {
    if (parte > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t cifre = 0;
    while (cifre < s.size() && cifre < 4 && s[cifre] >= '0' && s[cifre] <= '9') ++cifre;
    if (cifre == 0 || cifre > 3 || (cifre > 1 && s[0] == '0')) return std::nullopt;
    unsigned valore = 0;
    std::from_chars(s.data(), s.data() + cifre, valore);
    if (valore > 255) return std::nullopt;
    ip = (ip << 8) | valore;
    s.remove_prefix(cifre);
  }
  if (!s.empty()) return std::nullopt;
  return ip;
}

bool esadecimale(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only tells whether the text is a well-formed IPv6 address: such networks are refused anyway, but
// the size test has to know the address width first.
bool eIPv6(std::string_view s) {
  int gruppi = 0;
  bool compresso = false;
  if (s.starts_with("::")) {
    compresso = true;
    s.remove_prefix(2);
    if (s.empty()) return true;
  }
  while (!s.empty()) {
    std::size_t n = 0;
    while (n < s.size() && esadecimale(s[n])) ++n;
    if (n < s.size() && s[n] == '.') {
      // An embedded IPv4 address closes the text and stands for two groups.
      if (!leggiIPv4(s)) return false;
      gruppi += 2;
      s = {};
      break;
    }
    if (n == 0 || n > 4) return false;
    ++gruppi;
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s.front() != ':') return false;
    s.remove_prefix(1);
    if (!s.empty() && s.front() == ':') {
      if (compresso) return false;
      compresso = true;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return false;  // a trailing single colon
    }
  }
  return compresso ? gruppi < 8 : gruppi == 8;
}

struct Rete {
  std::optional<std::uint32_t> ipv4;  // absent for an IPv6 network
  int prefisso = 0;
  int larghezza = 32;
};

std::optional<Rete> leggiRete(std::string_view testo) {
  auto barra = testo.find('/');
  if (barra == std::string_view::npos) return std::nullopt;
  std::string_view indirizzo = testo.substr(0, barra);
  std::string_view prefisso = testo.substr(barra + 1);
  Rete rete;
  if (auto ip = leggiIPv4(indirizzo)) {
    rete.ipv4 = ip;
  } else if (eIPv6(indirizzo)) {
    rete.larghezza = 128;
  } else {
    return std::nullopt;
  }
  if (prefisso.empty() || prefisso.size() > 6 ||
      !std::all_of(prefisso.begin(), prefisso.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::from_chars(prefisso.data(), prefisso.data() + prefisso.size(), rete.prefisso);
  if (rete.prefisso > rete.larghezza) return std::nullopt;
  return rete;
}

// The IPv4 address in a 4-byte or IPv4-mapped 16-byte form.
std::optional<std::uint32_t> comeIPv4(const std::vector<std::uint8_t>& ip) {
  std::size_t inizio = 0;
  if (ip.size() == 16) {
    static constexpr std::array<std::uint8_t, 12> kMappato = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!std::equal(kMappato.begin(), kMappato.end(), ip.begin())) return std::nullopt;
    inizio = 12;
  } else if (ip.size() != 4) {
    return std::nullopt;
  }
  return (std::uint32_t{ip[inizio]} << 24) | (std::uint32_t{ip[inizio + 1]} << 16) |
         (std::uint32_t{ip[inizio + 2]} << 8) | std::uint32_t{ip[inizio + 3]};
}

bool privato(std::uint32_t ip) {
  return (ip >> 24) == 10 || (ip >> 20) == ((172u << 4) | 1) || (ip >> 16) == ((192u << 8) | 168);
}

// Leading one bits of a canonical mask, 0 for a mask with holes. A 16-byte mask of a mapped
// address counts over the IPv4 part only.
int lunghezzaPrefisso(const std::vector<std::uint8_t>& maschera) {
  int uni = 0;
  bool finiti = false;
  for (std::uint8_t b : maschera) {
    for (int bit = 7; bit >= 0; --bit) {
      bool uno = (b >> bit) & 1;
      if (uno && finiti) return 0;
      if (uno) ++uni;
      else finiti = true;
    }
  }
  if (maschera.size() == 16) return uni >= 96 ? uni - 96 : 0;
  return uni;
}

bool tunnel(const std::string& nome) {
  std::string n = minuscolo(nome);
  return n.find("tailscale") != std::string::npos || n.find("vpn") != std::string::npos ||
         n.starts_with("utun");
}

}  // namespace

std::vector<std::string> retiLocali(const std::vector<piattaforma::Interfaccia>& interfacce) {
  std::vector<std::string> reti;
  for (const auto& interfaccia : interfacce) {
    if (!interfaccia.attiva || interfaccia.loopback || tunnel(interfaccia.nome)) continue;
    for (const auto& indirizzo : interfaccia.indirizzi) {
      if (indirizzo.maschera.empty()) continue;
      auto ip = comeIPv4(indirizzo.ip);
      if (!ip || !privato(*ip)) continue;
      int prefisso = lunghezzaPrefisso(indirizzo.maschera);
      // A /16 office network would mean 65 thousand probes: only the computer's own /24 is
      // scanned then.
      if (prefisso < 24) prefisso = 24;
      std::uint32_t maschera = prefisso == 32 ? 0xffffffffu : ~(0xffffffffu >> prefisso);
      std::string rete = fmt::format("{}/{}", puntato(*ip & maschera), prefisso);
      if (std::find(reti.begin(), reti.end(), rete) == reti.end()) reti.push_back(std::move(rete));
    }
  }
  return reti;
}

std::vector<std::string> retiLocali() {
  auto interfacce = piattaforma::interfacce();
  if (!interfacce) return {};
  return retiLocali(*interfacce);
}

Risultato<std::vector<std::string>> espandi(const std::vector<std::string>& reti,
                                            const std::vector<std::string>& indirizzi) {
  std::vector<std::string> elenco;
  std::unordered_set<std::string> visti;
  auto aggiungi = [&](std::string indirizzo) {
    if (visti.insert(indirizzo).second) elenco.push_back(std::move(indirizzo));
  };
  for (const auto& testo : reti) {
    auto rete = leggiRete(rifila(testo));
    if (!rete) return fallimento(fmt::format("rete non valida {}", citato(testo)));
    int bitOspite = rete->larghezza - rete->prefisso;
    if (bitOspite > kBitOspiteMassimi)
      return fallimento(fmt::format("rete {} troppo ampia (massimo /20)", testo));
    // Every later step expects IPv4 addresses from networks.
    if (!rete->ipv4) return fallimento(fmt::format("rete non valida {}", citato(testo)));
    std::uint32_t n = std::uint32_t{1} << bitOspite;
    std::uint32_t base = *rete->ipv4 & ~(n - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (n > 2 && (i == 0 || i == n - 1)) continue;
      aggiungi(puntato(base + i));
    }
  }
  for (const auto& testo : indirizzi) {
    std::string_view indirizzo = rifila(testo);
    if (!indirizzo.empty()) aggiungi(std::string(indirizzo));
  }
  return elenco;
}

}  // namespace lettore
