/*
 * Recognises a printer over SNMP and builds its full record, table by table. A reading goes from
 * the system group to the printer's row of the device table, then to brand, serial number, MAC
 * address, counters, supplies and alerts. The steps run in sequence on one session and write into
 * the same record; most walk and Get errors become notes while the reading goes on. Order matters
 * for the counters: later sources overwrite earlier ones, and the black-and-white rule looks at
 * the final totals. The supply and uptime helpers do no input or output, so other protocols can
 * use them too.
 */
#include "lettore/lettura/lettura.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "lettore/base/testo.h"
#include "lettore/lettura/avvisi.h"
#include "lettore/lettura/profili.h"

namespace lettore {

namespace {

constexpr const char* SysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char* SysObjectID = "1.3.6.1.2.1.1.2.0";
constexpr const char* SysUpTime = "1.3.6.1.2.1.1.3.0";
constexpr const char* SysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* SysLocation = "1.3.6.1.2.1.1.6.0";
constexpr const char* HrDevicePrinter = "1.3.6.1.2.1.25.3.1.5";
constexpr const char* HrDeviceEntry = "1.3.6.1.2.1.25.3.2.1";
constexpr const char* HrDeviceType = "1.3.6.1.2.1.25.3.2.1.2";
constexpr const char* PrtGeneralSerialNumber = "1.3.6.1.2.1.43.5.1.1.17";
constexpr const char* PrtMarkerEntry = "1.3.6.1.2.1.43.10.2.1";
constexpr const char* PrtMarkerLifeCount = "1.3.6.1.2.1.43.10.2.1.4";
constexpr const char* PrtMarkerColorantValue = "1.3.6.1.2.1.43.12.1.1.4";
constexpr const char* PrtSuppliesEntry = "1.3.6.1.2.1.43.11.1.1";
constexpr const char* IfPhysAddress = "1.3.6.1.2.1.2.2.1.6";

// True when the walk answered and gave at least one value.
bool haValori(const MappaParziale& m) { return !m.errore && !m.mappa.empty(); }

// Two upper-case digits an octet with colons between them: six octets give 6 * 2 + 5 = 17
// characters, the length leggiMAC accepts as the finished form.
std::string formaMAC(std::span<const std::uint8_t> o) {
  std::string r;
  for (std::size_t i = 0; i < o.size(); ++i) {
    if (i > 0) r += ':';
    r += fmt::format("{:02X}", o[i]);
  }
  return r;
}

// The first interface address in index order. A text form of 17 bytes is already the hexadecimal
// form; a shorter non-empty text may be six octets that happened to hold no control byte, and
// only the raw octets tell (one more Get, made only for such interfaces).
std::string leggiMAC(sessione& s) {
  MappaParziale walk = s.percorri(IfPhysAddress, 20);
  // No address is better than one from a walk cut short, and the failure leaves no note.
  if (walk.errore) return "";
  for (const std::string& chiave : chiaviOrdinate(walk.mappa)) {
    const std::string t = stringa(walk.mappa, chiave);
    if (t.size() == 17) {
      // An all-zero address identifies no interface, so the search goes on to the next one.
      if (t != "00:00:00:00:00:00") return t;
      continue;
    }
    if (t.empty() || t.size() > 6) continue;
    // A failed Get, a length other than six or six zero octets only rules out this interface; the
    // loop then tries the next.
    if (auto ottetti = s.leggiByte(chiave); ottetti && ottetti->size() == 6 &&
        std::any_of(ottetti->begin(), ottetti->end(), [](std::uint8_t b) { return b != 0; })) {
      return formaMAC(*ottetti);
    }
  }
  return "";
}

// Takes the page counts of all markers from one walk of the marker table. A walk that fails part
// way is noted, but the rows it did give are still used. With no readable count, total, source and
// unit stay unset.
void contatoriPrinterMIB(sessione& s, Stampante& st, const NotaErrore& nota) {
  MappaParziale marcatori = s.percorri(PrtMarkerEntry, 200);
  nota("contatori", marcatori.errore);
  const Mappa vite = colonna(marcatori.mappa, PrtMarkerLifeCount);
  for (const std::string& riga : chiaviOrdinate(vite)) {
    if (auto [n, ok] = intero(vite, riga); ok) st.Contatori.Marcatori.push_back(n);
  }
  if (!st.Contatori.Marcatori.empty()) {
    // The marker with the lowest index stands for the printer; the counts of several markers
    // are not added up.
    st.Contatori.Totale = st.Contatori.Marcatori.front();
    st.Contatori.Fonte = "printer-mib";
    // Column .3 holds the unit as a code, and the lowest row gives the one that is turned into a
    // word.
    const Mappa unita = colonna(marcatori.mappa, std::string(PrtMarkerEntry) + ".3");
    if (const auto chiavi = chiaviOrdinate(unita); !chiavi.empty()) {
      if (auto [codice, ok] = intero(unita, chiavi.front()); ok) {
        st.Contatori.Unita = parolaDi(unitaContatore(), codice);
      }
    }
  }
  MappaParziale coloranti = s.percorri(PrtMarkerColorantValue, 20);
  // Set only after a complete walk: a partial count could make a colour printer look
  // single-coloured, and leggiStampante would then copy its total into the black-and-white count.
  if (!coloranti.errore) st.Colori = static_cast<std::int64_t>(coloranti.mappa.size());
}

// Supplies refer to their colorant by index (column .3), so the names need a second walk, made
// only when that column has values. An error in the second walk is not noted: the colours then
// come from the descriptions.
void leggiConsumabili(sessione& s, Stampante& st, const NotaErrore& nota) {
  MappaParziale walk = s.percorri(PrtSuppliesEntry, 500);
  nota("consumabili", walk.errore);
  Mappa nomiColoranti;
  if (!colonna(walk.mappa, std::string(PrtSuppliesEntry) + ".3").empty()) {
    nomiColoranti = s.percorri(PrtMarkerColorantValue, 20).mappa;
  }
  st.Consumabili = consumabiliDa(walk.mappa, nomiColoranti);
}

// Runs after contatoriPrinterMIB so that the maker's total replaces the standard one. A counter
// may be spread over several OIDs, which are fetched in one request and added: 100 and 50 give
// 150.
void datiProduttore(sessione& s, Stampante& st, const produttore& p, bool grezzi,
                    const NotaErrore& nota) {
  for (const profiloContatore& profilo : p.contatori) {
    if (!profilo.attivo || profilo.oid.empty()) continue;
    MappaParziale valori = s.leggi(profilo.oid);
    if (valori.errore) {
      nota("contatori del produttore", valori.errore);
      continue;
    }
    std::int64_t somma = 0;
    bool valido = true;
    for (const std::string& o : profilo.oid) {
      // All or nothing: one missing, non-numeric or negative part discards the whole counter,
      // because a partial sum would pass for a real but too low count. The field then keeps what
      // it held before.
      auto [n, ok] = intero(valori.mappa, o);
      // A sum beyond 64 bits is no counter, whatever the device sent.
      if (!ok || n < 0 || __builtin_add_overflow(somma, n, &somma)) {
        valido = false;
        break;
      }
    }
    if (!valido) continue;
    if (profilo.nome == "bn") {
      st.Contatori.BN = somma;
    } else if (profilo.nome == "colore") {
      st.Contatori.Colore = somma;
    } else if (profilo.nome == "totale") {
      // The source changes together with the total, so the record tells where the number came
      // from. The unit and the per-marker counts stay as the marker walk left them.
      st.Contatori.Totale = somma;
      st.Contatori.Fonte = "produttore";
    }
  }
  if (!grezzi) return;
  // Each subtree is walked up to 3000 values, and a walk that fails keeps what it received. Where
  // subtrees overlap, the later walk's value replaces the earlier one.
  st.Grezzi.clear();
  for (const std::string& radice : p.radici) {
    MappaParziale walk = s.percorri(radice, 3000);
    nota("dati del produttore", walk.errore);
    for (auto& [chiave, valore] : walk.mappa) st.Grezzi.insert_or_assign(chiave, std::move(valore));
  }
}

}  // namespace

// Type and state start as "sconosciuto" and change only when the numbers allow it, so absent
// values need no handling by the caller.
Consumabile consumabile(std::string descrizione, std::optional<std::int64_t> tipo,
                        std::string_view colorante, std::optional<std::int64_t> livello,
                        std::optional<std::int64_t> massimo) {
  Consumabile c;
  c.Descrizione = std::move(descrizione);
  c.Tipo = "sconosciuto";
  c.Stato = "sconosciuto";
  if (tipo) c.Tipo = tipoConsumabile(*tipo);
  c.Colore = traduciColore(colorante);
  // The colorant's own name comes first; the description is searched only when that name gives no
  // colour.
  if (c.Colore.empty()) c.Colore = coloreDaDescrizione(c.Descrizione);
  // The level is stored as sent, negative codes included, while a maximum of zero or less is
  // dropped because no percentage can be taken from it.
  if (livello) c.Livello = *livello;
  if (massimo && *massimo > 0) c.Massimo = *massimo;
  // Computed in 128 bits: a device may send any 64-bit level. A percentage that still does not
  // fit in 64 bits is left out.
  if (livello && *livello >= 0 && massimo && *massimo > 0 &&
      static_cast<__int128>(*livello) * 100 / *massimo <=
          std::numeric_limits<std::int64_t>::max()) {
    // Not capped at 100: a level above the maximum is what the printer said.
    const auto p = static_cast<std::int64_t>(static_cast<__int128>(*livello) * 100 / *massimo);
    // The division drops the fraction: 5 of 50 is 10, "in esaurimento"; 11 of 100 is "ok"; 1 of
    // 200 is 0 and counts as "esaurito" although the level is not zero.
    c.Percentuale = p;
    c.Stato = p == 0 ? "esaurito" : p <= 10 ? "in esaurimento" : "ok";
  } else if (livello && *livello == -3) {
    c.Stato = "presente";  // the MIB's "some remaining"
  } else if (livello && *livello == 0) {
    c.Stato = "esaurito";
  }
  return c;
}

// Joins the columns by row index. The description column decides which rows exist: a supply
// without a description entry is left out, while any other missing column only leaves its value
// empty.
std::vector<Consumabile> consumabiliDa(const Mappa& forniture, const Mappa& coloranti) {
  const std::string t(PrtSuppliesEntry);
  const Mappa descrizioni = colonna(forniture, t + ".6");
  const Mappa tipi = colonna(forniture, t + ".5");
  const Mappa massimi = colonna(forniture, t + ".8");
  const Mappa livelli = colonna(forniture, t + ".9");
  const Mappa indiciColorante = colonna(forniture, t + ".3");
  const auto opzionale = [](const Mappa& m, const std::string& riga) {
    const auto [n, ok] = intero(m, riga);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
  };
  std::vector<Consumabile> r;
  for (const std::string& riga : chiaviOrdinate(descrizioni)) {
    std::string colorante;
    if (auto [indice, ok] = intero(indiciColorante, riga); ok && indice > 0) {
      // A supply row is "device.supply" and the colorant table is keyed "device.colorant", so the
      // device part is reused: row "1.3" with colorant index 2 looks up "...43.12.1.1.4.1.2".
      // Index 0 means no colorant and is not looked up.
      const std::string dispositivo = riga.substr(0, riga.find('.'));
      colorante =
          stringa(coloranti, fmt::format("{}.{}.{}", PrtMarkerColorantValue, dispositivo, indice));
    }
    r.push_back(consumabile(stringa(descrizioni, riga), opzionale(tipi, riga), colorante,
                            opzionale(livelli, riga), opzionale(massimi, riga)));
  }
  return r;
}

// Shows two units and drops the rest: 49 hours give "2 giorni 1 ora", 65 minutes "1 ora 5 minuti",
// and anything under a minute "0 ore 0 minuti". Minutes are not shown once there is a full day.
std::string durata(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  const auto ore = duration_cast<hours>(d).count();
  const auto giorni = ore / 24;
  const auto minuti = duration_cast<minutes>(d).count() % 60;
  const auto conta = [](std::int64_t n, const char* uno, const char* molti) {
    return n == 1 ? fmt::format("1 {}", uno) : fmt::format("{} {}", n, molti);
  };
  if (giorni > 0) return conta(giorni, "giorno", "giorni") + " " + conta(ore % 24, "ora", "ore");
  return conta(ore % 24, "ora", "ore") + " " + conta(minuti, "minuto", "minuti");
}

// Bit 0 is the highest bit of the first octet, as SNMP numbers the bits of a string: a first octet
// of 0x40 yields text 1, and bit 8 is 0x80 of the second octet. Devices may send one octet or
// more; bits beyond the list of texts are ignored.
std::vector<std::string> avvisi(std::span<const std::uint8_t> ottetti) {
  std::vector<std::string> r;
  const auto& testi = testiAvvisi();
  for (std::size_t i = 0; i < 8 * ottetti.size() && i < testi.size(); ++i) {
    if (ottetti[i / 8] & (0x80 >> (i % 8))) r.push_back(testi[i]);
  }
  return r;
}

// Stops at the first proof, so most printers need few requests: a marker page count, then a serial
// number, then a printer entry among the device types. A device that does not answer the first Get
// is asked nothing more.
std::pair<std::optional<Mappa>, bool> eStampante(sessione& s) {
  MappaParziale sistema = s.leggi({SysDescr, SysObjectID});
  if (sistema.errore || sistema.mappa.empty()) return {std::nullopt, false};
  if (haValori(s.percorri(PrtMarkerLifeCount, 1))) return {std::move(sistema.mappa), true};
  if (haValori(s.percorri(PrtGeneralSerialNumber, 1))) return {std::move(sistema.mappa), true};
  MappaParziale tipi = s.percorri(HrDeviceType, 50);
  if (tipi.errore) return {std::move(sistema.mappa), false};
  for (const auto& [chiave, valore] : tipi.mappa) {
    if (stringa(valore) == HrDevicePrinter) return {std::move(sistema.mappa), true};
  }
  return {std::move(sistema.mappa), false};
}

// Clock time dates the reading, while the steady clock measures its length, so a change of the
// system time cannot distort `Durata`.
Stampante leggiStampante(sessione& s, const std::string& ip, const Mappa& sistema, bool grezzi,
                         std::span<const ProfiloSito> profiliSito) {
  // 1. Start.
  const auto inizio = std::chrono::steady_clock::now();
  Stampante st;
  st.IP = ip;
  st.LettaIl = std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now());
  st.Consumabili = {};
  const NotaErrore nota = [&st](std::string_view passo, const std::optional<Errore>& errore) {
    if (errore) st.Errori.push_back(fmt::format("{}: {}", passo, errore->messaggio()));
  };

  // 2-3. System group.
  MappaParziale sys = s.leggi({SysName, SysLocation, SysUpTime});
  nota("sistema", sys.errore);
  st.Descrizione = stringa(sistema, SysDescr);
  st.OggettoSNMP = stringa(sistema, SysObjectID);
  st.Nome = stringa(sys.mappa, SysName);
  st.Posizione = stringa(sys.mappa, SysLocation);
  auto [accesa, accesaPresente] = intero(sys.mappa, SysUpTime);
  // TimeTicks are 32-bit; an uptime too large for nanosecond arithmetic (about 292 years) counts
  // as not given, so neither the uptime text nor the alert times can overflow.
  constexpr std::int64_t kMassimoCentesimi = std::numeric_limits<std::int64_t>::max() / 10'000'000;
  // From here on the flag alone tells whether the uptime is usable; leggiAvvisi receives both and
  // must not look at the number without it.
  if (accesa < 0 || accesa > kMassimoCentesimi) accesaPresente = false;
  if (accesaPresente) st.AccesaDa = durata(std::chrono::milliseconds(accesa * 10));

  // 4-8. The printer's row of the Host Resources device table.
  MappaParziale dispositivi = s.percorri(HrDeviceEntry, 200);
  nota("dispositivi", dispositivi.errore);
  const Mappa tipi = colonna(dispositivi.mappa, HrDeviceType);
  std::optional<std::string> rigaStampante;
  // The lowest printer row is the one read. Without such a row, model and states stay empty and
  // the model falls back to the system description below.
  for (const std::string& riga : chiaviOrdinate(tipi)) {
    if (stringa(tipi, riga) == HrDevicePrinter) {
      rigaStampante = riga;
      break;
    }
  }
  if (rigaStampante) {
    const std::string& riga = *rigaStampante;
    st.Modello = stringa(dispositivi.mappa, std::string(HrDeviceEntry) + ".3." + riga);
    if (auto [codice, ok] = intero(dispositivi.mappa, std::string(HrDeviceEntry) + ".5." + riga);
        ok) {
      st.Stato.Dispositivo = parolaDi(statiDispositivo(), codice);
    }
    const std::string oidStato = "1.3.6.1.2.1.25.3.5.1.1." + riga;
    MappaParziale stato = s.leggi({oidStato});
    nota("stato stampante", stato.errore);
    if (auto [codice, ok] = intero(stato.mappa, oidStato); ok) {
      st.Stato.Stampante = parolaDi(statiStampante(), codice);
    }
    // Read as raw octets because the value is a bit string, whose text form could lose bits. A
    // failure here leaves the warnings empty without a note.
    if (auto ottetti = s.leggiByte("1.3.6.1.2.1.25.3.5.1.2." + riga)) {
      st.Stato.Avvisi = avvisi(*ottetti);
    }
  }

  // 9-10. Brand on the raw model text, then the cleaned model.
  const std::string perMarca = st.Descrizione + " " + st.Modello;
  // `profilo` is null for a brand with no vendor profile, and the vendor step is then skipped.
  const auto [marca, profilo] = marcaDa(st.OggettoSNMP, perMarca);
  st.Marca = marca;
  if (st.Modello.empty()) st.Modello = st.Descrizione;
  st.Modello = pulisciModello(st.Modello);

  // 11. Serial number; a walk cut short is not trusted.
  MappaParziale matricole = s.percorri(PrtGeneralSerialNumber, 5);
  if (matricole.errore) {
    nota("matricola", matricole.errore);
  } else {
    // Blank serial numbers are passed over, and the first with visible characters wins.
    for (const std::string& chiave : chiaviOrdinate(matricole.mappa)) {
      const std::string valore = stringa(matricole.mappa, chiave);
      const std::string_view m = rifila(valore);
      if (!m.empty()) {
        st.Matricola = std::string(m);
        break;
      }
    }
  }

  // 12. MAC address.
  st.MAC = leggiMAC(s);

  // 13-15.
  contatoriPrinterMIB(s, st, nota);
  leggiConsumabili(s, st, nota);
  // Needs `LettaIl`, set at the start, and the uptime flag after its range check.
  leggiAvvisi(s, st, accesa, accesaPresente, nota);

  // 16. Vendor counters and raw vendor data.
  if (profilo != nullptr) datiProduttore(s, st, *profilo, grezzi, nota);

  // The site's own counters, found with `lettore mappa`, win over the vendor's.
  contatoriDelSito(s, st, profiliSito, nota);

  // 17. A single-colour printer prints black-and-white pages only.
  if (st.Colori == 1 && st.Contatori.Totale && !st.Contatori.BN) {
    // Runs after every counter source, so it copies the final total and leaves a black-and-white
    // count that one of them gave untouched.
    st.Contatori.BN = *st.Contatori.Totale;
  }

  // 18-19.
  st.Durata = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - inizio)
                  .count();
  return st;
}

}  // namespace lettore
