// Writes the saved readings of a busy site for scripts/bench-rapporto.sh: hourly runs over
// `giorni` days up to now, each with `stampanti` printers (counters rising, supplies falling and
// now and then replaced, alerts, trays, status words), through salvaLettura as `esegui` saves
// them.
//
// Usage: banco_rapporto <data folder> [days = 120] [printers = 50]
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "lettore/uscita/letture_salvate.h"
#include "lettore/uscita/record.h"

namespace {

using lettore::Tempo;

std::int64_t numero(const char* testo, std::int64_t predefinito) {
  if (testo == nullptr) return predefinito;
  std::int64_t n = 0;
  const std::string_view t(testo);
  auto [fine, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  return ec == std::errc() && fine == t.data() + t.size() && n > 0 ? n : predefinito;
}

lettore::Stampante stampante(int i, std::int64_t ora, Tempo quando) {
  lettore::Stampante s;
  const bool colore = i % 3 != 0;
  s.IP = fmt::format("10.0.{}.{}", i / 200, 10 + i % 200);
  s.MAC = fmt::format("00:26:73:00:{:02X}:{:02X}", i / 256, i % 256);
  s.Marca = colore ? "Ricoh" : "Kyocera";
  s.Modello = colore ? "IM C3000" : "ECOSYS P2040dn";
  s.Matricola = fmt::format("E{:09}", 331000000 + i);
  s.Nome = fmt::format("STAMPANTE-{:02}", i);
  s.Posizione = fmt::format("Piano {}, stanza {}", i % 4, 100 + i);
  s.Descrizione = s.Marca + " " + s.Modello + " 1.12 / NIB 2.31 / Web 3.4";
  s.OggettoSNMP = colore ? "1.3.6.1.4.1.367.1.1" : "1.3.6.1.4.1.1347.41";
  s.AccesaDa = fmt::format("{} giorni, {} ore", ora / 24 % 30, ora % 24);
  s.Colori = colore ? 4 : 1;
  // Pages come in working hours; once in a while a counter starts again (a new board).
  const std::int64_t ritmo = 3 + i % 7;
  std::int64_t totale = 20000 + i * 1000 + ora * ritmo;
  if (i == 7 && ora > 1500) totale -= 20000 + 1500 * ritmo;
  s.Contatori.Totale = totale;
  s.Contatori.Fonte = "printer-mib";
  if (colore) {
    s.Contatori.BN = totale * 2 / 3;
    s.Contatori.Colore = totale - totale * 2 / 3;
    s.Contatori.Marcatori = {totale, totale / 3, totale / 3, totale / 3};
  } else {
    s.Contatori.Marcatori = {totale};
  }
  s.Stato.Dispositivo = "in funzione";
  s.Stato.Stampante = ora % 5 == 0 ? "in stampa" : "inattiva";
  if (ora % 11 == 0) s.Stato.Avvisi = {"carta in esaurimento"};
  const char* colori[] = {"nero", "ciano", "magenta", "giallo"};
  for (int c = 0; c < (colore ? 4 : 1); ++c) {
    lettore::Consumabile k;
    k.Descrizione = fmt::format("Toner {} {}", colori[c], s.Modello);
    k.Tipo = "toner";
    k.Colore = colori[c];
    const std::int64_t durata = 300 + 97 * ((i + c) % 9);  // hours per cartridge
    const std::int64_t livello = 100 - (ora + i * 13 + c * 29) % durata * 100 / durata;
    k.Massimo = 1000;
    k.Livello = livello * 10;
    k.Percentuale = livello;
    k.Stato = livello < 10 ? "quasi esaurito" : "disponibile";
    s.Consumabili.push_back(k);
  }
  lettore::Consumabile vaschetta;
  vaschetta.Descrizione = "Vaschetta toner di scarto";
  vaschetta.Tipo = "contenitore di scarto";
  vaschetta.Livello = -3;
  vaschetta.Stato = "disponibile";
  s.Consumabili.push_back(vaschetta);
  for (int a = 0; a < 2; ++a) {
    lettore::Allarme al;
    al.Gravita = 4;
    al.Livello = 4;
    al.Gruppo = 8;
    al.Indice = a + 1;
    al.Posizione = -1;
    al.Codice = 808 + a;
    al.Testo = a == 0 ? "Cassetto 2 vuoto" : "Toner giallo quasi esaurito";
    al.Dal = std::chrono::floor<std::chrono::seconds>(quando) - std::chrono::hours(ora % 48);
    s.Allarmi.push_back(al);
  }
  s.Display = {"Pronta", "Cassetto 2 vuoto"};
  for (int t = 0; t < 3; ++t) {
    lettore::Cassetto c;
    c.Nome = fmt::format("Cassetto {}", t + 1);
    c.Supporto = t == 2 ? "A3" : "A4";
    c.Livello = t == 1 ? 0 : 250;
    c.Massimo = 500;
    c.Unita = 8;
    c.Stato = 0;
    s.Cassetti.push_back(c);
  }
  s.LettaIl = quando + std::chrono::milliseconds(40 * i);
  s.Durata = 300 + i;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: banco_rapporto <cartella dati> [giorni] [stampanti]\n");
    return 2;
  }
  const std::string cartella = argv[1];
  const std::int64_t giorni = numero(argc > 2 ? argv[2] : nullptr, 120);
  const std::int64_t quante = numero(argc > 3 ? argv[3] : nullptr, 50);
  const auto adesso = std::chrono::floor<std::chrono::hours>(std::chrono::system_clock::now());
  const std::int64_t ore = giorni * 24;
  for (std::int64_t ora = 0; ora < ore; ++ora) {
    const Tempo inizio =
        Tempo(adesso - std::chrono::hours(ore - 1 - ora)) + std::chrono::seconds(3);
    lettore::Lettura l;
    l.IDLettura = fmt::format("{:032x}", ora + 1);
    l.Lettore = "0.5.0";
    l.ID = "0123456789abcdef01234567";
    l.Cliente = "Studio Rossi & C.";
    l.PC = "UFFICIO-1";
    l.Inizio = inizio;
    l.Reti = std::vector<std::string>{"10.0.0.0/23"};
    std::vector<lettore::Stampante> v;
    for (int i = 0; i < quante; ++i) {
      // One printer is off for a day now and then, one stopped answering a week ago.
      if (i == 3 && ora % 200 < 24) continue;
      if (i == 4 && ora > ore - 24 * 7) continue;
      v.push_back(stampante(i, ora, inizio + std::chrono::milliseconds(500)));
    }
    l.Fine = inizio + std::chrono::seconds(20);
    l.Stampanti = std::move(v);
    if (auto fatto = lettore::salvaLettura(cartella, 0, l); !fatto) {
      std::fprintf(stderr, "%s\n", fatto.error().messaggio().c_str());
      return 1;
    }
  }
  return 0;
}
