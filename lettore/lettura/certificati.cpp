#include "lettore/lettura/certificati.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/uscita/json.h"

namespace lettore {

std::span<const json::Campo<VoceCertificato>> campiJSON(const VoceCertificato*);

std::span<const json::Campo<VoceCertificato>> campiJSON(const VoceCertificato*) {
  static const json::Campo<VoceCertificato> tabella[] = {
      json::campo<&VoceCertificato::Certificato>("certificato"),
      json::campo<&VoceCertificato::VistoDal>("visto_dal"),
      json::campo<&VoceCertificato::IP>("ip"),
  };
  return tabella;
}

namespace {

namespace fs = std::filesystem;

// A printer's own text as part of a key: it must come back byte for byte from the file (the
// writer would turn invalid UTF-8 into U+FFFD and the printer would look new at every reading),
// and a bound keeps one printer from filling the file.
bool buonaChiave(std::string_view testo) {
  if (testo.empty() || testo.size() > kMassimaChiaveCertificato) return false;
  for (std::size_t i = 0; i < testo.size();) {
    const auto c = static_cast<unsigned char>(testo[i]);
    if (c < 0x20 || c == 0x7f) return false;
    const std::size_t n = json::sequenzaUTF8(testo, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

Tempo alSecondo(Tempo t) {
  return std::chrono::floor<std::chrono::seconds>(t);
}

std::string dataLocale(Tempo t) {
  const std::tm ora = piattaforma::oraLocale(t);
  return fmt::format("{:04}-{:02}-{:02}", ora.tm_year + 1900, ora.tm_mon + 1, ora.tm_mday);
}

std::optional<std::string> leggiVoce(const nlohmann::json& valore, VoceCertificato& voce) {
  if (!valore.is_object()) return "non è un oggetto";
  const auto certificato = valore.find("certificato");
  if (certificato == valore.end() || !certificato->is_string() ||
      !eImpronta(certificato->get_ref<const std::string&>()))
    return "il campo \"certificato\" deve essere di 64 cifre esadecimali minuscole";
  const auto visto = valore.find("visto_dal");
  std::optional<Tempo> quando;
  if (visto != valore.end() && visto->is_string())
    quando = json::leggiTempo(visto->get_ref<const std::string&>());
  if (!quando) return "il campo \"visto_dal\" deve essere un'ora RFC 3339";
  const auto ip = valore.find("ip");
  if (ip == valore.end() || !ip->is_string()) return "il campo \"ip\" deve essere un testo";
  voce.Certificato = certificato->get<std::string>();
  voce.VistoDal = *quando;
  voce.IP = ip->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::string percorsoCertificati(const std::string& cartellaDati) {
  return testoDa(percorsoDa(cartellaDati) / percorsoDa(kFileCertificati));
}

CertificatiLetti caricaCertificati(const std::string& cartellaDati) {
  CertificatiLetti r;
  const std::string percorso = percorsoCertificati(cartellaDati);
  std::error_code ec;
  const fs::file_status stato = fs::status(percorsoDa(percorso), ec);
  if (stato.type() == fs::file_type::not_found) return r;
  // A folder or a pipe under the name would fail the read or never end it.
  if (!ec && !fs::is_regular_file(stato)) {
    r.nonLeggibile = "non è un file";
    return r;
  }
  if (!ec && fs::file_size(percorsoDa(percorso), ec) > kMassimoCertificati && !ec) {
    r.nonLeggibile = "oltre 1 MiB";
    return r;
  }
  auto testo = leggiFile(percorso);
  if (!testo) {
    const std::string prefisso = "lettura di " + percorso + ": ";
    const std::string& messaggio = testo.error().messaggio();
    r.nonLeggibile =
        messaggio.starts_with(prefisso) ? messaggio.substr(prefisso.size()) : messaggio;
    return r;
  }
  // Grown since its size was taken.
  if (testo->size() > kMassimoCertificati) {
    r.nonLeggibile = "oltre 1 MiB";
    return r;
  }
  const auto albero = nlohmann::json::parse(*testo, nullptr, false);
  if (albero.is_discarded() || !albero.is_object()) {
    r.nonLeggibile = "non è un oggetto JSON";
    return r;
  }
  Certificati voci;
  for (auto it = albero.begin(); it != albero.end(); ++it) {
    VoceCertificato voce;
    if (auto motivo = leggiVoce(it.value(), voce)) {
      r.nonLeggibile = fmt::format("voce {}: {}", citato(it.key()), *motivo);
      return r;
    }
    voci.emplace(it.key(), std::move(voce));
  }
  r.voci = std::move(voci);
  return r;
}

std::string chiaveCertificato(const Stampante& stampante) {
  if (buonaChiave(stampante.UuidIpp)) return stampante.UuidIpp;
  if (buonaChiave(stampante.Matricola)) return "matricola:" + stampante.Matricola;
  return "ip:" + stampante.IP;
}

bool eImpronta(std::string_view testo) {
  if (testo.size() != 64) return false;
  for (char c : testo)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string testoCambioCertificato(Tempo vistoDal, std::string_view prima, std::string_view ora) {
  return fmt::format("certificato TLS cambiato dal {} (prima {}\u2026, ora {}\u2026)",
                     dataLocale(vistoDal), prima.substr(0, 16), ora.substr(0, 16));
}

ControlloCertificati controllaCertificati(std::vector<Stampante>& stampanti, Certificati& voci,
                                          Tempo adesso) {
  ControlloCertificati r;
  for (Stampante& st : stampanti) {
    if (st.Protocollo != "ipps" || !eImpronta(st.Certificato)) continue;
    const std::string chiave = chiaveCertificato(st);
    auto it = voci.find(chiave);
    if (it == voci.end()) {
      voci.emplace(chiave, VoceCertificato{st.Certificato, alSecondo(adesso), st.IP});
      r.modificati = true;
      continue;
    }
    VoceCertificato& voce = it->second;
    if (voce.Certificato == st.Certificato) {
      // The date a fingerprint was first seen is what a later change message names; a new
      // address (DHCP) only moves where the printer is found.
      if (voce.IP != st.IP) {
        voce.IP = st.IP;
        r.modificati = true;
      }
      continue;
    }
    std::string messaggio = testoCambioCertificato(voce.VistoDal, voce.Certificato, st.Certificato);
    st.Errori.push_back(messaggio);
    r.cambi.push_back({st.IP, std::move(messaggio)});
    voce = VoceCertificato{st.Certificato, alSecondo(adesso), st.IP};
    r.modificati = true;
  }
  return r;
}

std::string testoCertificati(const Certificati& voci) {
  json::Scrittore s(true);
  json::scriviValore(s, voci);
  return std::move(s).fine() + "\n";
}

Esito salvaCertificati(const std::string& cartellaDati, const Certificati& voci) {
  // Through a temporary file: a crash halfway must not leave a truncated file that would make
  // every printer look new at the next run.
  return scriviSostituendo(percorsoCertificati(cartellaDati), testoCertificati(voci), 0600);
}

}  // namespace lettore
