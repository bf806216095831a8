/*
 * Turns the JSON settings into a Configurazione and back. Reading goes from analizza, which builds
 * the tree, to leggiConfigurazione, which hands each listed key to the leggi overload for its
 * field type; writing follows the campiJSON tables through testoConfigurazione. A key must
 * therefore stand both in its table and in the reading code to survive a load and a save.
 * caricaConfigurazione starts from the defaults and may create or rewrite the file, while
 * analizzaConfigurazione and caricaProfili write nothing. Failures travel back as values that name
 * the field.
 */
#include "lettore/configurazione/configurazione.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <span>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/uscita/json.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/lettura/profili.h"
#include "lettore/snmp/usm.h"

namespace lettore {

namespace fs = std::filesystem;

// --- Writing: the field tables, in the order the keys stand in the file ---

std::span<const json::Campo<Invio>> campiJSON(const Invio*);
// The pointer has no name and is not read: its type alone selects the table. The declarations come
// first so that one table can refer to a record whose own table is defined elsewhere in the file.
std::span<const json::Campo<ImpostazioniV3>> campiJSON(const ImpostazioniV3*);
std::span<const json::Campo<Configurazione>> campiJSON(const Configurazione*);
std::span<const json::Campo<ProfiloSito>> campiJSON(const ProfiloSito*);

// Empty counter lists leave no key. This keeps saved files readable, because leggiOIDProfilo
// refuses an empty list.
std::span<const json::Campo<ProfiloSito>> campiJSON(const ProfiloSito*) {
  using json::campo;
  using json::Regola;
  static const json::Campo<ProfiloSito> tabella[] = {
      campo<&ProfiloSito::Modello>("modello", Regola::sempre),
      campo<&ProfiloSito::BN>("bn", Regola::omessoSeVuoto),
      campo<&ProfiloSito::Colore>("colore", Regola::omessoSeVuoto),
      campo<&ProfiloSito::Totale>("totale", Regola::omessoSeVuoto),
  };
  // The table is static, so the span returned stays valid after the call.
  return tabella;
}

std::span<const json::Campo<ImpostazioniV3>> campiJSON(const ImpostazioniV3*) {
  using json::campo;
  using json::Regola;
  static const json::Campo<ImpostazioniV3> tabella[] = {
      campo<&ImpostazioniV3::Utente>("utente", Regola::sempre),
      campo<&ImpostazioniV3::Autenticazione>("autenticazione", Regola::omessoSeVuoto),
      campo<&ImpostazioniV3::FraseAutenticazione>("frase_autenticazione", Regola::omessoSeVuoto),
      campo<&ImpostazioniV3::Cifratura>("cifratura", Regola::omessoSeVuoto),
      campo<&ImpostazioniV3::FraseCifratura>("frase_cifratura", Regola::omessoSeVuoto),
      campo<&ImpostazioniV3::Contesto>("contesto", Regola::omessoSeVuoto),
  };
  return tabella;
}

// Address and key are written even when empty, so a new file already shows where they go.
std::span<const json::Campo<Invio>> campiJSON(const Invio*) {
  using json::campo;
  using json::Regola;
  static const json::Campo<Invio> tabella[] = {
      campo<&Invio::Indirizzo>("indirizzo", Regola::sempre),
      campo<&Invio::Chiave>("chiave", Regola::sempre),
      campo<&Invio::Codice>("codice", Regola::omessoSeVuoto),
      campo<&Invio::Proxy>("proxy", Regola::omessoSeVuoto),
  };
  return tabella;
}

std::span<const json::Campo<Configurazione>> campiJSON(const Configurazione*) {
  using json::campo;
  using json::Regola;
  // Rows are written in this order. In the two rows spelled out by hand the last function tells
  // whether the field counts as empty: it returns the flag itself, so true drops the key and false
  // gets written.
  static const json::Campo<Configurazione> tabella[] = {
      campo<&Configurazione::ID>("id", Regola::sempre),
      campo<&Configurazione::Cliente>("cliente", Regola::omessoSeVuoto),
      campo<&Configurazione::Reti>("reti", Regola::sempre),
      campo<&Configurazione::Indirizzi>("indirizzi", Regola::sempre),
      // Written only when turned off, as false.
      json::Campo<Configurazione>{
          "code_di_stampa", Regola::omessoSeVuoto,
          [](json::Scrittore& s, const Configurazione& c) { s.booleano(c.CodeDiStampa); },
          [](const Configurazione& c) { return c.CodeDiStampa; }},
      campo<&Configurazione::Community>("community", Regola::sempre),
      campo<&Configurazione::SNMPv3>("snmpv3", Regola::omessoSeVuoto),
      campo<&Configurazione::Porta>("porta", Regola::sempre),
      campo<&Configurazione::AttesaMs>("attesa_ms", Regola::sempre),
      // Written only when off: on is the default and leaves no key.
      {"ipp", Regola::omessoSeVuoto,
       [](json::Scrittore& s, const Configurazione& c) { s.booleano(c.IPP); },
       [](const Configurazione& c) { return c.IPP; }},
      campo<&Configurazione::DatiGrezzi>("dati_grezzi", Regola::sempre),
      campo<&Configurazione::ConservaGiorni>("conserva_giorni", Regola::sempre),
      campo<&Configurazione::Invio>("invio", Regola::sempre),
      campo<&Configurazione::Profili>("profili", Regola::omessoSeVuoto),
  };
  return tabella;
}

namespace {

// Keeps the order of the document, so that of two keys differing only in case the later wins, as
// a later duplicate does.
using Json = nlohmann::ordered_json;

// --- Parsing ---

// Only listens for the syntax error, to say where it is; the tree is built by a second, quiet
// pass. Nothing here throws: the library hands the error over instead of raising it.
struct Sintassi {
  bool errore = false;
  // Meaningful only once `errore` is true.
  std::size_t posizione = 0;

  // Returning true from these callbacks tells the parser to go on; the values themselves are not
  // kept.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  // Returning false ends the pass, so the position kept is that of the first error.
  template <class Eccezione>
  bool parse_error(std::size_t p, const std::string&, const Eccezione&) {
    errore = true;
    posizione = p;
    return false;
  }
};

Risultato<Json> analizza(const std::string& testo) {
  // Caught before the parser runs, so that a blank file gets its own message instead of a syntax
  // error at some position.
  if (testo.find_first_not_of(" \t\r\n") == std::string::npos)
    return fallimento("JSON non valido: il file è vuoto");
  Sintassi sintassi;
  Json::sax_parse(testo, &sintassi);
  if (sintassi.errore) {
    // An error at or beyond the last byte is reported as a text that ends too soon. The lone "{"
    // is one byte long and fails while looking for what follows, so it lands here.
    if (sintassi.posizione >= testo.size())
      return fallimento(fmt::format("JSON non valido alla posizione {}: il testo finisce prima "
                                    "del previsto",
                                    sintassi.posizione));
    return fallimento(fmt::format("JSON non valido alla posizione {}", sintassi.posizione));
  }
  // The last argument turns exceptions off; a failure comes back as a discarded value, which the
  // next line checks.
  Json albero = Json::parse(testo, nullptr, false);
  if (albero.is_discarded()) return fallimento("JSON non valido");
  return albero;
}

// The member for `chiave`: the exact key if the object has it, otherwise the last key equal to
// it without regard to case; nullptr when none.
const Json* membro(const Json& oggetto, std::string_view chiave) {
  // The pointer returned leads into `oggetto` and is valid only as long as that tree is. For "id",
  // {"ID":"a","Id":"b"} gives "b"; an exact "id" anywhere in the object beats both.
  if (auto it = oggetto.find(std::string(chiave)); it != oggetto.end()) return &*it;
  const Json* trovato = nullptr;
  // Runs to the end without stopping at a match, which is what makes the last one win.
  for (auto it = oggetto.begin(); it != oggetto.end(); ++it)
    if (ugualiSenzaCaso(it.key(), chiave)) trovato = &*it;
  return trovato;
}

Esito leggi(const Json& v, std::string_view nome, std::string& campo) {
  // null leaves the field as it was, so a default set beforehand survives: after predefinita() it
  // acts like a missing key.
  if (v.is_null()) return {};
  if (!v.is_string()) return fallimento(fmt::format("il campo \"{}\" deve essere un testo", nome));
  campo = v.get_ref<const std::string&>();
  return {};
}

Esito leggi(const Json& v, std::string_view nome, bool& campo) {
  if (v.is_null()) return {};
  // The numbers 0 and 1 are not taken as booleans.
  if (!v.is_boolean())
    return fallimento(fmt::format("il campo \"{}\" deve essere true o false", nome));
  campo = v.get<bool>();
  return {};
}

// Whole numbers only: a fraction or an exponent is refused even when its value is whole.
template <class T>
Esito leggiIntero(const Json& v, std::string_view nome, T& campo) {
  if (v.is_null()) return {};
  constexpr auto minimo = std::numeric_limits<T>::min();
  constexpr auto massimo = std::numeric_limits<T>::max();
  // Quotes the value as JSON along with the limits of the field's type, so 70000 in a 16-bit field
  // is answered with the range 0 to 65535.
  auto fuori = [&] {
    return fallimento(fmt::format("il campo \"{}\" vale {}: deve essere un numero intero da {} a {}",
                                  nome, v.dump(), minimo, massimo));
  };
  // Must come before the signed branch: the library also reports unsigned numbers as integers, and
  // one above the signed 64-bit maximum would turn negative if read that way.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(massimo)) return fuori();
    campo = static_cast<T>(n);
    return {};
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // The lower limit is compared as signed, the upper as unsigned. The n > 0 test is needed
    // because a negative number cast to unsigned becomes huge and would be refused even where the
    // type allows it. For a 16-bit field -1 fails on the minimum, 0.
    if (n < static_cast<std::int64_t>(minimo) ||
        (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(massimo)))
      return fuori();
    campo = static_cast<T>(n);
    return {};
  }
  // Reached by numbers held as floating point, such as 161.0; other types get the shorter message
  // below.
  if (v.is_number()) return fuori();
  return fallimento(fmt::format("il campo \"{}\" deve essere un numero intero", nome));
}

Esito leggi(const Json& v, std::string_view nome, std::uint16_t& campo) {
  return leggiIntero(v, nome, campo);
}
Esito leggi(const Json& v, std::string_view nome, std::int64_t& campo) {
  return leggiIntero(v, nome, campo);
}

// null makes the list absent; a null element stays an empty text.
Esito leggi(const Json& v, std::string_view nome, std::optional<std::vector<std::string>>& campo) {
  // Absent and empty differ here: null removes the default "public" from the communities and
  // leaves no list, while [] leaves a list with no entries.
  if (v.is_null()) {
    campo.reset();
    return {};
  }
  auto errore = [&] {
    return fallimento(fmt::format("il campo \"{}\" deve essere un elenco di testi", nome));
  };
  if (!v.is_array()) return errore();
  // Filled apart and moved in at the end, so a wrong element leaves the field untouched.
  std::vector<std::string> lista;
  for (const Json& e : v) {
    if (e.is_null()) {
      lista.emplace_back();
    } else if (e.is_string()) {
      lista.push_back(e.get_ref<const std::string&>());
    } else {
      return errore();
    }
  }
  campo = std::move(lista);
  return {};
}

// These must be declared ahead of leggiOggetto. They live in the unnamed namespace, where
// argument-dependent lookup does not reach, so the template finds only the overloads already
// visible at its definition.
Esito leggi(const Json& v, std::string_view nome, Invio& campo);
Esito leggi(const Json& v, std::string_view nome, std::optional<ImpostazioniV3>& campo);
Esito leggi(const Json& v, std::string_view nome, std::vector<ProfiloSito>& campo);

// Reads the listed keys of `oggetto` into `record`, in the order given, and stops at the first
// field that does not fit; what was read until then stays in the record.
template <class R, class... Campi>
Esito leggiOggetto(const Json& oggetto, R& record, std::string_view prefisso,
                   const Campi&... campi) {
  Esito esito;
  auto uno = [&](const auto& c) {
    // After the first failure the remaining fields are skipped, which keeps the first error as the
    // result.
    if (!esito) return;
    const auto& [chiave, puntatore] = c;
    // A missing key leaves its field alone, and keys not listed pass without an error. The prefix
    // completes the name in messages: "invio." and "chiave" give "invio.chiave".
    if (const Json* v = membro(oggetto, chiave))
      esito = leggi(*v, fmt::format("{}{}", prefisso, chiave), record.*puntatore);
  };
  (uno(campi), ...);
  return esito;
}

// Pairs a key with a pointer to member while keeping the field's type, from which leggiOggetto
// picks the overload. The key is a view, so it must outlive the pair; the callers pass literals.
template <class R, class T>
std::pair<std::string_view, T R::*> voce(std::string_view chiave, T R::*puntatore) {
  return {chiave, puntatore};
}

Esito leggi(const Json& v, std::string_view nome, Invio& campo) {
  if (v.is_null()) return {};
  if (!v.is_object())
    return fallimento(fmt::format("il campo \"{}\" deve essere un oggetto", nome));
  // Reads straight into the caller's record, so fields read before an error remain changed. The
  // SNMPv3 reader below works on a local copy instead.
  return leggiOggetto(v, campo, "invio.", voce("indirizzo", &Invio::Indirizzo),
                      voce("chiave", &Invio::Chiave), voce("codice", &Invio::Codice),
                      voce("proxy", &Invio::Proxy));
}

Esito leggi(const Json& v, std::string_view nome, std::optional<ImpostazioniV3>& campo) {
  if (v.is_null()) {
    campo.reset();
    return {};
  }
  if (!v.is_object())
    return fallimento(fmt::format("il campo \"{}\" deve essere un oggetto", nome));
  ImpostazioniV3 i;
  if (auto e = leggiOggetto(v, i, "snmpv3.", voce("utente", &ImpostazioniV3::Utente),
                            voce("autenticazione", &ImpostazioniV3::Autenticazione),
                            voce("frase_autenticazione", &ImpostazioniV3::FraseAutenticazione),
                            voce("cifratura", &ImpostazioniV3::Cifratura),
                            voce("frase_cifratura", &ImpostazioniV3::FraseCifratura),
                            voce("contesto", &ImpostazioniV3::Contesto));
      !e)
    return e;
  // The combination is checked here, while the file is being read. The result serves only to
  // accept or refuse; the record keeps the texts as written.
  auto k = usm::credenzialiDa({i.Utente, i.Autenticazione, i.FraseAutenticazione, i.Cifratura,
                               i.FraseCifratura, i.Contesto});
  if (!k) {
    // Indexed by the number of the field that failed, so the names must keep the order of that
    // enumeration.
    static constexpr std::string_view chiavi[] = {"utente", "autenticazione",
                                                  "frase_autenticazione", "cifratura",
                                                  "frase_cifratura"};
    return fallimento(fmt::format("il campo \"snmpv3.{}\" non è valido: {}",
                                  chiavi[static_cast<int>(k.error().campo)], k.error().motivo));
  }
  campo = std::move(i);
  return {};
}

Esito leggiConfigurazione(const Json& v, Configurazione& c) {
  // A document that is just null changes nothing, and caricaConfigurazione then keeps its
  // defaults.
  if (v.is_null()) return {};
  if (!v.is_object()) return fallimento("il contenuto deve essere un oggetto JSON");
  // The order here is the order of checking: with both "porta" and "invio" wrong, the message is
  // about "porta".
  return leggiOggetto(
      v, c, "", voce("id", &Configurazione::ID), voce("cliente", &Configurazione::Cliente),
      voce("reti", &Configurazione::Reti), voce("indirizzi", &Configurazione::Indirizzi),
      voce("code_di_stampa", &Configurazione::CodeDiStampa),
      voce("community", &Configurazione::Community), voce("snmpv3", &Configurazione::SNMPv3),
      voce("porta", &Configurazione::Porta),
      voce("attesa_ms", &Configurazione::AttesaMs), voce("ipp", &Configurazione::IPP),
      voce("dati_grezzi", &Configurazione::DatiGrezzi),
      voce("conserva_giorni", &Configurazione::ConservaGiorni),
      voce("invio", &Configurazione::Invio), voce("profili", &Configurazione::Profili));
}

// --- Site counter profiles ---
//
// Checked whole when the file is read: a profile that cannot be applied as written would silently
// give no counter at every hourly reading. Errors name the place, "profili[1].colore[0]: ...".

Esito leggiOIDProfilo(const Json& v, const std::string& dove, std::vector<std::string>& campo) {
  // null is not an array and is refused here, unlike the general lists above.
  if (!v.is_array()) {
    return fallimento(fmt::format("{}: deve essere un elenco di OID (da 1 a {})", dove,
                                  kMassimoOIDProfilo));
  }
  if (v.empty()) return fallimento(fmt::format("{}: l'elenco è vuoto", dove));
  if (v.size() > kMassimoOIDProfilo) {
    return fallimento(fmt::format("{}: {} OID, al massimo {}", dove, v.size(), kMassimoOIDProfilo));
  }
  std::vector<std::string> lista;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Json& e = v[i];
    if (!e.is_string()) {
      return fallimento(fmt::format("{}[{}]: {} non è un OID numerico", dove, i, e.dump()));
    }
    const std::string& oid = e.get_ref<const std::string&>();
    if (!controllaOIDProfilo(oid)) {
      return fallimento(fmt::format("{}[{}]: \"{}\" non è un OID numerico", dove, i, oid));
    }
    lista.push_back(oid);
  }
  // Assigned only after the last element has passed, so the field never holds part of a list.
  campo = std::move(lista);
  return {};
}

Esito leggiProfilo(const Json& v, const std::string& dove, ProfiloSito& p) {
  if (!v.is_object()) return fallimento(fmt::format("{}: deve essere un oggetto", dove));
  static constexpr std::string_view chiavi[] = {"modello", "bn", "colore", "totale"};
  // Unknown keys are errors in a profile, so a misspelled "color" is reported instead of dropping
  // its counter unnoticed. Case is ignored, in step with membro.
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (std::none_of(std::begin(chiavi), std::end(chiavi),
                     [&](std::string_view k) { return ugualiSenzaCaso(it.key(), k); })) {
      return fallimento(fmt::format(
          "{}: chiave \"{}\" sconosciuta (ammesse: modello, bn, colore, totale)", dove, it.key()));
    }
  }
  const Json* modello = membro(v, "modello");
  if (modello == nullptr || modello->is_null()) {
    return fallimento(fmt::format("{}.modello: manca il modello della stampante", dove));
  }
  if (!modello->is_string()) {
    return fallimento(fmt::format("{}.modello: deve essere un testo", dove));
  }
  p.Modello = modello->get_ref<const std::string&>();
  // Trimming is used only for the test: a model made of blanks is refused, while a good one keeps
  // its text as written.
  if (rifila(p.Modello).empty()) return fallimento(fmt::format("{}.modello: è vuoto", dove));
  const std::pair<std::string_view, std::vector<std::string> ProfiloSito::*> contatori[] = {
      {"bn", &ProfiloSito::BN}, {"colore", &ProfiloSito::Colore}, {"totale", &ProfiloSito::Totale}};
  bool almenoUno = false;
  for (const auto& [chiave, lista] : contatori) {
    const Json* elenco = membro(v, chiave);
    // Only a missing key is skipped. One that is present with null goes on to leggiOIDProfilo and
    // is refused.
    if (elenco == nullptr) continue;
    if (auto e = leggiOIDProfilo(*elenco, fmt::format("{}.{}", dove, chiave), p.*lista); !e) {
      return e;
    }
    // Empty lists have already been refused, so getting here means the profile has at least one
    // OID.
    almenoUno = true;
  }
  if (!almenoUno) {
    return fallimento(
        fmt::format("{}: nessun contatore (indicare \"bn\", \"colore\" o \"totale\")", dove));
  }
  return {};
}

// null: no profiles, like a missing key.
Esito leggi(const Json& v, std::string_view nome, std::vector<ProfiloSito>& campo) {
  if (v.is_null()) {
    campo.clear();
    return {};
  }
  if (!v.is_array()) {
    return fallimento(fmt::format("il campo \"{}\" deve essere un elenco di profili", nome));
  }
  std::vector<ProfiloSito> profili;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string dove = fmt::format("{}[{}]", nome, i);
    ProfiloSito p;
    if (auto e = leggiProfilo(v[i], dove, p); !e) return e;
    // Compares with the profiles accepted so far. If the third repeats the first, the error stands
    // at "profili[2].modello" and points back to "profili[0]".
    for (std::size_t j = 0; j < profili.size(); ++j) {
      if (stessoModello(profili[j].Modello, p.Modello)) {
        return fallimento(fmt::format("{}.modello: il modello \"{}\" ha già un profilo in {}[{}]",
                                      dove, p.Modello, nome, j));
      }
    }
    profili.push_back(std::move(p));
  }
  campo = std::move(profili);
  return {};
}

// The message is the path followed by the reason; a "%" in the path must stay a "%".
Errore nonLeggibile(const std::string& percorso, const Errore& causa) {
  std::string formato;
  for (char c : percorso) {
    formato += c;
    // Doubled because the path becomes part of a format string, where "%w" marks the place of the
    // cause: "/a%b" goes in as "/a%%b".
    if (c == '%') formato += '%';
  }
  return Errore::avvolgi(formato + " non è leggibile: %w", causa);
}

// Creates the missing folders of `cartella` with permissions 0755.
Esito creaCartella(const fs::path& cartella) {
  // A bare file name has no parent folder, so there is nothing to create.
  if (cartella.empty()) return {};
  std::vector<fs::path> nuove;
  std::error_code ec;
  // The missing folders are listed before they are created, since afterwards new and old could not
  // be told apart. For /a/b/c with only /a present the list is /a/b/c, /a/b.
  for (fs::path p = cartella; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    nuove.push_back(p);
    // The parent of a root is the root itself; without this stop a missing root would loop
    // forever.
    if (p == p.parent_path()) break;
  }
  fs::create_directories(cartella, ec);
  if (ec) return fallimento(piattaforma::erroreSistema("creazione di " + testoDa(cartella), ec));
  // Set explicitly because the process's umask may have narrowed the mode at creation. Folders
  // that already existed keep theirs.
  for (const fs::path& p : nuove)
    if (auto esito = piattaforma::impostaPermessi(testoDa(p), 0755); !esito) return esito;
  return {};
}

}  // namespace

std::string cartellaDi(const std::string& percorsoFile) {
  const fs::path cartella = percorsoDa(percorsoFile).parent_path();
  // For a bare "lettore.json" the parent is empty and "." is returned, so the result can be used
  // as a folder.
  return cartella.empty() ? std::string(".") : testoDa(cartella);
}

// The ProgramData variable comes first, then the user's configuration folder. With neither, the
// result is relative and depends on the working directory.
std::string cartellaDati() {
  if (std::string dati = piattaforma::variabile("ProgramData"); !dati.empty())
    return testoDa(percorsoDa(dati) / "Quorin" / "Lettore");
  if (std::string utente = piattaforma::cartellaConfigurazioneUtente(); !utente.empty())
    return testoDa(percorsoDa(utente) / "quorin-lettore");
  return "quorin-lettore";
}

Configurazione predefinita() {
  Configurazione c;
  // Makes the two lists present but empty, which is not the same as absent. The identifier is left
  // out of the defaults; caricaConfigurazione supplies it.
  c.Reti.emplace();
  c.Indirizzi.emplace();
  c.Community = std::vector<std::string>{"public"};
  c.Porta = 161;
  c.AttesaMs = 1500;
  c.DatiGrezzi = true;
  c.ConservaGiorni = 120;
  return c;
}

ConfigurazioneCaricata caricaConfigurazione(const std::string& percorso) {
  // Starting from the defaults is what gives missing keys their values. When `errore` is set the
  // record may hold a mix of defaults and fields already read.
  ConfigurazioneCaricata r{predefinita(), std::nullopt};
  std::error_code ec;
  auto stato = fs::status(percorsoDa(percorso), ec);
  // Only a file known to be absent is created. Other failures, such as a denied access, go on to
  // leggiFile and come back as errors, so an existing file is not replaced by defaults.
  if (stato.type() == fs::file_type::not_found) {
    r.configurazione.ID = nuovoID();
    // If saving fails, the defaults and the new identifier are still returned beside the error,
    // but the next load will make another identifier.
    if (auto esito = salvaConfigurazione(percorso, r.configurazione); !esito)
      r.errore = esito.error();
    return r;
  }
  auto testo = leggiFile(percorso);
  if (!testo) {
    r.errore = testo.error();
    return r;
  }
  auto albero = analizza(*testo);
  if (!albero) {
    r.errore = nonLeggibile(percorso, albero.error());
    return r;
  }
  if (auto esito = leggiConfigurazione(*albero, r.configurazione); !esito) {
    r.errore = nonLeggibile(percorso, esito.error());
    return r;
  }
  // Reached only after the whole file was accepted, so one with errors is not rewritten. Saving
  // fixes the identifier for later loads and writes the whole file again from the record.
  if (r.configurazione.ID.empty()) {
    r.configurazione.ID = nuovoID();
    if (auto esito = salvaConfigurazione(percorso, r.configurazione); !esito)
      r.errore = esito.error();
  }
  return r;
}

Risultato<Configurazione> analizzaConfigurazione(const std::string& testo) {
  auto albero = analizza(testo);
  if (!albero) return fallimento(albero.error());
  // Starts from a bare record, not from predefinita(): a key missing from the text does not get
  // the defaults set there.
  Configurazione c;
  if (auto esito = leggiConfigurazione(*albero, c); !esito) return fallimento(esito.error());
  return c;
}

Risultato<ProfiliCaricati> caricaProfili(const std::string& percorso) {
  ProfiliCaricati r;
  std::error_code ec;
  // Three outcomes are kept apart: no file gives an empty success, a file that cannot be read
  // gives a success with `nonLetto` set, and bad content is a failure.
  if (fs::status(percorsoDa(percorso), ec).type() == fs::file_type::not_found) return r;
  auto testo = leggiFile(percorso);
  if (!testo) {
    r.nonLetto = testo.error();
    return r;
  }
  auto letta = analizzaConfigurazione(*testo);
  if (!letta) return fallimento(nonLeggibile(percorso, letta.error()));
  r.profili = std::move(letta->Profili);
  return r;
}

Esito salvaConfigurazione(const std::string& percorso, const Configurazione& configurazione) {
  // The folder must exist before the file is written. The text holds the sending key and the SNMP
  // phrases as they are, hence the owner-only mode passed below.
  if (auto esito = creaCartella(percorsoDa(percorso).parent_path()); !esito) return esito;
  // Through a temporary file: a crash or a full disk halfway must not leave a truncated file
  // that the next scheduled run would refuse to load.
  return scriviSostituendo(percorso, testoConfigurazione(configurazione), 0600);
}

std::string testoConfigurazione(const Configurazione& configurazione) {
  return json::indentato(configurazione);
}

std::string nuovoID() {
  std::array<std::uint8_t, 12> byte{};
  // Twelve bytes make the 24 digits. The branch below fills them when the call fails.
  if (!piattaforma::byteCasuali(byte)) {
    // Only when the system's random source is unreadable: an identifier that is unique in
    // practice is still better than none.
    static std::atomic<std::uint64_t> contatore{0};
    // Mixes the clock, a call counter and an address. The counter sits in the top 16 bits, so two
    // calls within one clock tick still start from different values.
    std::uint64_t x = static_cast<std::uint64_t>(
                          std::chrono::system_clock::now().time_since_epoch().count()) ^
                      (contatore.fetch_add(1) << 48) ^
                      reinterpret_cast<std::uintptr_t>(&contatore);
    for (auto& b : byte) {
      // splitmix64
      x += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      // Takes the low eight bits of each mixed value, with x moving on for the next byte.
      b = static_cast<std::uint8_t>(z ^ (z >> 31));
    }
  }
  static constexpr char cifre[] = "0123456789abcdef";
  std::string id;
  id.reserve(24);
  for (auto b : byte) {
    // High half first and always two digits: 0x07 gives "07", so the length stays 24.
    id += cifre[b >> 4];
    id += cifre[b & 0xF];
  }
  return id;
}

}  // namespace lettore
