// Reading back the dump: what the dump writer produces is read whole, annotations included, and any
// line that the writer would not have produced is refused with the file and line number.
#include "lettore/mappa/file_diagnosi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/diagnosi/diagnosi.h"
#include "lettore/prova/agente_finto.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/snmp/valori.h"

namespace lettore {
namespace {

// A small dump as the writer lays it out, one line per element.
std::vector<std::string> righeBase() {
  return {
      "# Diagnosi lettore Quorin 0.5.0",                                      // 1
      "# Stampante 192.168.1.20, SNMP v2c, community \"public\"",             // 2
      "# Data 05/03/2025 14:07:09",                                           // 3
      "# Marca HP, sysObjectID 1.3.6.1.4.1.11.2.3.9.1",                       // 4
      "# Descrizione HP LaserJet 500 color M551",                             // 5
      "#",                                                                    // 6
      "# Annotare qui i contatori letti sul pannello nello stesso momento:",  // 7
      "#   totale:            bianco e nero:            colore:",             // 8
      "#",                                                                    // 9
      "",                                                                     // 10
      "## Sistema (1.3.6.1.2.1.1): 2 valori",                                 // 11
      "1.3.6.1.2.1.1.1.0 = \"HP LaserJet \\\"500\\\"\\tM551\"",               // 12
      "1.3.6.1.2.1.1.7.0 = 72",                                               // 13
      "",                                                                     // 14
      "## Printer MIB (1.3.6.1.2.1.43): 2 valori",                            // 15
      "## interrotta: nessuna risposta entro il tempo di attesa",             // 16
      "1.3.6.1.2.1.43.5.1.1.17.1 = \"12345\"",                                // 17
      "1.3.6.1.2.1.43.10.2.1.4.1.1 = 12345",                                  // 18
      "",                                                                     // 19
      "## Ramo privato del produttore (1.3.6.1.4.1.11): 3 valori",            // 20
      "1.3.6.1.4.1.11.2.9.0 = -9223372036854775808",                          // 21
      "1.3.6.1.4.1.11.2.10.0 = 9223372036854775807",                          // 22
      "1.3.6.1.4.1.11.2.10.1 = 0",                                            // 23
  };
}

// Puts `fine` after every line, the last one included, so the joined text ends with a line end. A
// test that needs a file without one has to cut it off afterwards.
std::string unisci(const std::vector<std::string>& righe, std::string_view fine = "\n") {
  std::string testo;
  for (const std::string& r : righe) {
    testo += r;
    testo += fine;
  }
  return testo;
}

TEST(FileDiagnosi, LeggeLaDiagnosiDiBase) {
  auto d = analizzaDiagnosi("d.txt", unisci(righeBase()));
  // ASSERT rather than EXPECT, because the lines below dereference `d`, which holds a record only
  // when parsing succeeded.
  ASSERT_TRUE(d) << d.error().messaggio();
  EXPECT_EQ(d->indirizzo, "192.168.1.20");
  EXPECT_EQ(d->oggettoSNMP, "1.3.6.1.4.1.11.2.3.9.1");
  EXPECT_EQ(d->marca, "HP");
  // Tests presence, not value: an optional holding 0 would count as true here and fail. A label
  // followed only by blanks must stay absent and must not be read as a zero counter.
  EXPECT_FALSE(d->annotati.totale || d->annotati.biancoENero || d->annotati.colore);
  ASSERT_EQ(d->sezioni.size(), 3u);
  EXPECT_EQ(d->sezioni[1].nome, "Printer MIB");
  EXPECT_EQ(d->sezioni[2].nome, "Ramo privato del produttore");
  EXPECT_EQ(d->sezioni[2].oid, "1.3.6.1.4.1.11");
  // Texts are never counters, not even "12345".
  struct Atteso {
    std::string oid;
    std::int64_t valore;
    std::uint32_t sezione;
  };
  // In file order, with the section index counted from 0. The two 64-bit limits check that neither
  // end of the range is lost, and 2.9.0 before 2.10.0 shows that the order is numeric, since byte
  // order would put "10" before "9".
  const std::vector<Atteso> attesi = {
      {"1.3.6.1.2.1.1.7.0", 72, 0},           {"1.3.6.1.2.1.43.10.2.1.4.1.1", 12345, 1},
      {"1.3.6.1.4.1.11.2.9.0", INT64_MIN, 2}, {"1.3.6.1.4.1.11.2.10.0", INT64_MAX, 2},
      {"1.3.6.1.4.1.11.2.10.1", 0, 2},
  };
  // Stops the test on a size mismatch, because the loop below uses the same index in both vectors.
  ASSERT_EQ(d->valori.size(), attesi.size());
  for (std::size_t i = 0; i < attesi.size(); ++i) {
    EXPECT_EQ(d->valori[i].oid, attesi[i].oid);
    EXPECT_EQ(d->valori[i].valore, attesi[i].valore);
    EXPECT_EQ(d->valori[i].sezione, attesi[i].sezione);
  }
}

// A dump edited in a Windows editor reads the same: CR LF, byte order mark, no final line end,
// trailing blanks removed from the header, empty lines added at the end.
TEST(FileDiagnosi, VariantiDiUnEditorWindows) {
  std::vector<std::string> senzaSpazi = righeBase();
  senzaSpazi[3] = "# Marca , sysObjectID";
  senzaSpazi[4] = "# Descrizione";
  struct Caso {
    const char* nome;
    std::string testo;
    std::string oggetto;
  };
  std::string senzaFine = unisci(righeBase(), "\r\n");
  // Drops the final two characters, CR and LF, so that the last value line ends with the file.
  senzaFine.resize(senzaFine.size() - 2);
  // The third case adds three empty lines with mixed line ends, LF, CR LF and LF, after a dump
  // that already ends in one. Empty lines at the end are accepted, whereas a second blank line
  // between sections is refused by the error table further down.
  const Caso casi[] = {
      {"CR LF e BOM", "\xEF\xBB\xBF" + unisci(righeBase(), "\r\n"), "1.3.6.1.4.1.11.2.3.9.1"},
      {"ultima riga senza a capo", senzaFine, "1.3.6.1.4.1.11.2.3.9.1"},
      {"righe vuote in fondo", unisci(righeBase()) + "\n\r\n\n", "1.3.6.1.4.1.11.2.3.9.1"},
      {"marca e descrizione vuote senza spazi finali", unisci(senzaSpazi), ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto d = analizzaDiagnosi("d.txt", c.testo);
    ASSERT_TRUE(d) << d.error().messaggio();
    EXPECT_EQ(d->oggettoSNMP, c.oggetto);
    ASSERT_EQ(d->valori.size(), 5u);
    // The last value sits on the line that the missing line end and the extra empty lines affect,
    // so a reader that dropped or damaged the last line would show it here.
    EXPECT_EQ(d->valori.back().oid, "1.3.6.1.4.1.11.2.10.1");
  }
}

TEST(FileDiagnosi, ContatoriAnnotati) {
  struct Caso {
    std::string riga;
    std::optional<std::int64_t> totale, bn, colore;
  };
  // Thousands may be grouped with dots, blanks, or the UTF-8 forms of U+00A0 (C2 A0) and U+202F
  // (E2 80 AF): "12.345" and "10 000" give 12345 and 10000. A written 0 stays 0, while an empty
  // field gives nullopt. The last line is split into several literals because a hex escape takes
  // in every hex digit that follows: written in one piece, "\xA0" and "234" would form a single
  // escape that is out of range.
  const Caso casi[] = {
      {"#   totale: 12345            bianco e nero: 10000            colore: 2345", 12345, 10000,
       2345},
      {"#   totale: 12.345     bianco e nero: 10 000   colore:2.345", 12345, 10000, 2345},
      {"#   totale: 1.234.567  bianco e nero:            colore: 0", 1234567, std::nullopt, 0},
      {"#   totale:\tbianco e nero: 7\tcolore:", std::nullopt, 7, std::nullopt},
      {"#   totale: 1\xC2\xA0"
       "234 bianco e nero: 1\xE2\x80\xAF"
       "000 colore:",
       1234, 1000, std::nullopt},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.riga);
    std::vector<std::string> righe = righeBase();
    righe[7] = c.riga;
    auto d = analizzaDiagnosi("d.txt", unisci(righe));
    ASSERT_TRUE(d) << d.error().messaggio();
    EXPECT_EQ(d->annotati.totale, c.totale);
    EXPECT_EQ(d->annotati.biancoENero, c.bn);
    EXPECT_EQ(d->annotati.colore, c.colore);
  }
}

// Each case changes the base dump and names the error, with its line number, that it must give.
TEST(FileDiagnosi, RigheEFileNonValidi) {
  using Modifica = std::function<void(std::vector<std::string>&)>;
  // `riga` is the 1-based line number used in the messages, hence the -1. The inner lambda
  // captures by value because it runs later, in the loop over the cases, when the parameters of
  // this call no longer exist.
  const auto sostituisci = [](std::size_t riga, std::string testo) -> Modifica {
    return [=](std::vector<std::string>& r) { r[riga - 1] = testo; };
  };
  const auto inserisci = [](std::size_t riga, std::string testo) -> Modifica {
    return [=](std::vector<std::string>& r) {
      r.insert(r.begin() + static_cast<std::ptrdiff_t>(riga - 1), testo);
    };
  };
  const auto togli = [](std::size_t riga) -> Modifica {
    return [=](std::vector<std::string>& r) {
      r.erase(r.begin() + static_cast<std::ptrdiff_t>(riga - 1));
    };
  };
  // Keeps the first `righe` lines. When the file ends too early the error names the line after the
  // last one: keeping 4 gives "riga 5", and keeping 9 gives "riga 10".
  const auto tronca = [](std::size_t righe) -> Modifica {
    return [=](std::vector<std::string>& r) { r.resize(righe); };
  };
  struct Caso {
    const char* nome;
    Modifica modifica;
    std::string errore;
  };
  // These three texts are shared by several cases. Messages are compared whole, so a change of
  // wording in the reader has to be repeated here.
  const std::string kSezione =
      "intestazione di sezione non valida (attesa «## <nome> (<OID>): <n> valori»)";
  const std::string kValore =
      "valore non valido (atteso un numero intero o un testo tra virgolette)";
  const std::string kRiga = "riga non riconosciuta (attesa «<OID> = <valore>»)";
  const Caso casi[] = {
      {"altro file", sostituisci(1, "OID,valore"),
       "d.txt, riga 1: non è una diagnosi di lettore (manca la riga «# Diagnosi lettore Quorin "
       "…»)"},
      {"versione SNMP sconosciuta",
       sostituisci(2, "# Stampante 10.0.0.1, SNMP v3, community \"x\""),
       "d.txt, riga 2: attesa la riga «# Stampante <indirizzo>, SNMP v<versione>, community "
       "\"…\"»"},
      {"community senza virgolette", sostituisci(2, "# Stampante 10.0.0.1, SNMP v2c, community x"),
       "d.txt, riga 2: attesa la riga «# Stampante <indirizzo>, SNMP v<versione>, community "
       "\"…\"»"},
      {"data in altra forma", sostituisci(3, "# Data 2025-03-05 14:07:09"),
       "d.txt, riga 3: attesa la riga «# Data gg/mm/aaaa hh:mm:ss»"},
      {"marca senza sysObjectID", sostituisci(4, "# Marca HP"),
       "d.txt, riga 4: attesa la riga «# Marca …, sysObjectID …»"},
      {"descrizione mancante", togli(5), "d.txt, riga 5: attesa la riga «# Descrizione …»"},
      {"riga dei contatori cancellata", togli(8),
       "d.txt, riga 8: attesa la riga dei contatori («#   totale: …   bianco e nero: …   colore: "
       "…»)"},
      {"numero con la virgola", sostituisci(8, "#   totale: 12,345   bianco e nero:   colore:"),
       "d.txt, riga 8: numero non valido dopo «totale:»: «12,345»"},
      {"gruppo di migliaia corto", sostituisci(8, "#   totale: 1.23   bianco e nero:   colore:"),
       "d.txt, riga 8: numero non valido dopo «totale:»: «1.23»"},
      {"parola dopo il numero", sostituisci(8, "#   totale:   bianco e nero: 500 pagine   colore:"),
       "d.txt, riga 8: numero non valido dopo «bianco e nero:»: «500 pagine»"},
      {"contatore oltre i 64 bit",
       sostituisci(8, "#   totale:   bianco e nero:   colore: 9223372036854775808"),
       "d.txt, riga 8: numero non valido dopo «colore:»: «9223372036854775808»"},
      {"solo intestazione", tronca(9),
       "d.txt, riga 10: il file finisce prima delle sezioni dei valori"},
      {"intestazione troncata", tronca(4), "d.txt, riga 5: il file finisce nell'intestazione"},
      {"sezione senza riga vuota", togli(10),
       "d.txt, riga 10: attesa una riga vuota e poi l'intestazione di una sezione"},
      {"seconda sezione senza riga vuota", togli(14),
       "d.txt, riga 14: manca la riga vuota prima dell'intestazione di sezione"},
      {"due righe vuote", inserisci(14, ""), "d.txt, riga 15: riga vuota fuori posto"},
      {"riga vuota tra i valori", inserisci(13, ""),
       "d.txt, riga 14: attesa l'intestazione di una sezione («## <nome> (<OID>): <n> valori»)"},
      {"intestazione senza OID", sostituisci(11, "## Sistema: 2 valori"),
       "d.txt, riga 11: " + kSezione},
      {"conteggio negativo", sostituisci(11, "## Sistema (1.3.6.1.2.1.1): -2 valori"),
       "d.txt, riga 11: " + kSezione},
      {"conteggio sbagliato", sostituisci(11, "## Sistema (1.3.6.1.2.1.1): 3 valori"),
       "d.txt, riga 11: la sezione «Sistema» dichiara 3 valori ma ne contiene 2"},
      {"ultima sezione troncata", tronca(22),
       "d.txt, riga 20: la sezione «Ramo privato del produttore» dichiara 3 valori ma ne contiene "
       "2"},
      {"interrotta tra i valori", inserisci(18, "## interrotta: errore"),
       "d.txt, riga 18: riga «## interrotta» fuori posto"},
      {"testo senza virgolette", sostituisci(12, "1.3.6.1.2.1.1.1.0 = HP LaserJet"),
       "d.txt, riga 12: " + kValore},
      {"numero con il più", sostituisci(13, "1.3.6.1.2.1.1.7.0 = +72"),
       "d.txt, riga 13: " + kValore},
      {"numero con zeri iniziali", sostituisci(13, "1.3.6.1.2.1.1.7.0 = 072"),
       "d.txt, riga 13: " + kValore},
      {"numero decimale", sostituisci(13, "1.3.6.1.2.1.1.7.0 = 7.2"), "d.txt, riga 13: " + kValore},
      {"intero oltre i 64 bit", sostituisci(22, "1.3.6.1.4.1.11.2.10.0 = 9223372036854775808"),
       "d.txt, riga 22: numero fuori dall'intervallo degli interi a 64 bit"},
      {"negativo oltre i 64 bit", sostituisci(21, "1.3.6.1.4.1.11.2.9.0 = -9223372036854775809"),
       "d.txt, riga 21: numero fuori dall'intervallo degli interi a 64 bit"},
      {"testo non chiuso", sostituisci(17, "1.3.6.1.2.1.43.5.1.1.17.1 = \"12345"),
       "d.txt, riga 17: testo tra virgolette non valido"},
      {"virgolette dopo il testo", sostituisci(17, "1.3.6.1.2.1.43.5.1.1.17.1 = \"12\"345\""),
       "d.txt, riga 17: testo tra virgolette non valido"},
      {"escape sconosciuto", sostituisci(17, "1.3.6.1.2.1.43.5.1.1.17.1 = \"a\\qb\""),
       "d.txt, riga 17: testo tra virgolette non valido"},
      {"escape esadecimale corto", sostituisci(17, "1.3.6.1.2.1.43.5.1.1.17.1 = \"a\\x4\""),
       "d.txt, riga 17: testo tra virgolette non valido"},
      {"tabulazione nel testo", sostituisci(17, "1.3.6.1.2.1.43.5.1.1.17.1 = \"a\tb\""),
       "d.txt, riga 17: testo tra virgolette non valido"},
      {"OID con zero iniziale", sostituisci(13, "1.3.6.1.2.1.1.07.0 = 72"),
       "d.txt, riga 13: " + kRiga},
      {"OID con punto iniziale", sostituisci(13, ".1.3.6.1.2.1.1.7.0 = 72"),
       "d.txt, riga 13: " + kRiga},
      {"uguale senza spazi", sostituisci(13, "1.3.6.1.2.1.1.7.0=72"), "d.txt, riga 13: " + kRiga},
      {"spazio finale", sostituisci(13, "1.3.6.1.2.1.1.7.0 = 72 "), "d.txt, riga 13: " + kValore},
      {"OID fuori dalla sezione", sostituisci(13, "1.3.6.1.2.1.2.1.0 = 72"),
       "d.txt, riga 13: l'OID 1.3.6.1.2.1.2.1.0 non appartiene alla sezione 1.3.6.1.2.1.1"},
      {"OID ripetuto", sostituisci(23, "1.3.6.1.4.1.11.2.10.0 = 1"),
       "d.txt, riga 23: l'OID 1.3.6.1.4.1.11.2.10.0 è ripetuto o fuori ordine"},
      // 10 after 9 is numeric order; 9 after 10 is not, although it is byte order.
      {"OID fuori ordine", [](std::vector<std::string>& r) { std::swap(r[20], r[21]); },
       "d.txt, riga 22: l'OID 1.3.6.1.4.1.11.2.9.0 è ripetuto o fuori ordine"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // A fresh copy for each case, so that one modification never carries over into the next.
    std::vector<std::string> righe = righeBase();
    c.modifica(righe);
    auto d = analizzaDiagnosi("d.txt", unisci(righe));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().messaggio(), c.errore);
    // The same refusal, at the same line, for a file from a Windows editor.
    auto w = analizzaDiagnosi("d.txt", "\xEF\xBB\xBF" + unisci(righe, "\r\n"));
    ASSERT_FALSE(w);
    // The expected text is the same, so the byte order mark and the CRs must neither shift the
    // line number nor end up inside a quoted piece. The counter beyond 64 bits after "colore:"
    // checks this directly, because the rejected number is the last thing on its line.
    EXPECT_EQ(w.error().messaggio(), c.errore);
  }
}

TEST(FileDiagnosi, FileVuotiOMancanti) {
  // No bytes, a byte order mark alone, and lines that are empty or hold only blanks all count as
  // empty. The message then carries no line number.
  for (const char* testo : {"", "\xEF\xBB\xBF", "\r\n\n  \n"}) {
    auto d = analizzaDiagnosi("vuota.txt", testo);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().messaggio(), "vuota.txt: il file è vuoto");
  }
  prova::CartellaTemporanea t;
  const std::string manca = t / "mancante.txt";
  auto d = leggiDiagnosi(manca);
  ASSERT_FALSE(d);
  // Only the path is looked for, because the rest of the message is the system's own reason, whose
  // wording depends on the platform.
  EXPECT_NE(d.error().messaggio().find(manca), std::string::npos) << d.error().messaggio();
}

// What the dump writer produces from a device, escapes and extreme integers included, reads back
// to the same integers; no text becomes a number.
TEST(FileDiagnosi, RiletturaDiUnaDiagnosi) {
  // Four of the eight values are integers. The first text mixes quotes, a backslash, control
  // characters and a byte that is not valid UTF-8, and the blank after \xff is needed because the
  // "f" of "fine" would otherwise be read as part of the escape. "98765" looks like a counter but
  // is served as text. UINT64_MAX / 2 equals INT64_MAX, the largest value that `ValoreLetto` can
  // hold.
  auto agente = prova::AgenteFinto::avvia({
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("Stampante \"prova\"\\\t\n\x01\xff fine")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.367.1.1")},
      {"1.3.6.1.2.1.1.7.0", prova::intero(72)},
      {"1.3.6.1.2.1.43.5.1.1.17.1", prova::ottetti("98765")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(12345)},
      {"1.3.6.1.4.1.367.3.2.1.2.19.1.0", prova::intero(-5)},
      {"1.3.6.1.4.1.367.3.2.1.2.19.2.0", prova::contatore64(UINT64_MAX / 2)},
      {"1.3.6.1.4.1.367.3.2.1.2.19.10.0", prova::ottetti("città ☃")},
  });
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  Configurazione c = predefinita();
  // The fake agent decides its own port, so the configuration has to take it from there before
  // `diagnosi` runs.
  c.Porta = agente->porta();
  c.AttesaMs = 500;
  std::ostringstream errori;
  // The last argument supplies a fixed, zeroed time, so the dump does not depend on when the test
  // runs. The file must have been written before it is read back below.
  ASSERT_TRUE(diagnosi("127.0.0.1", t / "d.txt", c, errori, [] { return std::tm{}; }));
  auto d = leggiDiagnosi(t / "d.txt");
  ASSERT_TRUE(d) << d.error().messaggio();
  EXPECT_EQ(d->indirizzo, "127.0.0.1");
  EXPECT_EQ(d->oggettoSNMP, "1.3.6.1.4.1.367.1.1");
  // None of the served texts contains this name; the enterprise number 367 in the object
  // identifiers is the only thing it can be derived from.
  EXPECT_EQ(d->marca, "Ricoh");
  ASSERT_EQ(d->sezioni.size(), 4u);
  std::vector<std::pair<std::string, std::int64_t>> letti;
  for (const ValoreLetto& v : d->valori) letti.emplace_back(std::string(v.oid), v.valore);
  // The three texts and the object identifier value are missing from the list, "98765" included.
  // The comparison also fixes the order, which must be that of the file.
  EXPECT_EQ(letti,
            (std::vector<std::pair<std::string, std::int64_t>>{
                {"1.3.6.1.2.1.1.7.0", 72},
                {"1.3.6.1.2.1.43.10.2.1.4.1.1", 12345},
                {"1.3.6.1.4.1.367.3.2.1.2.19.1.0", -5},
                {"1.3.6.1.4.1.367.3.2.1.2.19.2.0", static_cast<std::int64_t>(UINT64_MAX / 2)},
            }));
}

// Checks the comparison in two ways: against signs worked out by hand, then against `confrontaOID`
// on every pair of a longer list.
TEST(FileDiagnosi, OrdineNumericoDegliOID) {
  struct Caso {
    const char* a;
    const char* b;
    int segno;
  };
  // Components compare as numbers, and an OID that is a prefix of another comes first. Thus 12
  // comes after 2 although "1" sorts before "2" as a character, and 25.1 comes before 31 although
  // it is longer, because 25 < 31 already decides.
  const Caso casi[] = {
      {"1.3.6.1.2.1.43.5.1.1.2.1", "1.3.6.1.2.1.43.5.1.1.10.1", -1},
      {"1.3.6.1.2.1.1", "1.3.6.1.2.1.1.0", -1},
      {"1.3.6.1.4.1.11", "1.3.6.1.2.1.43.10", 1},
      {"1.3.6.1.2.1.1.7.0", "1.3.6.1.2.1.1.7.0", 0},
      {"1.3.6.1.9", "1.3.6.1.10", -1},
      {"1.3.6.1.2", "1.3.6.1.2.1", -1},
      {"1.3.6.1.20", "1.3.6.1.2.1", 1},
      {"1.3.6.1.12", "1.3.6.1.2", 1},
      {"1.3.6.1.25.1", "1.3.6.1.31", -1},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    // Reduces the result to -1, 0 or 1, since the function promises only a sign and not a
    // particular magnitude.
    const auto segno = [](int x) { return (x > 0) - (x < 0); };
    EXPECT_EQ(segno(confrontaOIDDiagnosi(c.a, c.b)), c.segno);
    // Swapping the arguments must flip the sign, and equal OIDs must give 0 both ways.
    EXPECT_EQ(segno(confrontaOIDDiagnosi(c.b, c.a)), -c.segno);
  }
  // The same order as the one the dump writer sorts by.
  const std::vector<std::string> oid = {"1.3",
                                        "1.3.6",
                                        "1.3.6.1",
                                        "1.3.6.1.0",
                                        "1.3.6.1.1",
                                        "1.3.6.1.10",
                                        "1.3.6.1.100.5",
                                        "1.3.6.1.2.1.1.1.0",
                                        "1.3.6.1.2.1.1.10.0",
                                        "1.3.6.1.2.1.11",
                                        "1.3.6.1.4.1.11.2.3",
                                        "1.3.6.1.4.1.1602.4.6",
                                        "1.3.6.1.4.1.367",
                                        "1.3.6.1.4.1.367.3.2.1.2.19.5.1.9.1",
                                        "2.0",
                                        "4294967295.1"};
  // Runs through all ordered pairs, each OID with itself included, so the list need not be sorted:
  // 1602 stands before 367 in it. The last entry starts with 4294967295, the largest 32-bit
  // component.
  for (const std::string& a : oid) {
    for (const std::string& b : oid) {
      const auto segno = [](int x) { return (x > 0) - (x < 0); };
      EXPECT_EQ(segno(confrontaOIDDiagnosi(a, b)), segno(confrontaOID(a, b))) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace lettore
