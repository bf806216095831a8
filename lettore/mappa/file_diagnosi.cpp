/*
 * Turns the text of a diagnosis dump back into a DiagnosiLetta, in one strict pass that stops at
 * the first line out of form and names the file and line. leggiDiagnosi loads the file,
 * analizzaDiagnosi settles the text at a fixed address, and an Analizzatore then reads the header,
 * the sections and finally the model, in that order, since they share one read position. Integer
 * values are collected with their OID and section; quoted values are checked and counted, but just
 * the few that can name the model are decoded.
 */
#include "lettore/mappa/file_diagnosi.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/lettura/profili.h"

namespace lettore {
namespace {

// The UTF-8 byte order mark an editor may put in front; left in place, it would keep the first
// header line from matching.
constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// Compares the byte directly: isdigit is undefined for negative char values, which UTF-8 bytes can
// be.
bool cifra(char c) { return c >= '0' && c <= '9'; }

// Length of the OID at the start of `s` (dotted decimal, at least two arcs, no leading zeros), or
// 0 when `s` does not start with one.
std::size_t lunghezzaOID(std::string_view s) {
  // Text after the OID is left for the caller to judge: "1.3.6 = 5" gives 5. After a dot another
  // arc must follow, so "1.3." gives 0.
  std::size_t i = 0;
  std::size_t archi = 0;
  for (;;) {
    const std::size_t inizio = i;
    while (i < s.size() && cifra(s[i])) ++i;
    if (i == inizio || (s[inizio] == '0' && i - inizio > 1)) return 0;
    ++archi;
    if (i < s.size() && s[i] == '.') {
      ++i;
      continue;
    }
    return archi >= 2 ? i : 0;
  }
}

bool eOID(std::string_view s) { return !s.empty() && lunghezzaOID(s) == s.size(); }

// A decimal integer as the dump writes one: optional minus, no leading zeros, no "-0", within 64
// bits. Sets `oltre` when the digits are sound but the number does not fit.
bool intero(std::string_view s, std::int64_t& valore, bool& oltre) {
  oltre = false;
  bool negativo = false;
  if (!s.empty() && s.front() == '-') {
    negativo = true;
    s.remove_prefix(1);
  }
  // Covers "", "-", "007" and "-0"; a plain "0" goes on.
  if (s.empty() || (s.front() == '0' && (s.size() > 1 || negativo))) return false;
  std::uint64_t modulo = 0;
  for (char c : s) {
    if (!cifra(c)) return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying that modulo * 10 + d still fits in 64 unsigned bits, because a
    // wrapped value could look small enough to pass the limit below.
    if (modulo > (UINT64_MAX - d) / 10) {
      oltre = true;
      return false;
    }
    modulo = modulo * 10 + d;
  }
  // The negative side reaches one further, so -9223372036854775808 is accepted and
  // 9223372036854775808 is not.
  const std::uint64_t limite = negativo ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (modulo > limite) {
    oltre = true;
    return false;
  }
  // The sign is applied in unsigned arithmetic, where it is defined even for the lowest value;
  // negating 2^63 as a signed number would overflow.
  valore = negativo ? static_cast<std::int64_t>(0 - modulo) : static_cast<std::int64_t>(modulo);
  return true;
}

// Checks the length first, so an escape cut short by the end of the text fails instead of being
// read past it.
bool esadecimali(std::string_view s, std::size_t da, std::size_t n) {
  if (da + n > s.size()) return false;
  for (std::size_t k = da; k < da + n; ++k) {
    const char c = s[k];
    if (!cifra(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F')) return false;
  }
  return true;
}

// True when `s` is one whole quoted text as the dump writes it: quotes and backslashes escaped,
// control characters as backslash sequences, nothing after the closing quote.
bool citazione(std::string_view s) {
  if (s.size() < 2 || s.front() != '"') return false;
  std::size_t i = 1;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The first unescaped quote must also be the last character; text after it makes the value
    // invalid.
    if (c == '"') return i + 1 == s.size();
    // Bytes from 0x80 up are let through as they are, so unescaped UTF-8 text is accepted.
    if (c < 0x20 || c == 0x7f) return false;
    if (c != '\\') {
      ++i;
      continue;
    }
    // A backslash at the very end has nothing to escape, and the switch below needs a character to
    // look at.
    if (i + 1 >= s.size()) return false;
    switch (s[i + 1]) {
      case '"':
      case '\\':
      case 'a':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'v':
        i += 2;
        break;
      case 'x':
        if (!esadecimali(s, i + 2, 2)) return false;
        i += 4;
        break;
      case 'u':
        if (!esadecimali(s, i + 2, 4)) return false;
        i += 6;
        break;
      case 'U':
        if (!esadecimali(s, i + 2, 8)) return false;
        i += 10;
        break;
      default:
        return false;
    }
  }
  return false;
}

// Picks the length from the size of the code point: 0x20AC needs three bytes and becomes E2 82 AC.
void aggiungiUTF8(std::string& s, std::uint32_t r) {
  if (r < 0x80) {
    s += static_cast<char>(r);
  } else if (r < 0x800) {
    s += static_cast<char>(0xC0 | (r >> 6));
    s += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    s += static_cast<char>(0xE0 | (r >> 12));
    s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (r >> 18));
    s += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// The text of a quoted value that `citazione` accepted: the device's text as the reading gets it.
std::string testoCitato(std::string_view s) {
  std::string r;
  // Drops the two outer quotes. From here on the escapes are read without bounds checks, which
  // holds only because citazione has already found each one complete.
  s = s.substr(1, s.size() - 2);
  const auto esadecimale = [&s](std::size_t da, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t k = da; k < da + n; ++k) {
      const char c = s[k];
      // Setting bit 0x20 turns an upper-case letter into lower case, so "F" and "f" both give 15.
      v = v * 16 + static_cast<std::uint32_t>(cifra(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  };
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      r += s[i++];
      continue;
    }
    switch (s[i + 1]) {
      case 'a': r += '\a'; i += 2; break;
      case 'b': r += '\b'; i += 2; break;
      case 'f': r += '\f'; i += 2; break;
      case 'n': r += '\n'; i += 2; break;
      case 'r': r += '\r'; i += 2; break;
      case 't': r += '\t'; i += 2; break;
      case 'v': r += '\v'; i += 2; break;
      case 'x': r += static_cast<char>(esadecimale(i + 2, 2)); i += 4; break;
      case 'u': aggiungiUTF8(r, esadecimale(i + 2, 4)); i += 6; break;
      case 'U':
        // Eight digits can exceed the last Unicode code point; the value is capped there because
        // larger ones do not fit the four-byte form.
        aggiungiUTF8(r, std::min<std::uint32_t>(esadecimale(i + 2, 8), 0x10FFFF));
        i += 10;
        break;
      default: r += s[i + 1]; i += 2; break;  // a quote or a backslash
    }
  }
  return r;
}

// The dump's date: gg/mm/aaaa hh:mm:ss.
bool data(std::string_view s) {
  // Each 9 stands for a digit and other characters for themselves. Just the shape is compared, not
  // the range of a day or an hour.
  constexpr std::string_view forma = "99/99/9999 99:99:99";
  if (s.size() != forma.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (forma[i] == '9' ? !cifra(s[i]) : s[i] != forma[i]) return false;
  }
  return true;
}

// A counter as a technician copies it from a panel: digits, optionally grouped by thousands with
// "." or a blank (also the no-break blanks a copied text may bring).
bool numeroAnnotato(std::string_view s, std::int64_t& valore) {
  std::string cifre;
  // gruppo counts the digits since the last separator, gruppi the separators so far, and primo
  // keeps the length of the first group, which alone may be shorter than three.
  std::size_t gruppo = 0;
  std::size_t gruppi = 0;
  std::size_t primo = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (cifra(s[i])) {
      cifre += s[i];
      ++gruppo;
      ++i;
      continue;
    }
    std::size_t separatore = 0;
    if (s[i] == '.' || s[i] == ' ')
      separatore = 1;
    else if (s.substr(i, 2) == "\xC2\xA0")
      separatore = 2;
    else if (s.substr(i, 3) == "\xE2\x80\xAF")
      separatore = 3;
    // Refuses foreign characters, a separator in front and two in a row.
    if (separatore == 0 || gruppo == 0) return false;
    if (gruppi == 0)
      primo = gruppo;
    else if (gruppo != 3)
      return false;
    ++gruppi;
    gruppo = 0;
    i += separatore;
  }
  if (gruppo == 0) return false;
  // Without separators the length is free, so "1234" passes. With them, "1.234.567" passes, while
  // "1234.567" fails on its first group and "12.34" on its last.
  if (gruppi > 0 && (primo > 3 || gruppo != 3)) return false;
  bool oltre = false;
  // intero refuses leading zeros, which a panel may well show: "000120" is passed on as "120", and
  // "000" as "0".
  std::string_view senzaZeri = cifre;
  while (senzaZeri.size() > 1 && senzaZeri.front() == '0') senzaZeri.remove_prefix(1);
  return intero(senzaZeri, valore, oltre);
}

class Analizzatore {
 public:
  Analizzatore(const std::string& file, const std::string& testo) : file_(file), testo_(testo) {}

  Esito analizza(DiagnosiLetta& d);

 private:
  // The next line without its line end (and without a CR before it); false at the end.
  bool riga(std::string_view& r) {
    // The position stands at the end once the last line is taken, so a final newline does not
    // produce an extra empty line.
    if (pos_ >= testo_.size()) return false;
    const char* inizio = testo_.data() + pos_;
    const std::size_t resto = testo_.size() - pos_;
    const void* fine = std::memchr(inizio, '\n', resto);
    std::size_t n =
        fine ? static_cast<std::size_t>(static_cast<const char*>(fine) - inizio) : resto;
    // Steps over the newline when there is one; a last line without it is still returned.
    pos_ += fine ? n + 1 : n;
    if (n > 0 && inizio[n - 1] == '\r') --n;
    r = std::string_view(inizio, n);
    ++numero_;
    return true;
  }

  std::unexpected<Errore> errore(std::string_view motivo) const {
    return fallimento(fmt::format("{}, riga {}: {}", file_, numero_, motivo));
  }
  // For a text that ends too early: the number is that of the line expected next, one past the
  // last line read.
  std::unexpected<Errore> erroreFine(std::string_view motivo) const {
    return fallimento(fmt::format("{}, riga {}: {}", file_, numero_ + 1, motivo));
  }

  Esito intestazione(DiagnosiLetta& d);
  Esito annotazioni(std::string_view r, ContatoriAnnotati& a);
  Esito sezioni(DiagnosiLetta& d);
  void testoDelModello(std::string_view oid, std::string_view valore);
  std::string modello() const;

  const std::string& file_;
  // What the model is made of: the header's description, the walked one, and the Host Resources
  // device table's types and descriptions by row, in the dump's (numeric) order.
  std::string descrizione_;
  // Kept optional to tell a system description that was not in the dump from one that was there
  // and empty.
  std::optional<std::string> descrizioneSistema_;
  // Each pair holds the row index and the decoded text, so that types and descriptions can be
  // matched by row afterwards.
  std::vector<std::pair<std::string, std::string>> tipi_;
  std::vector<std::pair<std::string, std::string>> descrizioni_;
  const std::string& testo_;
  std::size_t pos_ = 0;
  std::size_t numero_ = 0;
};

// The header has a fixed number of lines in a fixed order, and each riga call moves on to the
// next, so the checks cannot be reordered. Line ends are trimmed before comparing, which forgives
// blanks added while editing.
Esito Analizzatore::intestazione(DiagnosiLetta& d) {
  std::string_view r;
  constexpr std::string_view kPrima = "# Diagnosi lettore Quorin ";
  if (!riga(r) || !rifilaFine(r, kSpaziRiga).starts_with(kPrima) ||
      rifilaFine(r, kSpaziRiga).size() == kPrima.size()) {
    return errore("non è una diagnosi di lettore (manca la riga «# Diagnosi lettore Quorin …»)");
  }

  constexpr std::string_view kStampante = "# Stampante ";
  constexpr std::string_view kSNMP = ", SNMP v";
  constexpr std::string_view kCommunity = ", community ";
  if (!riga(r)) return erroreFine("il file finisce nell'intestazione");
  bool valida = false;
  if (r = rifilaFine(r, kSpaziRiga); r.starts_with(kStampante)) {
    const std::size_t snmp = r.find(kSNMP);
    const std::size_t community = r.find(kCommunity);
    // The separators must appear in this order with a non-empty address before them. The community
    // is checked for form alone; no field takes it.
    if (snmp != std::string_view::npos && community != std::string_view::npos &&
        snmp > kStampante.size() && community > snmp) {
      const std::string_view versione =
          r.substr(snmp + kSNMP.size(), community - snmp - kSNMP.size());
      valida = (versione == "2c" || versione == "1") &&
               citazione(r.substr(community + kCommunity.size()));
      d.indirizzo = std::string(r.substr(kStampante.size(), snmp - kStampante.size()));
    }
  }
  if (!valida) {
    return errore("attesa la riga «# Stampante <indirizzo>, SNMP v<versione>, community \"…\"»");
  }

  if (!riga(r)) return erroreFine("il file finisce nell'intestazione");
  if (r = rifilaFine(r, kSpaziRiga); !r.starts_with("# Data ") || !data(r.substr(7))) {
    return errore("attesa la riga «# Data gg/mm/aaaa hh:mm:ss»");
  }

  constexpr std::string_view kMarca = "# Marca ";
  constexpr std::string_view kOggetto = ", sysObjectID";
  if (!riga(r)) return erroreFine("il file finisce nell'intestazione");
  r = rifilaFine(r, kSpaziRiga);
  // The brand comes from the program's own table, the sysObjectID from the device: the first
  // separator is the one the dump wrote.
  const std::size_t oggetto = r.find(kOggetto);
  // An empty brand is accepted, since the separator may directly follow the label. The character
  // after it must be a blank, or the line must end there, so a longer word beginning with
  // sysObjectID does not pass.
  if (!r.starts_with(kMarca) || oggetto == std::string_view::npos || oggetto < kMarca.size() ||
      (r.size() > oggetto + kOggetto.size() && r[oggetto + kOggetto.size()] != ' ')) {
    return errore("attesa la riga «# Marca …, sysObjectID …»");
  }
  d.marca = std::string(r.substr(kMarca.size(), oggetto - kMarca.size()));
  d.oggettoSNMP = std::string(rifila(r.substr(oggetto + kOggetto.size()), kSpaziRiga));

  if (!riga(r)) return erroreFine("il file finisce nell'intestazione");
  // Trimming removes the blank after the label when the description is empty, so the bare label
  // counts as well.
  if (r = rifilaFine(r, kSpaziRiga); r != "# Descrizione" && !r.starts_with("# Descrizione ")) {
    return errore("attesa la riga «# Descrizione …»");
  }
  descrizione_ =
      std::string(rifila(r.substr(std::string_view("# Descrizione").size()), kSpaziRiga));
  if (!riga(r)) return erroreFine("il file finisce nell'intestazione");
  if (rifilaFine(r, kSpaziRiga) != "#") return errore("attesa la riga «#»");

  if (!riga(r)) return erroreFine("il file finisce nell'intestazione");
  if (rifilaFine(r, kSpaziRiga) !=
      "# Annotare qui i contatori letti sul pannello nello stesso momento:") {
    return errore(
        "attesa la riga «# Annotare qui i contatori letti sul pannello nello stesso momento:»");
  }
  if (!riga(r)) return erroreFine("il file finisce nell'intestazione");
  if (auto a = annotazioni(r, d.annotati); !a) return a;
  // The closing comment line may carry the technician's notes.
  if (!riga(r)) return erroreFine("il file finisce nell'intestazione");
  // Two signs would be a section heading, which has to be left for the sections and cannot close
  // the header.
  if (!r.starts_with("#") || r.starts_with("##")) return errore("attesa la riga «#»");
  return {};
}

// Finds the three labels first and then takes the text between one label and the next as its
// number. From "#  totale: 5.500  bianco e nero:  colore: 1 200" it sets totale to 5500 and colore
// to 1200, and leaves biancoENero unset.
Esito Analizzatore::annotazioni(std::string_view r, ContatoriAnnotati& a) {
  struct Etichetta {
    std::string_view testo;
    std::optional<std::int64_t>* valore;
    std::size_t posizione;
  };
  Etichetta etichette[] = {
      {"totale:", &a.totale, 0},
      {"bianco e nero:", &a.biancoENero, 0},
      {"colore:", &a.colore, 0},
  };
  constexpr std::string_view kForma =
      "attesa la riga dei contatori («#   totale: …   bianco e nero: …   colore: …»)";
  if (!r.starts_with("#") || r.starts_with("##")) return errore(kForma);
  // Each search starts after the previous label, so labels in another order are refused.
  std::size_t da = 1;
  for (Etichetta& e : etichette) {
    e.posizione = r.find(e.testo, da);
    if (e.posizione == std::string_view::npos) return errore(kForma);
    da = e.posizione + e.testo.size();
  }
  // Nothing but blanks may stand between the sign and the first label.
  if (!rifila(r.substr(1, etichette[0].posizione - 1), kSpaziRiga).empty()) return errore(kForma);
  for (std::size_t i = 0; i < std::size(etichette); ++i) {
    const Etichetta& e = etichette[i];
    const std::size_t inizio = e.posizione + e.testo.size();
    const std::size_t fine = i + 1 < std::size(etichette) ? etichette[i + 1].posizione : r.size();
    const std::string_view numero = rifila(r.substr(inizio, fine - inizio), kSpaziRiga);
    // A label left blank means the technician did not note that counter, which differs from noting
    // 0.
    if (numero.empty()) continue;
    std::int64_t v = 0;
    if (!numeroAnnotato(numero, v)) {
      return errore(fmt::format("numero non valido dopo «{}»: «{}»", e.testo, numero));
    }
    *e.valore = v;
  }
  return {};
}

Esito Analizzatore::sezioni(DiagnosiLetta& d) {
  // An estimate of one value for every 48 bytes; a poor guess costs memory or a reallocation, not
  // correctness.
  d.valori.reserve(testo_.size() / 48);
  std::string_view r;
  std::string_view radice;      // root of the current section
  // It is not reset at a heading, so the OIDs must rise through the whole file and not just within
  // a section.
  std::string_view precedente;  // last OID read, for the order check
  std::size_t rigaTitolo = 0;
  std::int64_t dichiarati = 0;
  std::int64_t contati = 0;
  bool dopoTitolo = false;  // the line right after a heading, where "## interrotta" may stand
  bool inSezione = false;

  const auto chiudiSezione = [&]() -> Esito {
    // Text values count too. Before the first heading there is nothing to compare.
    if (!inSezione || contati == dichiarati) return {};
    return fallimento(
        fmt::format("{}, riga {}: la sezione «{}» dichiara {} valori ma ne contiene {}", file_,
                    rigaTitolo, d.sezioni.back().nome, dichiarati, contati));
  };

  while (riga(r)) {
    if (r.empty()) {
      // An empty line opens the next section; empty lines at the very end are an editor's.
      const std::size_t vuota = numero_;
      std::string_view dopo;
      while (riga(dopo) && dopo.empty()) {
      }
      // The loop leaves an empty line in dopo only when the text has run out, so this is the end
      // of the file.
      if (dopo.empty()) break;
      if (numero_ - vuota > 1) {
        numero_ = vuota + 1;
        return errore("riga vuota fuori posto");
      }
      if (!dopo.starts_with("## ") || dopo.starts_with("## interrotta:")) {
        return errore("attesa l'intestazione di una sezione («## <nome> (<OID>): <n> valori»)");
      }
      // The old section is settled before the new heading is parsed, because parsing overwrites
      // dichiarati and adds to d.sezioni, which the check and its message read.
      if (auto chiusa = chiudiSezione(); !chiusa) return chiusa;
      // "## <nome> (<oid>): <n> valori"
      std::string_view t = dopo.substr(3);
      constexpr std::string_view kValori = " valori";
      // Searching from the end lets a section name contain brackets itself: in "A (b) (1.3.6): 12
      // valori" the name is "A (b)".
      const std::size_t parentesi = t.rfind(" (");
      const std::size_t chiusura = t.rfind("): ");
      bool valido = t.ends_with(kValori) && parentesi != std::string_view::npos &&
                    chiusura != std::string_view::npos && parentesi > 0 && chiusura > parentesi;
      bool oltre = false;
      if (valido) {
        const std::string_view oid = t.substr(parentesi + 2, chiusura - parentesi - 2);
        const std::string_view n = t.substr(chiusura + 3, t.size() - kValori.size() - chiusura - 3);
        valido = eOID(oid) && !n.starts_with("-") && intero(n, dichiarati, oltre);
        if (valido) {
          d.sezioni.push_back({std::string(t.substr(0, parentesi)), std::string(oid)});
        }
      }
      if (!valido) {
        return errore(
            "intestazione di sezione non valida (attesa «## <nome> (<OID>): <n> valori»)");
      }
      // Taken again after each push_back: growing the vector can move its strings and leave an
      // earlier view dangling.
      radice = d.sezioni.back().oid;
      rigaTitolo = numero_;
      contati = 0;
      inSezione = true;
      dopoTitolo = true;
      continue;
    }
    if (!inSezione) {
      return errore("attesa una riga vuota e poi l'intestazione di una sezione");
    }
    if (r.starts_with("## interrotta:")) {
      // The mark may stand once, directly under its heading. It does not excuse a wrong count.
      if (!dopoTitolo) return errore("riga «## interrotta» fuori posto");
      dopoTitolo = false;
      continue;
    }
    dopoTitolo = false;

    // "<oid> = <integer>" or "<oid> = \"<text>\""
    const std::size_t lunghezza = lunghezzaOID(r);
    if (lunghezza == 0) {
      if (r.starts_with("## "))
        return errore("manca la riga vuota prima dell'intestazione di sezione");
      return errore("riga non riconosciuta (attesa «<OID> = <valore>»)");
    }
    const std::string_view oid = r.substr(0, lunghezza);
    if (r.substr(lunghezza, 3) != " = ") {
      return errore("riga non riconosciuta (attesa «<OID> = <valore>»)");
    }
    const std::string_view valore = r.substr(lunghezza + 3);
    if (oid.size() <= radice.size() || oid[radice.size()] != '.' || !oid.starts_with(radice)) {
      return errore(fmt::format("l'OID {} non appartiene alla sezione {}", oid, radice));
    }
    // Zero means the same OID again, so this one test refuses repeats as well as a wrong order.
    if (!precedente.empty() && confrontaOIDDiagnosi(precedente, oid) >= 0) {
      return errore(fmt::format("l'OID {} è ripetuto o fuori ordine", oid));
    }
    precedente = oid;
    ++contati;
    if (!valore.empty() && valore.front() == '"') {
      if (!citazione(valore)) return errore("testo tra virgolette non valido");
      testoDelModello(oid, valore);
      continue;
    }
    std::int64_t v = 0;
    bool oltre = false;
    if (!intero(valore, v, oltre)) {
      if (oltre) return errore("numero fuori dall'intervallo degli interi a 64 bit");
      return errore("valore non valido (atteso un numero intero o un testo tra virgolette)");
    }
    // The section is stored as its index in d.sezioni, which stays right while that vector grows.
    d.valori.push_back({oid, v, static_cast<std::uint32_t>(d.sezioni.size() - 1)});
  }
  if (!inSezione) return erroreFine("il file finisce prima delle sezioni dei valori");
  // No further heading follows the last section, so its count is checked here.
  return chiudiSezione();
}

constexpr std::string_view kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr std::string_view kTipoDispositivo = "1.3.6.1.2.1.25.3.2.1.2.";
constexpr std::string_view kDescrizioneDispositivo = "1.3.6.1.2.1.25.3.2.1.3.";

void Analizzatore::testoDelModello(std::string_view oid, std::string_view valore) {
  // The system description is one exact object; the two table columns match by prefix, and what
  // follows the prefix is the row index.
  if (oid == kSysDescr) {
    descrizioneSistema_ = testoCitato(valore);
  } else if (oid.starts_with(kTipoDispositivo)) {
    tipi_.emplace_back(oid.substr(kTipoDispositivo.size()), testoCitato(valore));
  } else if (oid.starts_with(kDescrizioneDispositivo)) {
    descrizioni_.emplace_back(oid.substr(kDescrizioneDispositivo.size()), testoCitato(valore));
  }
}

// As a reading makes it: the first printer row's description, else the system description (the
// walked value, which keeps what the header had to flatten into one line).
std::string Analizzatore::modello() const {
  std::string m;
  for (const auto& [riga, tipo] : tipi_) {
    // This value is the Host Resources type for a printer; rows of other devices are skipped.
    if (tipo != "1.3.6.1.2.1.25.3.1.5") continue;
    for (const auto& [r, descrizione] : descrizioni_) {
      if (r == riga) m = descrizione;
    }
    // Stops at the first printer row even if it had no description, in which case the system
    // description is used.
    break;
  }
  if (m.empty()) m = descrizioneSistema_ ? *descrizioneSistema_ : descrizione_;
  return pulisciModello(m);
}

Esito Analizzatore::analizza(DiagnosiLetta& d) {
  if (auto fatto = intestazione(d); !fatto) return fatto;
  if (auto fatto = sezioni(d); !fatto) return fatto;
  d.modello = modello();
  return {};
}

}  // namespace

int confrontaOIDDiagnosi(std::string_view a, std::string_view b) {
  // Neighbouring OIDs share most of their text: only the arc where they part is compared.
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t k = 0;
  while (k < n && a[k] == b[k]) ++k;
  if (k == a.size() && k == b.size()) return 0;
  std::size_t inizio = k;
  while (inizio > 0 && a[inizio - 1] != '.') --inizio;
  const auto fineArco = [](std::string_view s, std::size_t i) {
    while (i < s.size() && s[i] != '.') ++i;
    return i;
  };
  const std::size_t la = fineArco(a, inizio) - inizio;
  const std::size_t lb = fineArco(b, inizio) - inizio;
  // Without leading zeros the longer arc is the larger number.
  if (la != lb) return la < lb ? -1 : 1;
  // With equal lengths the first differing digit decides.
  if (k < inizio + la) return a[k] < b[k] ? -1 : 1;
  // Equal arcs, and one of the two OIDs ends here.
  return k == a.size() ? -1 : 1;
}

Risultato<DiagnosiLetta> analizzaDiagnosi(const std::string& file, std::string contenuto) {
  DiagnosiLetta d;
  d.file = file;
  if (std::string_view(contenuto).starts_with(kBOM)) contenuto.erase(0, kBOM.size());
  // Runs after the mark is removed, so a file holding just the mark and blanks is reported as
  // empty and not as a bad first line.
  if (contenuto.find_first_not_of(" \t\r\n") == std::string::npos) {
    return fallimento(fmt::format("{}: il file è vuoto", file));
  }
  // The text sits behind a pointer because the OIDs in d.valori are views into it: returning or
  // moving d moves the pointer and leaves the characters where they are. It must not be changed or
  // released while those values are in use.
  d.testo = std::make_unique<const std::string>(std::move(contenuto));
  Analizzatore a(file, *d.testo);
  if (auto fatto = a.analizza(d); !fatto) return fallimento(fatto.error());
  return d;
}

Risultato<DiagnosiLetta> leggiDiagnosi(const std::string& file) {
  auto contenuto = leggiFile(file);
  if (!contenuto) return fallimento(contenuto.error());
  return analizzaDiagnosi(file, std::move(*contenuto));
}

}  // namespace lettore
