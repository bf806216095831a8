// IPP messages (RFC 8010): the binary form of requests and answers, encoded and decoded.
//
// The decoder never trusts the wire: every length is checked against what is left, collections
// nest at most `kMassimaProfondita` levels, an answer longer than `kMassimaRisposta` is refused
// whole, and no count read from the wire sizes an allocation (memory grows only with the bytes
// actually decoded). Out-of-band values (unknown, no-value, unsupported...) are left out, so an
// attribute that carries only such values is absent.
#ifndef LETTORE_IPP_MESSAGGIO_H_
#define LETTORE_IPP_MESSAGGIO_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lettore/base/errore.h"

namespace lettore::ipp {

inline constexpr std::size_t kMassimaRisposta = 1024 * 1024;
inline constexpr int kMassimaProfondita = 8;

// Delimiter tags (attribute groups).
namespace gruppo {
inline constexpr std::uint8_t Operazione = 0x01;
inline constexpr std::uint8_t Lavoro = 0x02;
inline constexpr std::uint8_t Fine = 0x03;
inline constexpr std::uint8_t Stampante = 0x04;
inline constexpr std::uint8_t NonSupportati = 0x05;
}  // namespace gruppo

// Value tags the program writes or reads.
namespace tag {
inline constexpr std::uint8_t Nonsupportato = 0x10;  // first out-of-band tag
inline constexpr std::uint8_t UltimoFuoriBanda = 0x1F;
inline constexpr std::uint8_t Intero = 0x21;
inline constexpr std::uint8_t Booleano = 0x22;
inline constexpr std::uint8_t Enum = 0x23;
inline constexpr std::uint8_t Ottetti = 0x30;
inline constexpr std::uint8_t DataOra = 0x31;
inline constexpr std::uint8_t Risoluzione = 0x32;
inline constexpr std::uint8_t Intervallo = 0x33;
inline constexpr std::uint8_t InizioCollezione = 0x34;
inline constexpr std::uint8_t TestoConLingua = 0x35;
inline constexpr std::uint8_t NomeConLingua = 0x36;
inline constexpr std::uint8_t FineCollezione = 0x37;
inline constexpr std::uint8_t Testo = 0x41;
inline constexpr std::uint8_t Nome = 0x42;
inline constexpr std::uint8_t ParolaChiave = 0x44;
inline constexpr std::uint8_t Uri = 0x45;
inline constexpr std::uint8_t SchemaUri = 0x46;
inline constexpr std::uint8_t Charset = 0x47;
inline constexpr std::uint8_t Lingua = 0x48;
inline constexpr std::uint8_t TipoMime = 0x49;
inline constexpr std::uint8_t NomeMembro = 0x4A;
inline constexpr std::uint8_t Estensione = 0x7F;
}  // namespace tag

// Operation and status codes the program uses.
inline constexpr std::uint16_t GetPrinterAttributes = 0x000B;
inline constexpr std::uint16_t SuccessoOk = 0x0000;
inline constexpr std::uint16_t ErroreClienteNonTrovato = 0x0406;
inline constexpr std::uint16_t ErroreServerVersioneNonSupportata = 0x0503;

struct Valore;

struct Membro {
  std::string nome;
  std::vector<Valore> valori;
  bool operator==(const Membro&) const;
};

struct Collezione {
  std::vector<Membro> membri;
  bool operator==(const Collezione&) const;
};

// One value. Integers, enums and booleans are `std::int64_t`; collections are `Collezione`; every
// other tag keeps its octets as they came (texts as UTF-8, dateTime/resolution/range raw), with
// the language apart for textWithLanguage and nameWithLanguage.
struct Valore {
  std::uint8_t tag = tag::Testo;
  std::variant<std::int64_t, std::string, Collezione> dato;
  std::string lingua;

  const std::int64_t* intero() const { return std::get_if<std::int64_t>(&dato); }
  const std::string* testo() const { return std::get_if<std::string>(&dato); }
  const Collezione* collezione() const { return std::get_if<Collezione>(&dato); }
  bool operator==(const Valore&) const;
};

struct Attributo {
  std::uint8_t gruppo = gruppo::Operazione;
  std::string nome;
  std::vector<Valore> valori;
  bool operator==(const Attributo&) const = default;
};

// A request (`codice` = operation) or an answer (`codice` = status).
struct Messaggio {
  std::uint8_t versioneMaggiore = 2;
  std::uint8_t versioneMinore = 0;
  std::uint16_t codice = 0;
  std::uint32_t idRichiesta = 1;
  std::vector<Attributo> attributi;

  // The first attribute named `nome` (any group), or nullptr.
  const Attributo* trova(std::string_view nome) const;
  bool operator==(const Messaggio&) const = default;
};

// The binary form. Values whose kind does not fit their tag encode as the tag's empty value;
// names and values longer than 65535 octets are cut (the format's limit).
std::vector<std::uint8_t> codifica(const Messaggio& m);

// Decodes one message up to its end-of-attributes tag (whatever follows is document data and is
// ignored). Errors carry the offset of the octet that broke the rules.
Risultato<Messaggio> decodifica(std::span<const std::uint8_t> dati);

}  // namespace lettore::ipp

#endif  // LETTORE_IPP_MESSAGGIO_H_
