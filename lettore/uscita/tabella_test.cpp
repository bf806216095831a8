#include "lettore/uscita/tabella.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "lettore/uscita/colonne.h"

namespace lettore {
namespace {

TEST(Tabella, Numero) {
  struct Caso {
    std::optional<std::int64_t> valore;
    const char* atteso;
  };
  const Caso casi[] = {
      {std::nullopt, "-"},
      {0, "0"},
      {999, "999"},
      {1000, "1.000"},
      {1234, "1.234"},
      {123456, "123.456"},
      {1000000, "1.000.000"},
      {-1234, "-1.234"},
      {-999, "-999"},
      {std::numeric_limits<std::int64_t>::max(), "9.223.372.036.854.775.807"},
      {std::numeric_limits<std::int64_t>::min(), "-9.223.372.036.854.775.808"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.atteso);
    EXPECT_EQ(numero(c.valore), c.atteso);
  }
}

Consumabile consumabile(const char* tipo, const char* colore, const char* descrizione,
                        std::optional<std::int64_t> percentuale, const char* stato) {
  Consumabile c;
  c.Tipo = tipo;
  c.Colore = colore;
  c.Descrizione = descrizione;
  c.Percentuale = percentuale;
  c.Stato = stato;
  return c;
}

TEST(Tabella, RigheAllineateConLettereAccentate) {
  Stampante mono;
  mono.IP = "10.0.0.2";
  mono.Marca = "HP";
  mono.Modello = "LaserJet M404";
  mono.Matricola = "PHB123";
  mono.Contatori.Totale = 1234;
  mono.Contatori.BN = 1234;
  mono.Stato.Stampante = "pronta";
  mono.Stato.Avvisi = {"toner in esaurimento", "sportello aperto"};
  mono.Consumabili = {consumabile("toner", "nero", "Black Toner", 45, "ok"),
                      consumabile("toner", "ciano", "Cyan Toner", std::nullopt, "sconosciuto"),
                      consumabile("tamburo", "nero", "Drum Unit", 60, "ok")};

  Stampante colori;
  colori.IP = "10.0.0.10";
  colori.Marca = "Epson";
  colori.Modello = "ÉCOSYS Città";
  colori.Stato.Avvisi = {"carta esaurita"};
  colori.Consumabili = {consumabile("toner", "", "Toner Kit", 80, "ok"),
                        consumabile("inchiostro", "giallo", "Y", std::nullopt, "esaurito"),
                        consumabile("unità toner", "magenta", "M", 5, "ok"),
                        consumabile("cartuccia", "nero", "K", 100, "ok"),
                        consumabile("vaschetta di recupero", "", "Waste", 10, "ok"),
                        // Type 21: a toner cartridge, whatever the reading's word says.
                        consumabile("cinghia di trasferimento", "ciano", "C", 30, "ok"),
                        consumabile("nastro di trasferimento", "", "Collection", 50, "ok")};

  Stampante vuota;
  vuota.IP = "10.0.0.100";
  vuota.Contatori.Totale = 1000000;
  vuota.Contatori.BN = 600000;
  vuota.Contatori.Colore = 400000;

  std::ostringstream uscita;
  stampaTabella({mono, colori, vuota}, uscita);
  // Columns: cell plus two blanks; the last column is not filled, so an empty summary leaves
  // only the STATO column's blanks.
  EXPECT_EQ(uscita.str(),
            "IP          MARCA  MODELLO        MATRICOLA  TOTALE     B/N      COLORE   STATO                                            CONSUMABILI\n"
            "10.0.0.2    HP     LaserJet M404  PHB123     1.234      1.234    -        pronta (toner in esaurimento, sportello aperto)  nero 45%, ciano sconosciuto\n"
            "10.0.0.10   Epson  ÉCOSYS Città              -          -        -         (carta esaurita)                                Toner Kit 80%, giallo esaurito, magenta 5%, nero 100%, ciano 30%\n"
            "10.0.0.100                                   1.000.000  600.000  400.000                                                   \n");
}

TEST(Tabella, SoloIntestazioneESpaziMinimi) {
  std::ostringstream uscita;
  stampaTabella({}, uscita);
  EXPECT_EQ(uscita.str(),
            "IP  MARCA  MODELLO  MATRICOLA  TOTALE  B/N  COLORE  STATO  CONSUMABILI\n");

  // A column of empty cells is still as wide as the minimum.
  std::ostringstream stretto;
  Allineatore a(stretto, 2, 0, '.');
  a.scrivi("\tx\n\ty\tz\n");
  a.svuota();
  EXPECT_EQ(stretto.str(), "..x\n..y.z\n");
}

TEST(Tabella, TestoDellaStampanteNonRompeLeRighe) {
  Stampante s;
  s.IP = "10.0.0.1";
  s.Modello = "Modello\tcon\ntab";
  std::ostringstream uscita;
  stampaTabella({s}, uscita);
  EXPECT_EQ(uscita.str(),
            "IP        MARCA  MODELLO          MATRICOLA  TOTALE  B/N  COLORE  STATO  CONSUMABILI\n"
            "10.0.0.1         Modello con tab             -       -    -              \n");
}

TEST(Tabella, CaratteriContatiNonByte) {
  EXPECT_EQ(caratteri("unità"), 5u);
  EXPECT_EQ(caratteri("€uro"), 4u);
  EXPECT_EQ(caratteri("a\xff" "b"), 3u);  // a broken byte still takes one place
  EXPECT_EQ(caratteri("\xc3"), 1u);
}

}  // namespace
}  // namespace lettore
