/*
 * Turns a receiver's JSON answer into checked settings, keeps them in a file and lays them over
 * the local configuration. A fresh answer and the stored file both pass through `controllaCorpo`,
 * so what is read back obeys the same rules as what came in. `aggiornaRemota` needs the result of
 * `caricaRemota`: the stored tag makes the request conditional, and the stored settings decide
 * between a full replacement and a mere change of tag. No state is shared in memory; everything
 * travels in the arguments and the file.
 */
#include "lettore/invio/remota.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/scoperta/reti.h"
#include "lettore/uscita/json.h"

namespace lettore {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Settings that would move the installation to another receiver, change its key or choose
// whose programs it installs: never from the receiver itself.
constexpr std::string_view kChiaviVietate[] = {"id", "cliente", "invio", "aggiornamenti"};

// The library throws on text that is not UTF-8 unless told otherwise; the parser has already
// refused such text, the handler only keeps the call from throwing.
std::string testoJSON(const Json& valore, int rientro = -1) {
  // An indent of -1 gives one compact line. The `false` leaves letters outside ASCII as UTF-8
  // instead of escaping them.
  return valore.dump(rientro, ' ', false, Json::error_handler_t::replace);
}

bool tra(std::string_view chiave, std::span<const std::string_view> elenco) {
  return std::find(elenco.begin(), elenco.end(), chiave) != elenco.end();
}

// The member of `oggetto` under exactly `chiave` that is not null, or nullptr.
const Json* valoreDi(const Json& oggetto, std::string_view chiave) {
  // The result points into `oggetto`, so it must not outlive it.
  auto it = oggetto.find(std::string(chiave));
  if (it == oggetto.end() || it->is_null()) return nullptr;
  return &*it;
}

// Copies one key of `da` into `a`: the field of the loader's record that the key fills.
void copiaChiave(std::string_view chiave, const Configurazione& da, Configurazione& a) {
  // A key without a branch here is dropped silently: one added to `kChiaviRemote` needs its branch
  // too, or it would be listed as set while its value never arrived.
  if (chiave == "reti")
    a.Reti = da.Reti;
  else if (chiave == "indirizzi")
    a.Indirizzi = da.Indirizzi;
  else if (chiave == "community")
    a.Community = da.Community;
  else if (chiave == "porta")
    a.Porta = da.Porta;
  else if (chiave == "attesa_ms")
    a.AttesaMs = da.AttesaMs;
  else if (chiave == "dati_grezzi")
    a.DatiGrezzi = da.DatiGrezzi;
  else if (chiave == "conserva_giorni")
    a.ConservaGiorni = da.ConservaGiorni;
  else if (chiave == "snmpv3")
    a.SNMPv3 = da.SNMPv3;
  else if (chiave == "ipp")
    a.IPP = da.IPP;
  else if (chiave == "code_di_stampa")
    a.CodeDiStampa = da.CodeDiStampa;
  else if (chiave == "profili")
    a.Profili = da.Profili;
}

std::string senzaPercorso(const std::string& messaggio, const std::string& percorso) {
  // With the path `/d/remota.json`, the message `/d/remota.json: negato` becomes `negato`; a
  // message that does not start that way is returned whole.
  const std::string prefisso = percorso + ": ";
  return messaggio.starts_with(prefisso) ? messaggio.substr(prefisso.size()) : messaggio;
}

// Two settings objects as JSON values: neither layout nor key order counts.
bool stesseImpostazioni(const std::string& a, const std::string& b) {
  // Parsed with the plain `nlohmann::json`, whose objects are sorted by key, because `Json` here
  // keeps insertion order and would compare it. The order inside arrays still counts. A text that
  // does not parse equals nothing, not even itself.
  const auto ja = nlohmann::json::parse(a, nullptr, false);
  const auto jb = nlohmann::json::parse(b, nullptr, false);
  return !ja.is_discarded() && !jb.is_discarded() && ja == jb;
}

// A key or a reason from the receiver goes into the activity log: no control character of its
// may start a line of its own there.
void registraRemota(const std::string& cartellaDati, std::string riga) {
  // The cast matters where `char` is signed: the first byte of `ù`, 0xC3, would be -61, count as
  // below 0x20 and be blanked.
  for (char& c : riga)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  registra(cartellaDati, riga);
}

}  // namespace

Risultato<CorpoRemoto> controllaCorpo(std::string_view corpo, bool troncato) {
  // Tested before parsing, since a cut body would normally fail as JSON and hide the real reason.
  if (troncato) return fallimento("risposta oltre 64 KiB");
  const Json albero = Json::parse(corpo, nullptr, false);
  if (albero.is_discarded() || !albero.is_object()) return fallimento("non è un oggetto JSON");

  CorpoRemoto r;
  // This pass covers the whole body before a single value is read, so a forbidden key is reported
  // ahead of a bad value. Unknown keys are only noted. Nulls are skipped first: `{"invio":null}`
  // is accepted.
  for (auto it = albero.begin(); it != albero.end(); ++it) {
    if (it->is_null()) continue;
    if (tra(it.key(), kChiaviVietate))
      return fallimento(fmt::format("il campo \"{}\" non si imposta dal ricevitore", it.key()));
    if (!tra(it.key(), kChiaviRemote)) r.ignorate.push_back(it.key());
  }

  // Each key alone through the loader, so that its message is the file's own and the first
  // refused key is the first in the fixed order.
  Json impostazioni = Json::object();
  for (std::string_view chiave : kChiaviRemote) {
    const Json* valore = valoreDi(albero, chiave);
    if (valore == nullptr) continue;
    Json uno = Json::object();
    uno[std::string(chiave)] = *valore;
    auto letta = analizzaConfigurazione(testoJSON(uno));
    if (!letta) return fallimento(letta.error());
    // The record receives the loader's reading, while the JSON object below keeps the value as
    // sent, so a later load can put it through the same check again.
    copiaChiave(chiave, *letta, r.valori);
    impostazioni[std::string(chiave)] = *valore;
    r.chiavi.emplace_back(chiave);
  }

  // A network the expansion refuses would fail every later run: better refused now, while the
  // settings in force still work.
  const std::vector<std::string> nessuno;
  // Only the failure matters here; the expanded list is dropped. With `{"porta":1616}` neither key
  // is set and two empty lists go in.
  if (auto lista = espandi(r.valori.Reti.value_or(nessuno), r.valori.Indirizzi.value_or(nessuno));
      !lista)
    return fallimento(lista.error());

  r.impostazioni = testoJSON(impostazioni);
  return r;
}

std::string testoRemota(const ConfigurazioneRemota& remota) {
  Json file = Json::object();
  file["ricevuta"] = json::tempo(remota.ricevuta);
  if (remota.etag) file["etag"] = *remota.etag;
  // Parsed again so that the settings are nested as an object, not as a quoted text. Anything that
  // is not an object is written as `{}`.
  Json impostazioni = Json::parse(remota.corpo.impostazioni, nullptr, false);
  file["impostazioni"] = impostazioni.is_object() ? impostazioni : Json::object();
  return testoJSON(file, 2) + "\n";
}

std::string percorsoRemota(const std::string& cartellaDati) {
  return testoDa(percorsoDa(cartellaDati) / percorsoDa(kFileRemota));
}

Esito salvaRemota(const std::string& cartellaDati, const ConfigurazioneRemota& remota) {
  // Readable by the owner alone, because the settings can hold a community or SNMPv3 credentials.
  return scriviSostituendo(percorsoRemota(cartellaDati), testoRemota(remota), 0600);
}

RemotaLetta caricaRemota(const std::string& cartellaDati) {
  RemotaLetta r;
  const std::string percorso = percorsoRemota(cartellaDati);
  std::error_code ec;
  // Only a definite "not found" counts as absent. Any other trouble with the path goes on to the
  // read, whose error then becomes the reason.
  if (fs::status(percorsoDa(percorso), ec).type() == fs::file_type::not_found) return r;
  auto testo = leggiFile(percorso);
  if (!testo) {
    r.nonLeggibile = senzaPercorso(testo.error().messaggio(), percorso);
    return r;
  }
  const Json albero = Json::parse(*testo, nullptr, false);
  if (albero.is_discarded() || !albero.is_object()) {
    r.nonLeggibile = "non è un oggetto JSON";
    return r;
  }
  ConfigurazioneRemota remota;
  const Json* ricevuta = valoreDi(albero, "ricevuta");
  std::optional<Tempo> quando;
  if (ricevuta && ricevuta->is_string())
    quando = json::leggiTempo(ricevuta->get_ref<const std::string&>());
  // A missing, null or non-text `ricevuta` ends here as well, with the same message as a time that
  // does not read.
  if (!quando) {
    r.nonLeggibile = "il campo \"ricevuta\" deve essere un'ora RFC 3339";
    return r;
  }
  remota.ricevuta = *quando;
  if (const Json* etag = valoreDi(albero, "etag")) {
    if (!etag->is_string()) {
      r.nonLeggibile = "il campo \"etag\" deve essere un testo";
      return r;
    }
    remota.etag = etag->get<std::string>();
  }
  const Json* impostazioni = valoreDi(albero, "impostazioni");
  if (!impostazioni || !impostazioni->is_object()) {
    r.nonLeggibile = "il campo \"impostazioni\" deve essere un oggetto";
    return r;
  }
  auto corpo = controllaCorpo(testoJSON(*impostazioni));
  if (!corpo) {
    r.nonLeggibile = corpo.error().messaggio();
    return r;
  }
  // Stricter than with an answer from the receiver: unknown keys are never stored, so one found in
  // the file did not come from `aggiornaRemota`.
  if (!corpo->ignorate.empty()) {
    r.nonLeggibile = fmt::format("chiave \"{}\" sconosciuta", corpo->ignorate.front());
    return r;
  }
  remota.corpo = std::move(*corpo);
  // Filled only once every check has passed, so each earlier return leaves at most `nonLeggibile`
  // set.
  r.remota = std::move(remota);
  return r;
}

std::vector<ProfiloSito> unisciProfili(const std::vector<ProfiloSito>& sito,
                                       const std::vector<ProfiloSito>& remoti) {
  std::vector<ProfiloSito> tutti = sito;
  for (const ProfiloSito& p : remoti) {
    // Looked up in the site's list, not in the growing one: site A, B and remote B, C give A, B,
    // C. Remote profiles are not compared with one another.
    if (!profiloSitoDi(sito, p.Modello)) tutti.push_back(p);
  }
  return tutti;
}

void applicaRemota(const ConfigurazioneRemota& remota, Configurazione& configurazione) {
  // Going by the listed keys, not by the fields, keeps the empty fields of `valori` from wiping
  // local settings.
  for (const std::string& chiave : remota.corpo.chiavi) {
    if (chiave == "profili") {
      configurazione.Profili = unisciProfili(configurazione.Profili, remota.corpo.valori.Profili);
    } else {
      copiaChiave(chiave, remota.corpo.valori, configurazione);
    }
  }
}

std::string descriviChiavi(const CorpoRemoto& corpo, bool contaProfili) {
  if (corpo.chiavi.empty()) return "nessuna chiave";
  std::string testo;
  for (const std::string& chiave : corpo.chiavi) {
    if (!testo.empty()) testo += ", ";
    testo += chiave;
    if (chiave == "profili" && contaProfili) {
      // With the count on, `porta` and a single profile read "porta, profili: 1 modello".
      const std::size_t n = corpo.valori.Profili.size();
      testo += fmt::format(": {} {}", n, n == 1 ? "modello" : "modelli");
    }
  }
  return testo;
}

void aggiornaRemota(clientInvio& client, const std::string& cartellaDati, const RemotaLetta& letta,
                    Tempo adesso) {
  std::vector<std::pair<std::string, std::string>> intestazioni;
  // An absent or unreadable file gives no tag, so the request is unconditional and an accepted
  // answer replaces the file.
  if (letta.remota && letta.remota->etag)
    intestazioni.emplace_back("If-None-Match", *letta.remota->etag);
  auto risposta = client.richiesta("GET", "/v1/configurazione", nullptr, intestazioni);
  if (!risposta) {
    registraRemota(cartellaDati, "configurazione remota: " +
                                     erroreNonRaggiungibile(risposta.error()).messaggio());
    return;
  }
  // A quiet return: after a 404 too, the stored settings remain as they are.
  if (risposta->stato == 304 || risposta->stato == 404) return;
  if (risposta->stato != 200) {
    registraRemota(cartellaDati, "configurazione remota: " +
                                     erroreRisposta(risposta->stato, risposta->corpo).messaggio());
    return;
  }
  auto corpo = controllaCorpo(risposta->corpo, risposta->troncato);
  if (!corpo) {
    registraRemota(cartellaDati, "configurazione remota rifiutata: " + corpo.error().messaggio());
    return;
  }
  std::optional<std::string> etag;
  // An answer without a tag stores none, so the next run asks without a condition.
  if (!risposta->etag.empty()) etag = risposta->etag;

  ConfigurazioneRemota nuova;
  const bool uguale =
      letta.remota && stesseImpostazioni(letta.remota->corpo.impostazioni, corpo->impostazioni);
  if (uguale) {
    // The settings in force stay, received when they were; only the tag follows the receiver.
    if (letta.remota->etag == etag) return;
    // Copying the stored record keeps its `ricevuta`, which a change of tag alone must not move.
    nuova = *letta.remota;
    nuova.etag = etag;
  } else {
    nuova.ricevuta = std::chrono::floor<std::chrono::seconds>(adesso);
    nuova.etag = etag;
    nuova.corpo = *corpo;
    // Cleared in the copy only; `corpo` still holds the ignored names for the log line below.
    nuova.corpo.ignorate.clear();
  }
  // Saving comes before the log line, so "ricevuta" is reported only for settings already on disk.
  if (auto salvata = salvaRemota(cartellaDati, nuova); !salvata) {
    registraRemota(cartellaDati,
                   "configurazione remota non salvata: " + salvata.error().messaggio());
    return;
  }
  // A change of tag alone leaves no trace in the log.
  if (uguale) return;
  std::string riga = "configurazione remota ricevuta: " + descriviChiavi(*corpo, false);
  if (!corpo->ignorate.empty()) {
    riga += "; ignorate: ";
    for (std::size_t i = 0; i < corpo->ignorate.size(); ++i)
      riga += (i ? ", " : "") + corpo->ignorate[i];
  }
  registraRemota(cartellaDati, riga);
}

}  // namespace lettore
