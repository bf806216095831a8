/*
 * Sends the queued readings to the receiver and asks it how it regards the client's key.
 * nuovoClientInvio checks address, key and proxy before a client exists, so the other methods can
 * rely on them. Both verifica and inviaCoda go through richiesta, which adds the key and reports a
 * failure just for the exchange itself; they then turn the HTTP status into a result. A queued
 * file leaves the queue only after an answer that settles it, and other answers stop the pass with
 * the file still in place.
 */
#include "lettore/invio/client.h"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/base/impostazioni.h"
#include "lettore/base/testo.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/invio/coda.h"
#include "lettore/invio/testi_ricevitore.h"

namespace lettore {

namespace fs = std::filesystem;

namespace {

// Plain ASCII ranges, so the locale has no say and the bytes of an accented letter are refused.
bool carattereChiave(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

namespace ricevitore {

// Gives "" alike for text that is not JSON, a value that is not an object, a missing key and a
// value that is not a string. Parsing does not throw, so any body can be passed in.
std::string testoJSON(std::string_view corpo, const char* chiave) {
  auto j = nlohmann::json::parse(corpo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "";
  auto it = j.find(chiave);
  if (it == j.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

std::string motivoErrore(std::string_view corpo) {
  std::string motivo = testoJSON(corpo, "errore");
  // The reason goes into log lines and console messages: a line end or other control character
  // from the receiver must not be able to start a line of its own.
  for (char& c : motivo)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return motivo;
}

std::string agenteUtente() { return "QuorinLettore/" + std::string(impostazioni::versione); }

}  // namespace ricevitore

Risultato<std::string> controllaIndirizzo(std::string_view indirizzo) {
  std::string_view testo = rifila(indirizzo);
  while (!testo.empty() && testo.back() == '/') testo.remove_suffix(1);
  auto nonValido = [&] {
    return fallimento("indirizzo del ricevitore non valido: " + citato(testo));
  };
  auto url = piattaforma::scomponiUrl(testo);
  if (!url) return nonValido();
  std::string schema = minuscolo(url->schema);
  // Plain http is accepted for a local host alone, because the key travels in a header of every
  // request.
  bool consentito = schema == "https" || (schema == "http" && piattaforma::hostLocale(url->host));
  if (!consentito) return fallimento("l'indirizzo del ricevitore deve essere https://");
  // Paths are appended to this text, so after a query or a fragment they would become part of it
  // and no longer be the path.
  if (url->query || url->frammento || url->utente) return nonValido();
  return std::string(testo);
}

// Accepts the prefix followed by 40 to 64 letters, digits, _ or -. The error does not repeat what
// was typed, so a mistyped key is not shown with it.
Risultato<std::string> controllaChiave(std::string_view chiave) {
  std::string_view testo = rifila(chiave);
  std::string_view prefisso = impostazioni::prefissoChiave;
  bool valida = testo.starts_with(prefisso);
  if (valida) {
    std::string_view corpo = testo.substr(prefisso.size());
    valida = corpo.size() >= 40 && corpo.size() <= 64;
    for (char c : corpo) valida = valida && carattereChiave(c);
  }
  if (!valida)
    return fallimento("chiave non valida: deve iniziare con " + std::string(prefisso) +
                      " ed essere quella fornita da Quorin");
  return std::string(testo);
}

clientInvio::clientInvio(std::string indirizzo, std::string chiave,
                         std::unique_ptr<piattaforma::ClientHttp> http,
                         RegolazioniInvio regolazioni)
    : indirizzo_(std::move(indirizzo)),
      chiave_(std::move(chiave)),
      http_(std::move(http)),
      regolazioni_(std::move(regolazioni)) {}
clientInvio::clientInvio(clientInvio&&) noexcept = default;
clientInvio& clientInvio::operator=(clientInvio&&) noexcept = default;
clientInvio::~clientInvio() = default;

// A clock set in the settings takes the place of the steady one, so the time budget of inviaCoda
// can be tried out without waiting.
std::chrono::steady_clock::time_point clientInvio::ora() const {
  return regolazioni_.orologio ? regolazioni_.orologio() : std::chrono::steady_clock::now();
}

Risultato<clientInvio> nuovoClientInvio(std::string_view indirizzo, std::string_view chiave) {
  return nuovoClientInvio(indirizzo, chiave, RegolazioniInvio{});
}

// Stops at the first fault, in the order address, key, proxy.
Risultato<clientInvio> nuovoClientInvio(std::string_view indirizzo, std::string_view chiave,
                                        RegolazioniInvio regolazioni) {
  auto a = controllaIndirizzo(indirizzo);
  if (!a) return fallimento(a.error());
  auto k = controllaChiave(chiave);
  if (!k) return fallimento(k.error());
  // A proxy setting that does not read stops here, before anything is sent.
  if (!regolazioni.http.proxy.empty()) {
    if (auto p = piattaforma::proxyImpostato(regolazioni.http); !p) return fallimento(p.error());
  }
  auto http = piattaforma::ClientHttp::crea(regolazioni.http);
  // The settings are moved only now, since the HTTP client above is still made from them.
  return clientInvio(std::move(*a), std::move(*k), std::move(http), std::move(regolazioni));
}

// The path must begin with a slash. A null body means none, and then the two content headers are
// left out. A given body must already be gzip: the header says so, but nothing is compressed here.
// Any HTTP status counts as success at this level.
Risultato<RispostaRicevitore> clientInvio::richiesta(std::string_view metodo,
                                                     std::string_view percorso,
                                                     const std::string* corpo) {
  std::vector<std::pair<std::string, std::string>> intestazioni = {
      {"Authorization", "Bearer " + chiave_},
      {"User-Agent", ricevitore::agenteUtente()},
  };
  if (corpo) {
    intestazioni.emplace_back("Content-Type", "application/json");
    intestazioni.emplace_back("Content-Encoding", "gzip");
  }
  auto r = http_->scambia(metodo, indirizzo_ + std::string(percorso), intestazioni, corpo);
  if (!r) return fallimento(r.error());
  return RispostaRicevitore{r->stato, std::move(r->corpo)};
}

namespace {

// The text is handed on as a format, so each percent sign in the cause is doubled: "50%" goes in
// as "50%%".
Errore nonRaggiungibile(const Errore& causa) {
  // The cause stays attached (a time-out remains recognisable); the message is the short text.
  std::string formato;
  for (char c : "ricevitore non raggiungibile: " + descriviErroreRete(causa)) {
    formato += c;
    if (c == '%') formato += '%';
  }
  return Errore::avvolgi(formato, causa);
}

Errore rispostaInattesa(int stato, std::string_view corpo) {
  return Errore(fmt::format("il ricevitore ha risposto {} {}", stato,
                            ricevitore::motivoErrore(corpo)));
}

}  // namespace

Risultato<statoVerifica> clientInvio::verifica() {
  auto r = richiesta("GET", "/v1/verifica", nullptr);
  if (!r) return fallimento(nonRaggiungibile(r.error()));
  switch (r->stato) {
    case 200: {
      // A field missing from the answer stays empty and does not make the check fail.
      statoVerifica v;
      v.cliente = ricevitore::testoJSON(r->corpo, "cliente");
      v.stato = ricevitore::testoJSON(r->corpo, "stato");
      v.codice = ricevitore::testoJSON(r->corpo, "codice");
      return v;
    }
    case 401: return fallimento(Errore::chiave("chiave non riconosciuta dal ricevitore"));
    case 403:
      // A 403 has two meanings, told apart by the error text. The cut word matches both "scaduta"
      // and "scaduto".
      if (ricevitore::testoJSON(r->corpo, "errore").find("scadut") != std::string::npos)
        return fallimento(
            Errore::chiave("installazione scaduta senza aggancio: rilanciare il programma"));
      return fallimento(Errore::chiave("chiave disattivata: contattare Quorin Office"));
    default: return fallimento(rispostaInattesa(r->stato, r->corpo));
  }
}

// Goes through the queue in the order elencoCoda gives. The counts reached so far are returned
// even when the pass stops early.
EsitoInvio clientInvio::inviaCoda(const std::string& cartellaDati) {
  EsitoInvio esito;
  fs::path coda = percorsoDa(cartellaDati) / "coda";
  std::vector<voceCoda> voci = elencoCoda(testoDa(coda));
  // One deadline for the whole pass, looked at before each file. A request already under way is
  // not cut short by it.
  auto scadenza = ora() + regolazioni_.budget;
  for (std::size_t i = 0; i < voci.size(); ++i) {
    // Counts the current file as still to do: with 5 files, a stop at the third gives 3.
    esito.restano = static_cast<std::int64_t>(voci.size() - i);
    auto ferma = [&](Errore e) {
      esito.esito = fallimento(std::move(e));
      return esito;
    };
    if (ora() > scadenza)
      return ferma(Errore("tempo d'invio esaurito, si riprende alla prossima lettura"));
    const std::string& nome = voci[i].nome;
    fs::path file = coda / percorsoDa(nome);
    auto contenuto = leggiFile(testoDa(file));
    if (!contenuto) continue;  // stays queued; another pass may read it
    auto r = richiesta("POST", "/v1/letture", &*contenuto);
    if (!r) return ferma(nonRaggiungibile(r.error()));
    std::error_code ec;
    switch (r->stato) {
      case 201:
        // Removed only once the receiver has confirmed it. If the removal fails, the file stays
        // and is sent again on a later pass.
        fs::remove(file, ec);
        ++esito.inviate;
        break;
      case 200:
      case 409:
        // The receiver already has this reading, so the file can go, but it is counted apart from
        // the new ones.
        fs::remove(file, ec);
        ++esito.giaRicevute;
        break;
      case 202: return ferma(Errore::inAttesa(ricevitore::testoJSON(r->corpo, "codice")));
      case 400:
      case 413:
      case 422: {
        // A refused reading is set aside, so it does not hold up those behind it and is not sent
        // again.
        fs::path scartate = coda / "scartate";
        // create_directories gives true only when it has made the folder, so the permissions are
        // set once and not at every refusal.
        if (fs::create_directories(scartate, ec) && !ec)
          (void)piattaforma::impostaPermessi(testoDa(scartate), 0755);
        fs::rename(file, scartate / percorsoDa(nome), ec);
        registra(cartellaDati, fmt::format("lettura {} rifiutata dal ricevitore ({} {})", nome,
                                           r->stato, ricevitore::motivoErrore(r->corpo)));
        ++esito.scartate;
        break;
      }
      // The same key goes with every file, so trying the rest would be of no use.
      case 401: return ferma(Errore::chiave("chiave non riconosciuta dal ricevitore"));
      case 403: return ferma(Errore::chiave("chiave disattivata: contattare Quorin Office"));
      default: return ferma(rispostaInattesa(r->stato, r->corpo));
    }
  }
  esito.restano = 0;
  return esito;
}

// Looks for a time-out first, then for the cause of the failed exchange, and falls back on the
// error's own message. nonRaggiungibile keeps its cause attached so that this still works on a
// wrapped error.
std::string descriviErroreRete(const Errore& errore) {
  if (piattaforma::eTempoScaduto(errore)) return "tempo scaduto";
  if (const Errore* causa = piattaforma::causaScambio(errore)) return causa->messaggio();
  return errore.messaggio();
}

}  // namespace lettore
