/*
 * Builds the text dump of one printer's SNMP values. The work starts in diagnosi, which has
 * cercaRisposta find a session that answers and creates the file after that. The sysObjectID of
 * that first answer helps to name the maker in the header and, through sezioniDiagnosi, decides
 * whether a private branch is walked. The same session then walks the sections in turn, and the
 * values go line by line, in key order, to Scrittore. A write error held there stops the dump
 * before the next section and comes back from its chiudi, which must succeed before the closing
 * message is printed.
 */
#include "lettore/diagnosi/diagnosi.h"

#include <array>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "lettore/piattaforma/file_scrittura.h"
#include "lettore/base/impostazioni.h"
#include "lettore/base/testo.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/lettura/profili.h"
#include "lettore/scoperta/scansione.h"
#include "lettore/snmp/snmp.h"

namespace lettore {
namespace {

const std::string kSysDescr = "1.3.6.1.2.1.1.1.0";
const std::string kSysObjectID = "1.3.6.1.2.1.1.2.0";
// The final dot belongs to the test: without it 1.3.6.1.4.10 would also count as a private branch.
constexpr std::string_view kPrivati = "1.3.6.1.4.1.";

// The session that answered, with what it answered.
struct Risposta {
  // Still open: diagnosi walks the sections on it and must close it on each way out.
  sessione s;
  std::string versione;
  std::string community;
  Mappa sistema;
  // Set for a v3 answer only, where community stays empty; the header's access line is chosen by
  // it.
  std::optional<usm::Credenziali> v3;
};

// SNMPv3 first when configured, then the communities; `rifiuto` receives the reason of a v3
// refusal.
std::optional<Risposta> cercaRisposta(const std::string& indirizzo,
                                      const Configurazione& configurazione,
                                      std::optional<Errore>& rifiuto) {
  const std::chrono::milliseconds attesa(configurazione.AttesaMs);
  if (auto v3 = credenzialiV3(configurazione)) {
    auto s = sessione::apriV3(indirizzo, configurazione.Porta, *v3, attesa, 1);
    if (s) {
      MappaParziale r = s->leggi({kSysDescr, kSysObjectID});
      // An answer without values counts as no answer, both here and with the communities.
      if (!r.errore && !r.mappa.empty())
        return Risposta{std::move(*s), "3", "", std::move(r.mappa), v3};
      // Taken before the session is closed. It does not end the search: the communities are still
      // tried, and diagnosi looks at the reason only if they fail as well.
      rifiuto = s->motivoV3();
      s->chiudi();
    }
  }
  if (!configurazione.Community) return std::nullopt;
  // The version is the outer loop: communities a and b are tried as 2c/a, 2c/b, 1/a, 1/b. An
  // answer to 2c from a later community therefore wins over version 1 with the first.
  for (const char* versione : {"2c", "1"}) {
    for (const std::string& community : *configurazione.Community) {
      auto s = sessione::apri(indirizzo, configurazione.Porta, community, versione, attesa, 1);
      if (!s) continue;
      MappaParziale r = s->leggi({kSysDescr, kSysObjectID});
      if (!r.errore && !r.mappa.empty()) {
        return Risposta{std::move(*s), versione, community, std::move(r.mappa), std::nullopt};
      }
      s->chiudi();
    }
  }
  return std::nullopt;
}

// Writes through a 4096-byte buffer. The first failure is kept and everything after it dropped,
// so that the dump can stop at once and report it.
class Scrittore {
 public:
  explicit Scrittore(piattaforma::FileScrittura file) : file_(std::move(file)) {}

  void scrivi(std::string_view testo) {
    if (errore_) return;
    // With 4000 bytes waiting, a text of 96 still fits exactly, while one of 200 flushes first and
    // is then copied to the start of the buffer.
    if (usati_ + testo.size() > buffer_.size()) {
      svuota();
      if (errore_) return;
    }
    // The buffer is empty at this point, since a text this long forces a flush of anything
    // waiting; writing straight to the file therefore keeps the order.
    if (testo.size() >= buffer_.size()) {
      ricorda(file_.scrivi(testo));
      return;
    }
    std::memcpy(buffer_.data() + usati_, testo.data(), testo.size());
    usati_ += testo.size();
  }

  bool guasto() const { return errore_.has_value(); }

  // Flushes and closes; the first failure of the whole life of the file, if any.
  Esito chiudi() {
    svuota();
    // The file is closed even after a failed write. ricorda does not replace an earlier error, so
    // the cause reported is the first one.
    ricorda(file_.chiudi());
    if (errore_) return fallimento(*errore_);
    return {};
  }

 private:
  void svuota() {
    if (usati_ == 0 || errore_) return;
    ricorda(file_.scrivi(std::string_view(buffer_.data(), usati_)));
    // Reset after a failure too: the bytes are dropped, and errore_ keeps later texts from being
    // written after the gap.
    usati_ = 0;
  }
  void ricorda(Esito e) {
    if (!e && !errore_) errore_ = e.error();
  }

  piattaforma::FileScrittura file_;
  std::array<char, 4096> buffer_{};
  std::size_t usati_ = 0;
  std::optional<Errore> errore_;
};

}  // namespace

std::vector<SezioneDiagnosi> sezioniDiagnosi(std::string_view oggettoSNMP) {
  std::vector<SezioneDiagnosi> sezioni = {
      {"Sistema", "1.3.6.1.2.1.1"},
      {"Dispositivi (Host Resources)", "1.3.6.1.2.1.25.3"},
      {"Printer MIB", "1.3.6.1.2.1.43"},
  };
  if (oggettoSNMP.starts_with(kPrivati)) {
    std::string_view resto = oggettoSNMP.substr(kPrivati.size());
    // For 1.3.6.1.4.1.367.1.1 the rest is "367.1.1" and the root becomes 1.3.6.1.4.1.367. With no
    // further dot find gives npos, and substr takes the whole rest.
    sezioni.push_back({"Ramo privato del produttore",
                       std::string(kPrivati) + std::string(resto.substr(0, resto.find('.')))});
  }
  return sezioni;
}

std::string dataDiagnosi(const std::tm& ora) {
  // tm counts months from 0 and years from 1900: tm_mon 2 and tm_year 125 give 03 and 2025.
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", ora.tm_mday, ora.tm_mon + 1,
                     ora.tm_year + 1900, ora.tm_hour, ora.tm_min, ora.tm_sec);
}

std::string senzaControlli(std::string_view testo) {
  std::string r;
  r.reserve(testo.size());
  for (std::size_t i = 0; i < testo.size(); ++i) {
    const auto b = static_cast<unsigned char>(testo[i]);
    // Gives 0 past the end, which matches no continuation byte, so a sequence cut short at the end
    // of the text is copied as it is.
    const auto dopo = [&](std::size_t k) {
      return i + k < testo.size() ? static_cast<unsigned char>(testo[i + k]) : 0;
    };
    if (b < 0x20 || b == 0x7f) {
      r += ' ';
    } else if (b == 0xc2 && dopo(1) >= 0x80 && dopo(1) <= 0x9f) {  // U+0080-U+009F
      r += ' ';
      // Skips the second byte of the pair, so the whole character becomes one blank; the
      // three-byte separators below skip two.
      i += 1;
    } else if (b == 0xe2 && dopo(1) == 0x80 && (dopo(2) == 0xa8 || dopo(2) == 0xa9)) {
      r += ' ';  // U+2028, U+2029
      i += 2;
    } else {
      r += static_cast<char>(b);
    }
  }
  return r;
}

Esito diagnosi(const std::string& indirizzo, const std::string& file,
               const Configurazione& configurazione, std::ostream& errori,
               const OraLocale& oraLocale) {
  std::optional<Errore> rifiuto;
  std::optional<Risposta> risposta = cercaRisposta(indirizzo, configurazione, rifiuto);
  if (!risposta) {
    if (rifiuto)
      return fallimento(Errore(fmt::format(
          "{} non risponde a SNMP con le community indicate e rifiuta SNMPv3: {}", indirizzo,
          rifiuto->messaggio())));
    return fallimento(
        fmt::format("{} non risponde a SNMP con le community indicate", indirizzo));
  }
  sessione& s = risposta->s;

  auto creato = piattaforma::FileScrittura::crea(file);
  if (!creato) {
    // The session was opened before the file, so this early return has to close it.
    s.chiudi();
    return fallimento(creato.error());
  }
  Scrittore scrittore(std::move(*creato));

  const std::string oggetto = stringa(risposta->sistema, kSysObjectID);
  const std::string descrizione = stringa(risposta->sistema, kSysDescr);
  const std::string marca = marcaDa(oggetto, descrizione).first;
  // Over v3 the user and the level stand where the community would: never a pass phrase.
  const std::string accesso =
      risposta->v3 ? fmt::format("SNMP v3, utente {}, {}", citato(risposta->v3->utente),
                                 usm::nome(risposta->v3->livello()))
                   : fmt::format("SNMP v{}, community {}", risposta->versione,
                                 citato(risposta->community));
  scrittore.scrivi(fmt::format(
      "# Diagnosi lettore Quorin {}\n# Stampante {}, {}\n# Data {}\n"
      "# Marca {}, sysObjectID {}\n# Descrizione {}\n#\n",
      impostazioni::versione, indirizzo, accesso,
      dataDiagnosi(oraLocale()), senzaControlli(marca), senzaControlli(oggetto),
      senzaControlli(descrizione)));
  scrittore.scrivi(
      "# Annotare qui i contatori letti sul pannello nello stesso momento:\n"
      "#   totale:            bianco e nero:            colore:\n"
      "#\n");

  std::int64_t totale = 0;
  for (const SezioneDiagnosi& sezione : sezioniDiagnosi(oggetto)) {
    // Checked once per section: a walk over the network is slow and useless once the file has
    // failed. Within a section the remaining lines are simply dropped by Scrittore.
    if (scrittore.guasto()) break;
    errori << "Lettura " << sezione.nome << "...\n";
    const MappaParziale letti = s.percorri(sezione.oid, kMassimoValoriDiagnosi);
    scrittore.scrivi(
        fmt::format("\n## {} ({}): {} valori\n", sezione.nome, sezione.oid, letti.mappa.size()));
    // The values read before the interruption are still written below this note and counted in the
    // total.
    if (letti.errore) scrittore.scrivi(fmt::format("## interrotta: {}\n", letti.errore->messaggio()));
    std::string riga;
    // The map's own order is not relied on; sorted keys keep neighbouring OIDs together in the
    // dump.
    for (const std::string& oid : chiaviOrdinate(letti.mappa)) {
      const Valore& v = letti.mappa.at(oid);
      riga = oid;
      riga += " = ";
      if (const auto* t = std::get_if<std::string>(&v)) {
        // Text is quoted and numbers are not, so a reader can tell the string "12" from the
        // integer 12.
        riga += citato(*t);
      } else {
        riga += fmt::format("{}", std::get<std::int64_t>(v));
      }
      riga += '\n';
      scrittore.scrivi(riga);
    }
    totale += static_cast<std::int64_t>(letti.mappa.size());
  }

  // A file cut short by a full disk or a vanished network drive must not pass for a saved dump.
  Esito chiuso = scrittore.chiudi();
  // Comes before the check of the result, so the session is closed whether or not the file was
  // saved.
  s.chiudi();
  if (!chiuso) return chiuso;
  errori << fmt::format("Diagnosi salvata in {} ({} valori)\n", file, totale);
  return {};
}

Esito diagnosi(const std::string& indirizzo, const std::string& file,
               const Configurazione& configurazione) {
  return diagnosi(indirizzo, file, configurazione, std::cerr,
                  [] { return piattaforma::oraLocale(std::time(nullptr)); });
}

}  // namespace lettore
