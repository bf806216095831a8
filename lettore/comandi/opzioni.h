// The command-line options shared by every mode, and their parser.
//
// The parser never ends the process and never prints: it returns what it found, and the caller
// decides what to write and which exit code to use. That keeps it testable in-process.
#ifndef LETTORE_OPZIONI_H_
#define LETTORE_OPZIONI_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lettore {

// One value per option. The defaults below are those of the command line; `config` has no
// built-in default here because it depends on the data folder (see `opzioniPredefinite`).
struct Opzioni {
  std::string rete;
  // scansiona, esegui: leave out the printers of the computer's print queues.
  bool senzaCode = false;
  std::string community;
  // SNMPv3 for the ad-hoc modes: user, "PROTOCOLLO:frase" twice, context.
  std::string utente;
  std::string auth;
  std::string priv;
  std::string contesto;
  // Kept at full width: the run takes only the low 16 bits, so 70000 means port 4464.
  std::uint64_t porta = 0;
  std::int64_t attesa = 0;
  std::string json;
  std::string file;
  bool grezzi = true;
  // scansiona, leggi: SNMP only, no connection to port 631.
  bool senzaIpp = false;
  std::string config;
  std::string indirizzo;
  std::string chiave;
  // The proxy towards the receiver ("diretto" or http://...): for invia and stato this run only,
  // stored in invio.proxy by installa and guidata.
  std::string proxy;
  // mappa: the panel's counters or the pages of a job (0: not given), and the tolerance.
  std::uint64_t totale = 0;
  std::uint64_t bn = 0;
  std::uint64_t colore = 0;
  std::uint64_t scarto = 20;
  // mappa: save what was found as the site profile of the dump's model.
  bool salvaProfilo = false;
  // rapporto: the days of the period, the CSV file, and whether to open the page.
  std::int64_t giorni = 31;
  std::string csv;
  bool apri = false;
};

// The defaults, with `config` set to lettore.json inside the default data folder.
Opzioni opzioniPredefinite();

struct AnalisiOpzioni {
  enum class Esito {
    pronto,  // options and positional arguments are complete
    aiuto,   // -h, -help or --help was given: show the summary, exit 0
    errore,  // undefined option or bad value: show `errore` and the summary, exit 2
  };
  Esito esito = Esito::pronto;
  Opzioni opzioni;
  // Arguments that are not options, in command-line order.
  std::vector<std::string> posizionali;
  // Italian description of the option error; empty unless `esito` is `errore`.
  std::string errore;
};

// Parses `argomenti` (everything after the mode word) onto `iniziali`. Options take one or two
// dashes and their value after "=" or as the next argument; the boolean grezzi takes a value only
// after "=". The last of repeated options wins. Non-options are collected as positional arguments
// wherever they stand; after "--" the next argument is positional even if it begins with a dash.
// Parsing stops at the first error or help request.
AnalisiOpzioni analizzaOpzioni(std::span<const std::string> argomenti, Opzioni iniziali);

// The summary of all options (name, type, help text, default when it is not zero or empty), headed
// by `nome`, the mode word. Each line ends with a line feed.
std::string riepilogoOpzioni(std::string_view nome, const Opzioni& predefinite);

}  // namespace lettore

#endif  // LETTORE_OPZIONI_H_
