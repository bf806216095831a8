// SNMPv3's User-based Security Model (read side): credentials and their protocol names, the
// pass-phrase keys and their localisation to an engine (kept for the whole run), the
// authentication and privacy of one message, and the reports turned into Italian errors.
//
// Only the digests and ciphers come from the platform's library (cifratura.h); the rest is
// protocol logic and portable.
#ifndef LETTORE_USM_H_
#define LETTORE_USM_H_

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lettore/piattaforma/cifratura.h"
#include "lettore/base/errore.h"
#include "lettore/snmp/ber.h"

namespace lettore::usm {

using Ottetti = std::vector<std::uint8_t>;

enum class Autenticazione { Nessuna, MD5, SHA, SHA256, SHA384, SHA512 };
enum class Cifratura { Nessuna, DES, AES, AES192, AES256 };
enum class Livello { noAuthNoPriv, authNoPriv, authPriv };

// The names users write ("MD5", "SHA", "SHA-256", ...; "DES", "AES", "AES-192", "AES-256"),
// without regard to case.
Risultato<Autenticazione> autenticazioneDa(std::string_view nome);
Risultato<Cifratura> cifraturaDa(std::string_view nome);
std::string_view nome(Autenticazione a);
std::string_view nome(Cifratura c);
std::string_view nome(Livello l);

// RFC 3414's shortest pass phrase.
inline constexpr std::size_t kFraseMinima = 8;

struct Credenziali {
  std::string utente;
  Autenticazione autenticazione = Autenticazione::Nessuna;
  std::string fraseAutenticazione;
  Cifratura cifratura = Cifratura::Nessuna;
  std::string fraseCifratura;
  std::string contesto;

  Livello livello() const;
};

// What a caller must check of credentials built from text, and which of its fields is wrong.
enum class Campo { utente, autenticazione, fraseAutenticazione, cifratura, fraseCifratura };
struct ErroreCredenziali {
  Campo campo;
  std::string motivo;  // Italian, never quoting a pass phrase
};
std::optional<ErroreCredenziali> verifica(const Credenziali& c);

// Credentials from the texts of a settings file or command line: protocol names as above, empty
// for none. A phrase without its protocol, an unknown protocol and what `verifica` refuses are
// errors naming the field.
struct Testi {
  std::string utente;
  std::string autenticazione;
  std::string fraseAutenticazione;
  std::string cifratura;
  std::string fraseCifratura;
  std::string contesto;
};
std::expected<Credenziali, ErroreCredenziali> credenzialiDa(const Testi& t);

// --- Keys ---

cifratura::Hash hashDi(Autenticazione a);
// Bytes of the HMAC kept in msgAuthenticationParameters (12, 12, 24, 32, 48).
std::size_t lunghezzaDigest(Autenticazione a);

// RFC 3414 A.2: the pass phrase expanded to 1 MB and hashed (Ku); `localizza` gives
// hash(Ku || engineID || Ku) (Kul). Not cached: `chiaviLocali` is the cached way in.
Risultato<Ottetti> chiaveDaFrase(cifratura::Hash h, std::string_view frase);
Risultato<Ottetti> localizza(cifratura::Hash h, std::span<const std::uint8_t> ku,
                             std::span<const std::uint8_t> motore);

struct ChiaviLocali {
  Ottetti autenticazione;  // Kul of the authentication phrase
  Ottetti cifratura;       // key bytes of the cipher (DES: 8 of key then 8 of pre-IV)
};

// The localised keys of `c` for engine `motore`. Each pass phrase is expanded once per protocol
// and each localisation done once per engine in the life of the process; safe from any thread.
Risultato<ChiaviLocali> chiaviLocali(const Credenziali& c, std::span<const std::uint8_t> motore);

// How many expansions and localisations `chiaviLocali` has computed so far (not cache hits).
struct ContoChiavi {
  std::int64_t espansioni = 0;
  std::int64_t localizzazioni = 0;
};
ContoChiavi contoChiavi();

// --- Messages ---

// The state of the authoritative engine as the last authentic message told it.
struct Motore {
  Ottetti id;
  std::int64_t avvii = 0;
  std::int64_t tempo = 0;
};

// A request ready to send: the whole datagram, authenticated and encrypted as `c` asks. `sale` is
// the per-message salt (its low 32 bits for DES, all 64 for AES). Without `chiavi` (discovery)
// the message goes out noAuthNoPriv with the user name `c.utente` (may be empty).
Risultato<Ottetti> preparaRichiesta(const Credenziali& c, const ChiaviLocali* chiavi,
                                    const Motore& motore, std::int64_t idMessaggio,
                                    std::uint64_t sale, const ber::Messaggio& pdu,
                                    bool segnalabile = true);

// Puts the digest of `datagramma` (encoded with zeros at `posizione`) in place.
Esito firma(Autenticazione a, const ChiaviLocali& chiavi, Ottetti& datagramma,
            std::size_t posizione);

// An answer opened: its envelope, and the PDU when it could be read.
struct Ricevuta {
  ber::MessaggioV3 busta;
  ber::Messaggio pdu;
  std::string contesto;
};

// Decodes and, when its flags say so, checks the digest and decrypts an answer; `chiavi` may be
// null while the engine is unknown (only unauthenticated answers can then be opened). Any failure
// (wrong digest, bad padding, garbled envelope) is an error: the caller drops the datagram.
Risultato<Ricevuta> apriRisposta(const Credenziali& c, const ChiaviLocali* chiavi,
                                 std::span<const std::uint8_t> datagramma);

// The kinds of report an agent sends back, from the usmStats and snmp counters it names.
enum class Report {
  MotoreSconosciuto,
  FuoriFinestra,
  UtenteSconosciuto,
  DigestErrato,
  LivelloNonSupportato,
  DecifraturaFallita,
  ContestoSconosciuto,
  Altro,
};
Report tipoReport(const ber::Messaggio& pdu);

// The Italian error for a report that ends the v3 try at an address.
Errore erroreReport(Report r, const Credenziali& c, const ber::Messaggio& pdu);

}  // namespace lettore::usm

#endif  // LETTORE_USM_H_
