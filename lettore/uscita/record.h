// The reading record: what one run over the networks produces, and what is written as JSON to the
// --json file, the saved readings, the send queue and the receiver. The JSON forms live in json.h.
#ifndef LETTORE_RECORD_H_
#define LETTORE_RECORD_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lettore/snmp/valori.h"

namespace lettore {

// An instant in UTC with nanosecond resolution.
using Tempo = std::chrono::sys_time<std::chrono::nanoseconds>;

struct Contatori {
  std::optional<std::int64_t> Totale;
  std::string Unita;
  std::optional<std::int64_t> BN;
  std::optional<std::int64_t> Colore;
  std::string Fonte;  // "printer-mib", "produttore", or "" exactly when Totale is absent
  std::string FonteBnColore;  // "ipp" or "profilo"; "" writes no key
  std::vector<std::int64_t> Marcatori;
};

struct Stato {
  std::string Dispositivo;
  std::string Stampante;
  std::vector<std::string> Avvisi;
};

struct Consumabile {
  std::string Descrizione;
  std::string Tipo;
  std::string Colore;
  std::optional<std::int64_t> Livello;
  std::optional<std::int64_t> Massimo;
  std::optional<std::int64_t> Percentuale;
  std::string Stato;
};

struct Allarme {
  std::int64_t Gravita = 0;
  std::int64_t Livello = 0;
  std::int64_t Gruppo = 0;
  std::int64_t Indice = 0;
  std::int64_t Posizione = 0;
  std::int64_t Codice = 0;
  std::string Testo;
  std::optional<Tempo> Dal;
};

struct Cassetto {
  std::string Nome;
  std::string Supporto;
  std::optional<std::int64_t> Livello;
  std::optional<std::int64_t> Massimo;
  std::int64_t Unita = 0;
  std::int64_t Stato = 0;
};

struct Stampante {
  std::string IP;
  std::string MAC;
  std::string Marca;
  std::string Modello;
  std::string Matricola;
  std::string Nome;
  std::string Posizione;
  std::string Descrizione;
  std::string OggettoSNMP;
  std::string Protocollo;  // "ipp" or "ipps" for a printer read over IPP; "" (no key) for SNMP
  std::string Certificato;  // "ipps" only: the SHA-256 fingerprint of the printer's public key
  std::string UuidIpp;      // printer-uuid as the printer gives it; never written, keys trust
  std::string AccesaDa;
  std::int64_t Colori = 0;
  lettore::Contatori Contatori;
  lettore::Stato Stato;
  std::vector<Consumabile> Consumabili;  // written [] when empty, never null
  std::vector<Allarme> Allarmi;
  std::vector<std::string> Display;
  std::vector<Cassetto> Cassetti;
  Mappa Grezzi;
  std::vector<std::string> Errori;
  Tempo LettaIl{};
  std::int64_t Durata = 0;  // milliseconds
};

struct Lettura {
  std::int64_t Formato = 1;
  std::string IDLettura;
  std::string Lettore;
  std::string ID;
  std::string Cliente;
  std::string PC;
  Tempo Inizio{};
  Tempo Fine{};
  std::optional<std::vector<std::string>> Reti;        // null when absent
  std::optional<std::vector<Stampante>> Stampanti;     // null when no printer was found
};

}  // namespace lettore

#endif  // LETTORE_RECORD_H_
