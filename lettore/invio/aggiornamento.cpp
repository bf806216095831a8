#include "lettore/invio/aggiornamento.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "lettore/base/base64.h"
#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/blocco.h"
#include "lettore/piattaforma/disco.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/file_scrittura.h"
#include "lettore/piattaforma/firma.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/uscita/json.h"

namespace lettore::aggiornamento {

namespace fs = std::filesystem;

namespace {

using JsonAggiornamento = nlohmann::ordered_json;

constexpr std::string_view kFileStato = "aggiornamento.json";
constexpr std::string_view kPrefissoPercorso = "/v1/aggiornamento/";
// Held from the check to the replacement, and by the tidy-up: two runs at once (the hourly task
// and one started by hand) must not write one .nuovo together, nor one remove the other's.
constexpr std::string_view kFileBlocco = "aggiornamento.blocco";

// The lock, or nothing when another run holds it (or it cannot be had at all).
std::optional<piattaforma::BloccoFile> bloccaAggiornamento(const std::string& cartellaDati) {
  auto b =
      piattaforma::BloccoFile::prova(testoDa(percorsoDa(cartellaDati) / percorsoDa(kFileBlocco)));
  if (!b) return std::nullopt;
  return std::move(*b);
}

bool cifraDecimale(char c) { return c >= '0' && c <= '9'; }

// What aggiornamento.json holds; empty texts are keys left out.
struct StatoSalvato {
  std::string ultimoControllo;
  std::string esito;
  std::string motivo;
  std::string versioneMassima;
  std::string installata;
  std::string installataIl;
  std::string attivita;
};

std::string percorsoStato(const std::string& cartellaDati) {
  return testoDa(percorsoDa(cartellaDati) / percorsoDa(kFileStato));
}

// A missing or unreadable file is an empty state: the program then asks again, and the running
// version stays the floor of what it accepts.
StatoSalvato leggiStato(const std::string& cartellaDati) {
  StatoSalvato s;
  auto testo = leggiFile(percorsoStato(cartellaDati));
  if (!testo) return s;
  auto j = JsonAggiornamento::parse(*testo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return s;
  auto testoDi = [&](const char* chiave) {
    auto it = j.find(chiave);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  s.ultimoControllo = testoDi("ultimo_controllo");
  s.esito = testoDi("esito");
  s.motivo = testoDi("motivo");
  s.versioneMassima = testoDi("versione_massima");
  s.installata = testoDi("installata");
  s.installataIl = testoDi("installata_il");
  s.attivita = testoDi("attivita");
  return s;
}

void salvaStato(const std::string& cartellaDati, const StatoSalvato& s) {
  JsonAggiornamento j = JsonAggiornamento::object();
  auto metti = [&](const char* chiave, const std::string& valore) {
    if (!valore.empty()) j[chiave] = valore;
  };
  metti("ultimo_controllo", s.ultimoControllo);
  metti("esito", s.esito);
  metti("motivo", s.motivo);
  metti("versione_massima", s.versioneMassima);
  metti("installata", s.installata);
  metti("installata_il", s.installataIl);
  metti("attivita", s.attivita);
  if (auto scritto = scriviSostituendo(percorsoStato(cartellaDati), j.dump(2) + "\n", 0600);
      !scritto)
    registra(cartellaDati, "aggiornamento: " + scritto.error().messaggio());
}

std::string esadecimale(std::span<const std::uint8_t> byte) {
  static constexpr char cifre[] = "0123456789abcdef";
  std::string r;
  for (std::uint8_t b : byte) {
    r += cifre[b >> 4];
    r += cifre[b & 15];
  }
  return r;
}

std::span<const std::uint8_t> comeByte(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A line of the new program's output as it may stand in a log line: control characters blanked
// and the length bounded.
std::string ripulito(std::string_view testo) {
  std::string r(testo.substr(0, 80));
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return r;
}

std::string oraLocaleBreve(std::chrono::sys_seconds t) {
  const std::tm ora = piattaforma::oraLocale(std::chrono::system_clock::to_time_t(t));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", ora.tm_year + 1900, ora.tm_mon + 1,
                     ora.tm_mday, ora.tm_hour, ora.tm_min);
}

std::string oraLocaleDi(const std::string& istante) {
  auto t = leggiIstante(istante);
  return t ? oraLocaleBreve(*t) : istante;
}

}  // namespace

std::optional<Versione> leggiVersione(std::string_view testo) {
  Versione v{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (testo.empty() || testo.front() != '.') return std::nullopt;
      testo.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < testo.size() && cifraDecimale(testo[n])) ++n;
    if (n == 0 || n > 5 || (n > 1 && testo[0] == '0')) return std::nullopt;
    std::uint32_t numero = 0;
    for (std::size_t k = 0; k < n; ++k)
      numero = numero * 10 + static_cast<std::uint32_t>(testo[k] - '0');
    v[i] = numero;
    testo.remove_prefix(n);
  }
  if (!testo.empty()) return std::nullopt;
  return v;
}

std::string testoVersione(const Versione& v) { return fmt::format("{}.{}.{}", v[0], v[1], v[2]); }

std::optional<std::chrono::sys_seconds> leggiIstante(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SSZ and nothing else: 20 characters, digits where digits go, no fraction and
  // no leap second; the record's reader does the rest.
  static constexpr std::string_view forma = "dddd-dd-ddTdd:dd:ddZ";
  if (t.size() != forma.size()) return std::nullopt;
  for (std::size_t i = 0; i < forma.size(); ++i) {
    if (forma[i] == 'd' ? !cifraDecimale(t[i]) : t[i] != forma[i]) return std::nullopt;
  }
  if (t.substr(17, 2) == "60") return std::nullopt;
  const std::optional<Tempo> istante = json::leggiTempo(t);
  if (!istante) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(*istante);
}

std::string testoIstante(std::chrono::sys_seconds t) { return json::tempo(t); }

Risultato<RispostaFirmata> leggiRisposta(std::string_view corpo) {
  auto nonValida = [](std::string_view cosa) {
    return fallimento(Errore(fmt::format("risposta non valida: {}", cosa)));
  };
  auto j = JsonAggiornamento::parse(corpo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return nonValida("non è un oggetto JSON");
  auto manifesto = j.find("manifesto");
  if (manifesto == j.end() || !manifesto->is_string()) return nonValida("manca \"manifesto\"");
  auto firma = j.find("firma");
  if (firma == j.end() || !firma->is_string()) return nonValida("manca \"firma\"");
  RispostaFirmata r;
  const std::string& testoManifesto = manifesto->get_ref<const std::string&>();
  auto m = decodificaBase64(testoManifesto, kManifestoMassimo);
  if (!m) {
    if (decodificaBase64(testoManifesto)) return nonValida("manifesto oltre 4096 byte");
    return nonValida("\"manifesto\" non è base64");
  }
  // A DER signature of P-256 is at most 72 bytes; a little slack still leaves it bounded.
  auto f = decodificaBase64(firma->get_ref<const std::string&>(), 256);
  if (!f) return nonValida("\"firma\" non è base64");
  r.manifesto = std::move(*m);
  r.firma = std::move(*f);
  return r;
}

bool firmaValida(const std::vector<std::string>& chiavi, std::string_view manifesto,
                 std::string_view firma) {
  for (const std::string& chiave : chiavi) {
    auto spki = decodificaBase64(chiave, 1024);
    if (spki && firma::verifica(comeByte(*spki), comeByte(manifesto), comeByte(firma))) return true;
  }
  return false;
}

Risultato<Manifesto> leggiManifesto(std::string_view byte) {
  auto campoNonValido = [](std::string_view nome) {
    return fallimento(Errore(fmt::format("manifesto non valido: campo \"{}\"", nome)));
  };
  auto j = JsonAggiornamento::parse(byte, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return campoNonValido("");
  auto testo = [&](const char* nome) -> const std::string* {
    auto it = j.find(nome);
    return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  Manifesto m;
  const std::string* versione = testo("versione");
  auto v = versione ? leggiVersione(*versione) : std::nullopt;
  if (!v) return campoNonValido("versione");
  m.versione = *v;

  const std::string* sistema = testo("sistema");
  if (!sistema) return campoNonValido("sistema");
  m.sistema = *sistema;

  const std::string* percorso = testo("percorso");
  bool percorsoBuono = percorso && percorso->starts_with(kPrefissoPercorso);
  if (percorsoBuono) {
    std::string_view nome = std::string_view(*percorso).substr(kPrefissoPercorso.size());
    percorsoBuono = !nome.empty() && nome.size() <= 100 && nome != "." && nome != "..";
    for (char c : nome)
      percorsoBuono = percorsoBuono && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                        cifraDecimale(c) || c == '.' || c == '_' || c == '-');
  }
  if (!percorsoBuono) return campoNonValido("percorso");
  m.percorso = *percorso;

  const std::string* sha = testo("sha256");
  bool shaBuono = sha && sha->size() == 64;
  if (shaBuono)
    for (char c : *sha) shaBuono = shaBuono && (cifraDecimale(c) || (c >= 'a' && c <= 'f'));
  if (!shaBuono) return campoNonValido("sha256");
  m.sha256 = *sha;

  // A whole number written without fraction or exponent; a negative one is never unsigned.
  auto dimensione = j.find("dimensione");
  if (dimensione == j.end() || !dimensione->is_number_unsigned())
    return campoNonValido("dimensione");
  const std::uint64_t n = dimensione->get<std::uint64_t>();
  if (n < 1 || n > static_cast<std::uint64_t>(kDimensioneMassima))
    return campoNonValido("dimensione");
  m.dimensione = static_cast<std::int64_t>(n);

  const std::string* scadenza = testo("scadenza");
  if (!scadenza || !leggiIstante(*scadenza)) return campoNonValido("scadenza");
  m.scadenza = *scadenza;
  return m;
}

void riordina(const std::string& programma, const std::string& cartellaDati, bool accesi) {
  std::error_code ignora;
  // A run that holds the lock is updating: what looks left over is its work.
  std::optional<piattaforma::BloccoFile> blocco;
  if (accesi && !cartellaDati.empty() && fs::is_directory(percorsoDa(cartellaDati), ignora)) {
    blocco = bloccaAggiornamento(cartellaDati);
    if (!blocco) return;
  }
  if (!programma.empty()) {
    for (const char* suffisso : {".nuovo", ".vecchio"}) {
      fs::path p = percorsoDa(programma);
      p += percorsoDa(suffisso);
      fs::remove(p, ignora);
    }
  }
  if (cartellaDati.empty()) return;
  for (auto it = fs::directory_iterator(percorsoDa(cartellaDati), ignora);
       !ignora && it != fs::directory_iterator(); it.increment(ignora)) {
    const std::string nome = testoDa(it->path().filename());
    const bool nostro =
        nome.starts_with("lettore.json.") || nome.starts_with("aggiornamento.json.");
    std::error_code e;
    if (nostro && nome.ends_with(".tmp") && it->is_regular_file(e)) fs::remove(it->path(), e);
  }
}

namespace {

// One check, with its state in hand; returns the reason of a refusal, or nothing when the update
// was installed. `registro` is the data folder.
class Controllo {
 public:
  Controllo(const Ambiente& a, const std::vector<std::string>& chiavi, StatoSalvato& stato,
            clientInvio& client, std::chrono::sys_seconds adesso)
      : a_(a), chiavi_(chiavi), stato_(stato), client_(client), adesso_(adesso) {}

  // The outcome of the answer's 200 body: the reason of the first failed check, or empty when
  // the new program is in place.
  std::string esamina(const std::string& corpo) {
    auto risposta = leggiRisposta(corpo);
    if (!risposta) return risposta.error().messaggio();
    if (!firmaValida(chiavi_, risposta->manifesto, risposta->firma)) return "firma non valida";
    // Only now is anything in the signed bytes read.
    auto manifesto = leggiManifesto(risposta->manifesto);
    if (!manifesto) return manifesto.error().messaggio();
    const Manifesto& m = *manifesto;
    if (m.sistema != a_.sistema)
      return fmt::format("sistema \"{}\" diverso da \"{}\"", ripulito(m.sistema), a_.sistema);
    Versione minima = leggiVersione(a_.versione).value_or(Versione{});
    if (auto massima = leggiVersione(stato_.versioneMassima); massima && *massima > minima)
      minima = *massima;
    if (!(m.versione > minima))
      return fmt::format("versione {} non successiva a {}", testoVersione(m.versione),
                         testoVersione(minima));
    if (!(*leggiIstante(m.scadenza) > adesso_))
      return fmt::format("manifesto scaduto il {}", m.scadenza);
    nuovo_ = a_.programma + ".nuovo";
    if (std::string motivo = scarica(m); !motivo.empty()) return motivo;
    if (std::string motivo = verificaNuovo(m); !motivo.empty()) return motivo;
    if (auto fatto =
            piattaforma::sostituisciProgramma(nuovo_, a_.programma, "sostituzione del programma");
        !fatto)
      return fatto.error().messaggio();
    nuovo_.clear();
    installata_ = testoVersione(m.versione);
    return "";
  }

  // Whatever was not installed goes.
  ~Controllo() {
    if (!nuovo_.empty()) {
      std::error_code ignora;
      fs::remove(percorsoDa(nuovo_), ignora);
    }
  }
  Controllo(const Controllo&) = delete;
  Controllo& operator=(const Controllo&) = delete;

  const std::string& installata() const { return installata_; }

 private:
  std::string scarica(const Manifesto& m) {
    std::error_code ignora;
    fs::remove(percorsoDa(nuovo_), ignora);
    auto file = piattaforma::FileScrittura::crea(nuovo_);
    if (!file) return "scaricamento: " + file.error().messaggio();
    std::int64_t ricevuti = 0;
    bool oltre = false;
    std::optional<Errore> scrittura;
    auto ricevi = [&](std::string_view pezzo) {
      ricevuti += static_cast<std::int64_t>(pezzo.size());
      if (ricevuti > m.dimensione) {
        oltre = true;
        return false;
      }
      if (auto s = file->scrivi(pezzo); !s) {
        scrittura = s.error();
        return false;
      }
      return true;
    };
    auto r = client_.scarica(m.percorso, ricevi, a_.limiteScaricamento);
    if (scrittura) return "scaricamento: " + scrittura->messaggio();
    if (oltre) return "scaricamento oltre la dimensione del manifesto";
    if (!r) return "scaricamento: " + erroreNonRaggiungibile(r.error()).messaggio();
    if (r->stato != 200) return "scaricamento: " + erroreRisposta(r->stato, r->corpo).messaggio();
    if (ricevuti != m.dimensione)
      return fmt::format("dimensione diversa dal manifesto ({} byte invece di {})", ricevuti,
                         m.dimensione);
    if (auto s = file->svuota(); !s) return "scaricamento: " + s.error().messaggio();
    if (auto c = file->chiudi(); !c) return "scaricamento: " + c.error().messaggio();
    auto impronta = firma::sha256File(nuovo_);
    if (!impronta) return "scaricamento: " + impronta.error().messaggio();
    if (esadecimale(*impronta) != m.sha256) return "impronta SHA-256 diversa dal manifesto";
    return "";
  }

  std::string verificaNuovo(const Manifesto& m) {
    auto fallita = [](std::string cosa) {
      return "il nuovo programma non ha superato la verifica: " + cosa;
    };
    (void)piattaforma::impostaPermessi(nuovo_, 0700);
    const piattaforma::EsitoProgramma e =
        piattaforma::eseguiConLimite(nuovo_, {"versione"}, a_.limiteVerifica);
    if (!e.avviato) return fallita("non si avvia");
    if (e.scaduto)
      return fallita(
          fmt::format("nessuna fine entro {} secondi",
                      std::chrono::duration_cast<std::chrono::seconds>(a_.limiteVerifica).count()));
    if (e.stato != 0) return fallita(fmt::format("uscito con stato {}", e.stato));
    std::string_view riga = std::string_view(e.uscita).substr(0, e.uscita.find('\n'));
    if (riga.ends_with('\r')) riga.remove_suffix(1);
    const std::string attesa =
        fmt::format("{} {}", impostazioni::prodotto, testoVersione(m.versione));
    if (riga != attesa) return fallita(fmt::format("ha scritto \"{}\"", ripulito(riga)));
    return "";
  }

  const Ambiente& a_;
  const std::vector<std::string>& chiavi_;
  StatoSalvato& stato_;
  clientInvio& client_;
  std::chrono::sys_seconds adesso_;
  std::string nuovo_;  // the downloaded file while it is ours to remove
  std::string installata_;
};

}  // namespace

void controlla(const std::string& indirizzo, const std::string& chiave,
               const std::vector<std::string>& chiavi, const Ambiente& ambiente) {
  if (!accesi(chiavi)) return;
  Ambiente a = ambiente;
  if (a.programma.empty()) a.programma = piattaforma::percorsoEseguibile();
  if (a.versione.empty()) a.versione = std::string(impostazioni::versione);
  if (a.sistema.empty()) a.sistema = std::string(piattaforma::sistemaDelProgramma());
  const std::string& dati = a.cartellaDati;
  const auto adesso = std::chrono::floor<std::chrono::seconds>(
      a.adesso ? a.adesso() : std::chrono::system_clock::now());

  auto blocco = bloccaAggiornamento(dati);
  if (!blocco) return;  // another run is checking; the state is read after the lock
  StatoSalvato stato = leggiStato(dati);
  // The program that installed this version registered the task with its own action: this
  // version's first run brings the task up to date, within the 24 hours as well. Stored first:
  // should the scheduler end the running instance of a task registered anew, the next run must
  // not register (and be ended) again, before its check, for ever.
  if (a.registraAttivita && !stato.installata.empty() && stato.installata == a.versione &&
      stato.attivita != a.versione) {
    const std::string prima = stato.attivita;
    stato.attivita = a.versione;
    salvaStato(dati, stato);
    if (auto fatta = a.registraAttivita(); !fatta) {
      stato.attivita = prima;
      salvaStato(dati, stato);
      registra(dati, "attività pianificata non registrata di nuovo: " + fatta.error().messaggio());
    } else {
      registra(dati, "attività pianificata registrata di nuovo");
    }
  }
  // A last check in the future (a clock set back) does not hold the next one off.
  if (auto ultimo = leggiIstante(stato.ultimoControllo);
      ultimo && *ultimo <= adesso && adesso - *ultimo < std::chrono::hours(24))
    return;
  if (a.programma.empty()) {
    registra(dati, "aggiornamento: percorso del programma sconosciuto");
    return;
  }

  auto client = nuovoClientInvio(indirizzo, chiave, a.regolazioni);
  if (!client) {
    registra(dati, "aggiornamento: " + client.error().messaggio());
    return;
  }
  const std::string richiesta =
      fmt::format("/v1/aggiornamento?versione={}&sistema={}", a.versione, a.sistema);
  auto r = client->richiesta("GET", richiesta, nullptr);
  if (!r) {
    registra(dati, "aggiornamento: " + erroreNonRaggiungibile(r.error()).messaggio());
    return;
  }
  if (r->stato == 204 || r->stato == 404) {
    stato.ultimoControllo = testoIstante(adesso);
    stato.esito = "nessuno";
    stato.motivo.clear();
    salvaStato(dati, stato);
    return;
  }
  if (r->stato != 200) {
    registra(dati, "aggiornamento: " + erroreRisposta(r->stato, r->corpo).messaggio());
    return;
  }
  // Stored before any check: a refused or failed update waits for the next day.
  stato.ultimoControllo = testoIstante(adesso);
  salvaStato(dati, stato);

  std::string motivo;
  std::string installata;
  {
    Controllo c(a, chiavi, stato, *client, adesso);
    motivo = c.esamina(r->corpo);
    installata = c.installata();
  }
  if (!motivo.empty()) {
    registra(dati, "aggiornamento rifiutato: " + motivo);
    stato.esito = "rifiutato";
    stato.motivo = motivo;
    salvaStato(dati, stato);
    return;
  }
  stato.versioneMassima = installata;
  stato.esito = "installato";
  stato.motivo.clear();
  stato.installata = installata;
  stato.installataIl = testoIstante(adesso);
  salvaStato(dati, stato);
  registra(dati, fmt::format("aggiornamento installato: {} \u2192 {}", a.versione, installata));
}

std::string descriviStato(const std::string& cartellaDati, bool conChiavi) {
  if (kDalGestoreDeiPacchetti) return "dal gestore dei pacchetti";
  if (!conChiavi) return "spenti (nessuna chiave)";
  const StatoSalvato s = leggiStato(cartellaDati);
  if (s.ultimoControllo.empty()) return "mai controllati";
  if (s.esito == "installato")
    return fmt::format("{} installato il {}", s.installata, oraLocaleDi(s.installataIl));
  if (s.esito == "rifiutato")
    return fmt::format("ultimo controllo {}, rifiutato: {}", oraLocaleDi(s.ultimoControllo),
                       s.motivo);
  return fmt::format("ultimo controllo {}, nessuno disponibile", oraLocaleDi(s.ultimoControllo));
}

}  // namespace lettore::aggiornamento
