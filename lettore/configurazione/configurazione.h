// The data folder and the configuration file lettore.json.
#ifndef LETTORE_CONFIGURAZIONE_H_
#define LETTORE_CONFIGURAZIONE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lettore/base/errore.h"
#include "lettore/lettura/profili_sito.h"

namespace lettore {

struct Invio {
  std::string Indirizzo;
  std::string Chiave;
  std::string Codice;
  // The proxy towards the receiver: "diretto" or "http://[utente:password@]host:porta"; empty
  // (and left out of the file) when not set.
  std::string Proxy{};
};

// SNMPv3 settings as written in the file: protocol names as text, empty for none. The level
// follows from what is set; the phrases are secrets like the customer key.
struct ImpostazioniV3 {
  std::string Utente;
  std::string Autenticazione;
  std::string FraseAutenticazione;
  std::string Cifratura;
  std::string FraseCifratura;
  std::string Contesto;
};

// The trust root of the signed updates: the public keys (base64 of a DER SubjectPublicKeyInfo,
// ECDSA P-256, uncompressed point) whose signature an update must carry.
struct Aggiornamenti {
  std::vector<std::string> Chiavi;
};

// At most this many keys: two side by side while one replaces the other, with room to spare.
inline constexpr std::size_t kMassimoChiaviAggiornamento = 4;

struct Configurazione {
  std::string ID;
  std::string Cliente;
  std::optional<std::vector<std::string>> Reti;
  std::optional<std::vector<std::string>> Indirizzi;
  // Printers named by the computer's print queues join the scan as single addresses. Written
  // only when false: a file without it is written back as it was.
  bool CodeDiStampa = true;
  std::optional<std::vector<std::string>> Community;
  // Absent unless set: a file without it is written back as it was.
  std::optional<ImpostazioniV3> SNMPv3;
  std::uint16_t Porta = 0;
  std::int64_t AttesaMs = 0;
  bool DatiGrezzi = false;
  std::int64_t ConservaGiorni = 0;
  lettore::Invio Invio;
  // Settings from the receiver (remota.json) apply and are asked for; written only when false, so
  // a file without the key is written back as it was.
  bool ConfigurazioneRemota = true;
  // IPP (TCP port 631) beside SNMP in the scan; the file says "ipp": false only to turn it off, so
  // a file without the key is written back as it was.
  bool IPP = true;
  // Absent: the key is not in the file and the keys built into the program apply; present
  // with no key: "aggiornamenti": null, no updates. Written only when it holds keys.
  std::optional<lettore::Aggiornamenti> Aggiornamenti;
  // The site's counter profiles, one per model; written only when there is one.
  std::vector<ProfiloSito> Profili;
};

// The update keys in force: the file's when it names them (or turns them off with null), else
// those built into the program (none in the default build).
std::vector<std::string> chiaviAggiornamento(const Configurazione& configurazione);

// The keys built into the program by the build option LETTORE_CHIAVI_AGGIORNAMENTO.
std::vector<std::string> chiaviIncorporate();

// The default data folder: %ProgramData%\Quorin\Lettore when ProgramData is set (Windows); else
// the Linux service's folder (/var/lib/lettore) when it exists, so that `sudo lettore stato` on
// the box reads the service's own files; else the user's configuration folder. Never fails.
std::string cartellaDati();

// The folder holding `percorso`; "." for a bare file name, so that such a run still logs.
std::string cartellaDi(const std::string& percorso);

// The default configuration (port 161, wait 1500, raw data on, 120 days, community "public",
// empty lists, no id, no receiver).
Configurazione predefinita();

// Configuration with the error, if any: loading may fail after filling part of the record, and a
// missing file is created (the write's error then comes with an otherwise complete record).
struct ConfigurazioneCaricata {
  Configurazione configurazione;
  std::optional<Errore> errore;
};
ConfigurazioneCaricata caricaConfigurazione(const std::string& percorso);

// The text of a configuration file read onto an empty record, without defaults: keys missing from
// the text stay empty or 0. Errors are the loader's ("JSON non valido alla posizione N", field
// type errors). Reads nothing from disk and creates nothing.
Risultato<Configurazione> analizzaConfigurazione(const std::string& testo);

// The site's counter profiles of the configuration file at `percorso`, read without the loader:
// nothing is created or filled in. A missing file has none. A file that exists but cannot be read
// has none either, with the reason in `nonLetto`. A file that does not parse, or whose profiles
// are wrong, fails with the loader's "<path> non è leggibile: ..." error.
struct ProfiliCaricati {
  std::vector<ProfiloSito> profili;
  std::optional<Errore> nonLetto;
  // The file's "configurazione_remota": false leaves the receiver's profiles out too.
  bool remota = true;
};
Risultato<ProfiliCaricati> caricaProfili(const std::string& percorso);

Esito salvaConfigurazione(const std::string& percorso, const Configurazione& configurazione);

// The text `salvaConfigurazione` writes: indented JSON, keys in the file's order, "cliente" and
// "codice" left out when empty, absent lists as null.
std::string testoConfigurazione(const Configurazione& configurazione);

// 24 lowercase hexadecimal digits from 12 cryptographically random bytes.
std::string nuovoID();

}  // namespace lettore

#endif  // LETTORE_CONFIGURAZIONE_H_
