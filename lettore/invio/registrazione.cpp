#include "lettore/invio/registrazione.h"

#include <span>

#include <nlohmann/json.hpp>

#include "lettore/invio/client.h"
#include "lettore/invio/testi_ricevitore.h"
#include "lettore/uscita/json.h"

namespace lettore {

std::span<const json::Campo<vista>> campiJSON(const vista*) {
  using json::Regola;
  static const json::Campo<vista> campi[] = {
      json::campo<&vista::IP>("ip", Regola::omessoSeVuoto),
      json::campo<&vista::Marca>("marca", Regola::omessoSeVuoto),
      json::campo<&vista::Modello>("modello", Regola::omessoSeVuoto),
      json::campo<&vista::Matricola>("matricola", Regola::omessoSeVuoto),
  };
  return campi;
}

std::string corpoRegistrazione(const std::string& idLettore, const std::string& pc,
                               const std::vector<Stampante>& stampanti) {
  json::Scrittore s(false);
  s.apriOggetto();
  s.chiave("id_lettore");
  s.testo(idLettore);
  s.chiave("pc");
  s.testo(pc);
  s.chiave("stampanti");
  s.apriLista();
  for (const Stampante& p : stampanti)
    json::scriviValore(s, vista{p.IP, p.Marca, p.Modello, p.Matricola});
  s.chiudiLista();
  s.chiudiOggetto();
  std::string corpo = std::move(s).fine();
  if (!corpo.empty() && corpo.back() == '\n') corpo.pop_back();
  return corpo;
}

Risultato<Registrazione> registraLettore(std::string_view indirizzo, const std::string& idLettore,
                                         const std::string& pc,
                                         const std::vector<Stampante>& stampanti) {
  return registraLettore(indirizzo, idLettore, pc, stampanti, piattaforma::ImpostazioniHttp{});
}

Risultato<Registrazione> registraLettore(std::string_view indirizzo, const std::string& idLettore,
                                         const std::string& pc,
                                         const std::vector<Stampante>& stampanti,
                                         piattaforma::ImpostazioniHttp http) {
  auto base = controllaIndirizzo(indirizzo);
  if (!base) return fallimento(base.error());
  std::string corpo = corpoRegistrazione(idLettore, pc, stampanti);

  http.intestazioni.reset();
  auto client = piattaforma::ClientHttp::crea(std::move(http));
  std::vector<std::pair<std::string, std::string>> intestazioni = {
      {"Content-Type", "application/json"},
      {"User-Agent", ricevitore::agenteUtente()},
  };
  auto r = client->scambia("POST", *base + "/v1/registrazione", intestazioni, &corpo);
  if (!r) {
    std::string formato;
    for (char c : "Quorin Office non raggiungibile: " + descriviErroreRete(r.error())) {
      formato += c;
      if (c == '%') formato += '%';
    }
    return fallimento(Errore::avvolgi(formato, r.error()));
  }

  if (r->stato == 201) {
    auto j = nlohmann::json::parse(r->corpo, nullptr, false);
    auto testo = [&](const char* k) -> const nlohmann::json* {
      auto it = j.find(k);
      return it == j.end() ? nullptr : &*it;
    };
    if (j.is_discarded() || !j.is_object()) return fallimento("risposta del ricevitore non leggibile");
    const nlohmann::json* chiave = testo("chiave");
    const nlohmann::json* codice = testo("codice");
    if ((chiave && !chiave->is_string()) || (codice && !codice->is_string()))
      return fallimento("risposta del ricevitore non leggibile");
    Registrazione esito;
    if (chiave) esito.chiave = chiave->get<std::string>();
    if (codice) esito.codice = codice->get<std::string>();
    if (!controllaChiave(esito.chiave) || esito.codice.empty())
      return fallimento("risposta del ricevitore non valida");
    return esito;
  }

  std::string motivo = ricevitore::motivoErrore(r->corpo);
  if (motivo.empty()) {
    motivo = std::to_string(r->stato);
    if (!r->motivo.empty()) motivo += " " + r->motivo;
    for (char& c : motivo)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return fallimento("registrazione non riuscita: " + motivo);
}

}  // namespace lettore
