/*
 * Carries out the client side of SNMPv3's User-based Security Model, from user-supplied texts to
 * signed and encrypted datagrams and back. Texts become checked credentials first; their phrases
 * are then turned into keys bound to one engine id, so that id must be known before keys can be
 * derived. The same credentials and keys build each request and open its answer, where the digest
 * is checked before anything is decrypted. Reports from the agent are classified and then worded
 * as errors for the user. The only mutable state shared between calls is a process-wide key cache
 * behind a mutex; the rest works on its arguments.
 */
#include "lettore/snmp/usm.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <tuple>

#include "lettore/base/testo.h"

namespace lettore::usm {
namespace {

using cifratura::Cifrario;
using cifratura::Hash;

// Nessuna is missing from both name tables on purpose of the lookups: no text parses to it, and
// nome() falls through to "nessuna" when it finds no row.
constexpr std::pair<std::string_view, Autenticazione> kNomiAutenticazione[] = {
    {"MD5", Autenticazione::MD5},        {"SHA", Autenticazione::SHA},
    {"SHA-256", Autenticazione::SHA256}, {"SHA-384", Autenticazione::SHA384},
    {"SHA-512", Autenticazione::SHA512},
};
constexpr std::pair<std::string_view, Cifratura> kNomiCifratura[] = {
    {"DES", Cifratura::DES},
    {"AES", Cifratura::AES},
    {"AES-192", Cifratura::AES192},
    {"AES-256", Cifratura::AES256},
};

// Nessuna also falls into the default and yields AES-128, so callers must rule out "no encryption"
// before asking for a cipher.
Cifrario cifrarioDi(Cifratura c) {
  switch (c) {
    case Cifratura::DES:
      return Cifrario::DesCbc;
    case Cifratura::AES192:
      return Cifrario::Aes192Cfb;
    case Cifratura::AES256:
      return Cifrario::Aes256Cfb;
    default:
      return Cifrario::Aes128Cfb;
  }
}

// Key bytes a cipher takes from the localised privacy key: DES 8 of key and 8 of pre-IV.
std::size_t byteChiave(Cifratura c) {
  return c == Cifratura::DES ? 16 : cifratura::lunghezzaChiave(cifrarioDi(c));
}

// --- The cache of keys: one expansion per phrase and hash, one localisation per engine ---

struct Cache {
  // Held during the computation as well as the lookup, so two threads asking for the same key
  // don't both expand the phrase.
  std::mutex mutex;
  // Keyed by hash as well as phrase, because one phrase gives a different key under each hash.
  // Authentication and privacy phrases share the map, so equal phrases are expanded once.
  std::map<std::pair<Hash, std::string>, Ottetti> ku;             // guarded by mutex
  // The engine id joins the key here, since a localised key is valid for one engine only.
  std::map<std::tuple<Hash, std::string, Ottetti>, Ottetti> kul;  // guarded by mutex
  // Counts computations that succeeded, not lookups: a cache hit leaves both counters alone.
  ContoChiavi conto;                                              // guarded by mutex
};

// A function-local static is built on first use, and C++ guarantees that concurrent first calls
// construct it once.
Cache& cache() {
  static Cache c;
  return c;
}

// Kul of `frase` for `motore`, from the cache or computed; the caller holds the cache's mutex.
Risultato<Ottetti> kulInCache(Cache& c, Hash h, const std::string& frase,
                              std::span<const std::uint8_t> motore) {
  auto chiaveLoc = std::make_tuple(h, frase, Ottetti(motore.begin(), motore.end()));
  // The result is a copy, so chiaviLocali can move it or lengthen it without changing the cached
  // key.
  if (auto it = c.kul.find(chiaveLoc); it != c.kul.end()) return it->second;
  auto chiaveKu = std::make_pair(h, frase);
  auto it = c.ku.find(chiaveKu);
  // A miss for a new engine can still find the expanded phrase here and skip the costly megabyte
  // hash. Failures return before the emplace, so they are not cached and the next call tries
  // again.
  if (it == c.ku.end()) {
    auto ku = chiaveDaFrase(h, frase);
    if (!ku) return ku;
    ++c.conto.espansioni;
    it = c.ku.emplace(chiaveKu, std::move(*ku)).first;
  }
  auto kul = localizza(h, it->second, motore);
  if (!kul) return kul;
  ++c.conto.localizzazioni;
  c.kul.emplace(std::move(chiaveLoc), *kul);
  return kul;
}

// Appends the value in network order, high byte first: 0x01020304 becomes 01 02 03 04.
void scriviIntero32(Ottetti& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken doesn't
// tell how much of a digest matched. Only a length mismatch returns early.
bool ugualiCostante(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return d == 0;
}

// The HMAC of the whole message with the authentication parameters zeroed, truncated.
Risultato<Ottetti> digest(Autenticazione a, std::span<const std::uint8_t> chiave,
                          std::span<const std::uint8_t> messaggio, std::size_t posizione) {
  const std::size_t n = lunghezzaDigest(a);
  // Keeps the zeroing below, and the copy in firma, inside the message.
  if (posizione + n > messaggio.size())
    return fallimento(Errore("parametri di autenticazione fuori dal messaggio"));
  Ottetti copia(messaggio.begin(), messaggio.end());
  // The sender computed its HMAC with this field at zero. On receipt the field holds the digest
  // itself, so it must be blanked in a copy or the two results would never agree.
  std::fill(copia.begin() + static_cast<std::ptrdiff_t>(posizione),
            copia.begin() + static_cast<std::ptrdiff_t>(posizione + n), 0);
  auto h = cifratura::hmac(hashDi(a), chiave, copia);
  if (!h) return h;
  // USM sends only the front of the HMAC: for SHA-256, 24 of its 32 bytes.
  h->resize(n);
  return h;
}

// The IV of one message (RFC 3414 8.1.1.1 for DES, RFC 3826 3.1.2.1 for AES).
Ottetti iv(Cifratura c, const ChiaviLocali& chiavi, std::int64_t avvii, std::int64_t tempo,
           std::span<const std::uint8_t> sale) {
  Ottetti v;
  // Reads exactly 8 bytes of salt and bytes 8 to 15 of the privacy key. Both callers ensure the
  // salt's length: preparaRichiesta builds it from two 32-bit words and apriRisposta rejects other
  // sizes.
  if (c == Cifratura::DES) {
    for (std::size_t i = 0; i < 8; ++i)
      v.push_back(static_cast<std::uint8_t>(chiavi.cifratura[8 + i] ^ sale[i]));
    return v;
  }
  // Boots, time and salt make 4 + 4 + 8 = 16 bytes, one AES block.
  scriviIntero32(v, static_cast<std::uint32_t>(avvii));
  scriviIntero32(v, static_cast<std::uint32_t>(tempo));
  v.insert(v.end(), sale.begin(), sale.end());
  return v;
}

// The view points into `chiavi`, which must outlive it. Only the front of the privacy key is the
// cipher's; with DES the rest is the pre-IV that iv() uses.
std::span<const std::uint8_t> chiaveCifrario(Cifratura c, const ChiaviLocali& chiavi) {
  return std::span(chiavi.cifratura).first(cifratura::lunghezzaChiave(cifrarioDi(c)));
}

}  // namespace

Risultato<Autenticazione> autenticazioneDa(std::string_view n) {
  for (const auto& [testo, valore] : kNomiAutenticazione)
    if (ugualiSenzaCaso(n, testo)) return valore;
  // SHA-224 is a standard SNMPv3 protocol, so it is reported as unsupported rather than unknown.
  if (ugualiSenzaCaso(n, "SHA-224"))
    return fallimento(
        Errore("protocollo di autenticazione SHA-224 non supportato: usare MD5, "
               "SHA, SHA-256, SHA-384 o SHA-512"));
  return fallimento(Errore(fmt::format(
      "protocollo di autenticazione \"{}\" sconosciuto: usare MD5, SHA, SHA-256, SHA-384 o "
      "SHA-512",
      n)));
}

Risultato<Cifratura> cifraturaDa(std::string_view n) {
  for (const auto& [testo, valore] : kNomiCifratura)
    if (ugualiSenzaCaso(n, testo)) return valore;
  return fallimento(Errore(fmt::format(
      "protocollo di cifratura \"{}\" sconosciuto: usare DES, AES, AES-192 o AES-256", n)));
}

std::string_view nome(Autenticazione a) {
  for (const auto& [testo, valore] : kNomiAutenticazione)
    if (valore == a) return testo;
  return "nessuna";
}

std::string_view nome(Cifratura c) {
  for (const auto& [testo, valore] : kNomiCifratura)
    if (valore == c) return testo;
  return "nessuna";
}

std::string_view nome(Livello l) {
  switch (l) {
    case Livello::authNoPriv:
      return "authNoPriv";
    case Livello::authPriv:
      return "authPriv";
    default:
      return "noAuthNoPriv";
  }
}

// Encryption without authentication counts as noAuthNoPriv, because SNMPv3 has no such level;
// verifica rejects the combination.
Livello Credenziali::livello() const {
  if (autenticazione == Autenticazione::Nessuna) return Livello::noAuthNoPriv;
  return cifratura == Cifratura::Nessuna ? Livello::authNoPriv : Livello::authPriv;
}

// Returns the first broken rule with the field it belongs to. Phrases are measured only when their
// protocol is selected.
std::optional<ErroreCredenziali> verifica(const Credenziali& c) {
  if (c.utente.empty()) return ErroreCredenziali{Campo::utente, "manca il nome utente SNMPv3"};
  // USM limits the user name field to 32 octets.
  if (c.utente.size() > 32)
    return ErroreCredenziali{Campo::utente, "il nome utente SNMPv3 supera i 32 caratteri"};
  if (c.autenticazione != Autenticazione::Nessuna && c.fraseAutenticazione.size() < kFraseMinima)
    return ErroreCredenziali{
        Campo::fraseAutenticazione,
        fmt::format("la frase di autenticazione deve avere almeno {} caratteri", kFraseMinima)};
  if (c.cifratura != Cifratura::Nessuna && c.autenticazione == Autenticazione::Nessuna)
    return ErroreCredenziali{Campo::cifratura,
                             "la cifratura richiede anche un protocollo di autenticazione"};
  if (c.cifratura != Cifratura::Nessuna && c.fraseCifratura.size() < kFraseMinima)
    return ErroreCredenziali{
        Campo::fraseCifratura,
        fmt::format("la frase di cifratura deve avere almeno {} caratteri", kFraseMinima)};
  return std::nullopt;
}

// Parses the protocol names, then leaves the rules on lengths and combinations to verifica. Each
// error carries the field to correct.
std::expected<Credenziali, ErroreCredenziali> credenzialiDa(const Testi& t) {
  Credenziali c;
  c.utente = t.utente;
  c.contesto = t.contesto;
  c.fraseAutenticazione = t.fraseAutenticazione;
  c.fraseCifratura = t.fraseCifratura;
  if (!t.autenticazione.empty()) {
    auto a = autenticazioneDa(t.autenticazione);
    if (!a) return std::unexpected(ErroreCredenziali{Campo::autenticazione, a.error().messaggio()});
    c.autenticazione = *a;
  } else if (!t.fraseAutenticazione.empty()) {
    // A phrase without a protocol is refused rather than ignored; otherwise the session would
    // quietly run at a lower level than the user meant.
    return std::unexpected(ErroreCredenziali{
        Campo::autenticazione, "frase di autenticazione senza protocollo di autenticazione"});
  }
  if (!t.cifratura.empty()) {
    auto x = cifraturaDa(t.cifratura);
    if (!x) return std::unexpected(ErroreCredenziali{Campo::cifratura, x.error().messaggio()});
    c.cifratura = *x;
  } else if (!t.fraseCifratura.empty()) {
    return std::unexpected(
        ErroreCredenziali{Campo::cifratura, "frase di cifratura senza protocollo di cifratura"});
  }
  if (auto e = verifica(c)) return std::unexpected(*e);
  return c;
}

// SHA means SHA-1 and comes from the default, which also catches Nessuna; callers here test for
// Nessuna before they use the hash.
Hash hashDi(Autenticazione a) {
  switch (a) {
    case Autenticazione::MD5:
      return Hash::MD5;
    case Autenticazione::SHA256:
      return Hash::SHA256;
    case Autenticazione::SHA384:
      return Hash::SHA384;
    case Autenticazione::SHA512:
      return Hash::SHA512;
    default:
      return Hash::SHA1;
  }
}

// Bytes of digest carried in the message, shorter than the full hash: 12 for MD5 and SHA, and 24,
// 32 and 48 for the SHA-2 family. Both sides must use the same length, as it fixes the size of the
// field that is zeroed and compared.
std::size_t lunghezzaDigest(Autenticazione a) {
  switch (a) {
    case Autenticazione::Nessuna:
      return 0;
    case Autenticazione::MD5:
    case Autenticazione::SHA:
      return 12;
    case Autenticazione::SHA256:
      return 24;
    case Autenticazione::SHA384:
      return 32;
    case Autenticazione::SHA512:
      return 48;
  }
  return 0;
}

// Repeats the phrase over 1048576 bytes and hashes the result, the password-to-key step of RFC
// 3414. With "abc", byte 4 is frase[4 % 3], which is 'b'. An empty phrase must be refused first,
// or the modulo would divide by zero.
Risultato<Ottetti> chiaveDaFrase(Hash h, std::string_view frase) {
  if (frase.empty()) return fallimento(Errore("frase SNMPv3 vuota"));
  constexpr std::size_t kEspansione = 1048576;
  Ottetti espansa(kEspansione);
  for (std::size_t i = 0; i < kEspansione; ++i)
    espansa[i] = static_cast<std::uint8_t>(frase[i % frase.size()]);
  return cifratura::hash(h, espansa);
}

// Hashes ku, engine id and ku again, so the same phrase gives every engine its own key.
Risultato<Ottetti> localizza(Hash h, std::span<const std::uint8_t> ku,
                             std::span<const std::uint8_t> motore) {
  Ottetti dati(ku.begin(), ku.end());
  dati.insert(dati.end(), motore.begin(), motore.end());
  dati.insert(dati.end(), ku.begin(), ku.end());
  return cifratura::hash(h, dati);
}

// Without authentication both keys stay empty and no phrase is read. The privacy key is derived
// with the authentication protocol's hash, so changing that protocol changes both keys.
Risultato<ChiaviLocali> chiaviLocali(const Credenziali& c, std::span<const std::uint8_t> motore) {
  ChiaviLocali k;
  if (c.autenticazione == Autenticazione::Nessuna) return k;
  const Hash h = hashDi(c.autenticazione);
  Cache& cc = cache();
  // kulInCache relies on this lock; one hold covers both phrases.
  std::lock_guard blocco(cc.mutex);
  auto aut = kulInCache(cc, h, c.fraseAutenticazione, motore);
  if (!aut) return fallimento(aut.error());
  k.autenticazione = std::move(*aut);
  if (c.cifratura == Cifratura::Nessuna) return k;
  auto priv = kulInCache(cc, h, c.fraseCifratura, motore);
  if (!priv) return fallimento(priv.error());
  // AES-192 and AES-256 need more than a short hash gives: the key grows by the hash of what it
  // is so far until it is long enough, as net-snmp's agents expect.
  const std::size_t serve = byteChiave(c.cifratura);
  // SHA-1 with AES-256 starts at 20 bytes, grows to 40 in one turn and is cut to 32 below. SHA-512
  // already has 64, so the loop is skipped and the resize only trims.
  while (priv->size() < serve) {
    auto altro = cifratura::hash(h, *priv);
    if (!altro) return fallimento(altro.error());
    priv->insert(priv->end(), altro->begin(), altro->end());
  }
  priv->resize(serve);
  k.cifratura = std::move(*priv);
  return k;
}

ContoChiavi contoChiavi() {
  Cache& c = cache();
  std::lock_guard blocco(c.mutex);
  return c.conto;
}

// With null `chiavi` the message goes out plain whatever the credentials ask for. When encrypting,
// the caller must pass a fresh `sale` for each message, because a repeated salt under the same key
// can repeat the IV.
Risultato<Ottetti> preparaRichiesta(const Credenziali& c, const ChiaviLocali* chiavi,
                                    const Motore& motore, std::int64_t idMessaggio,
                                    std::uint64_t sale, const ber::Messaggio& pdu,
                                    bool segnalabile) {
  ber::MessaggioV3 m;
  m.idMessaggio = idMessaggio;
  m.flag = segnalabile ? ber::FlagSegnalabile : 0;
  m.motore = motore.id;
  m.avvii = motore.avvii;
  m.tempo = motore.tempo;
  m.utente = c.utente;
  // The engine's own id also serves as the context engine id.
  Ottetti scoped = ber::codificaContestualizzata(motore.id, c.contesto, pdu);
  const bool autentica = chiavi != nullptr && c.autenticazione != Autenticazione::Nessuna;
  const bool cifra = autentica && c.cifratura != Cifratura::Nessuna;
  if (autentica) {
    m.flag |= ber::FlagAutenticazione;
    // Reserves the digest at its final length, so signing later can overwrite it without shifting
    // any byte.
    m.autenticazione.assign(lunghezzaDigest(c.autenticazione), 0);
  }
  if (cifra) {
    m.flag |= ber::FlagCifratura;
    Ottetti s;
    // The DES salt is the boots plus the low 32 bits of `sale`. Padding then rounds up to whole
    // blocks: 50 bytes become (50 + 7) / 8 * 8 = 56.
    if (c.cifratura == Cifratura::DES) {
      scriviIntero32(s, static_cast<std::uint32_t>(motore.avvii));
      scriviIntero32(s, static_cast<std::uint32_t>(sale));
      // DES-CBC takes whole blocks; the padding is ignored by the receiver, whose BER stops at
      // the scoped PDU's own length.
      scoped.resize((scoped.size() + 7) / 8 * 8, 0);
    } else {
      // AES puts all 64 bits of `sale` in the salt, since boots and time enter its IV separately.
      scriviIntero32(s, static_cast<std::uint32_t>(sale >> 32));
      scriviIntero32(s, static_cast<std::uint32_t>(sale));
    }
    // The IV must use the same boots and time as the header, because the receiver rebuilds it from
    // there.
    auto cifrato =
        cifratura::cifra(cifrarioDi(c.cifratura), chiaveCifrario(c.cifratura, *chiavi),
                         iv(c.cifratura, *chiavi, motore.avvii, motore.tempo, s), scoped);
    if (!cifrato) return fallimento(cifrato.error());
    m.privacy = std::move(s);
    m.cifrato = true;
    m.dati = std::move(*cifrato);
  } else {
    m.dati = std::move(scoped);
  }
  Ottetti datagramma = ber::codificaV3(m);
  // Signing comes last because the digest covers the whole encoded message, encrypted data
  // included. The field's position is read only after encoding.
  if (autentica) {
    if (auto f = firma(c.autenticazione, *chiavi, datagramma, m.posizioneAutenticazione); !f)
      return fallimento(f.error());
  }
  return datagramma;
}

// Writes the digest in place, leaving the size unchanged. What the field held before doesn't
// matter, as digest() zeroes it in its own copy; on failure the datagram is untouched.
Esito firma(Autenticazione a, const ChiaviLocali& chiavi, Ottetti& datagramma,
            std::size_t posizione) {
  auto d = digest(a, chiavi.autenticazione, datagramma, posizione);
  if (!d) return fallimento(d.error());
  std::copy(d->begin(), d->end(), datagramma.begin() + static_cast<std::ptrdiff_t>(posizione));
  return {};
}

// Works inwards: envelope, digest, decryption, then the scoped PDU. Any failure ends the call with
// an error, so a partly checked answer is not returned.
Risultato<Ricevuta> apriRisposta(const Credenziali& c, const ChiaviLocali* chiavi,
                                 std::span<const std::uint8_t> datagramma) {
  auto busta = ber::decodificaV3(datagramma);
  if (!busta) return fallimento(busta.error());
  Ricevuta r;
  r.busta = std::move(*busta);
  const ber::MessaggioV3& b = r.busta;
  const bool autenticata = (b.flag & ber::FlagAutenticazione) != 0;
  const bool cifrata = (b.flag & ber::FlagCifratura) != 0;
  // No SNMPv3 level has privacy without authentication. This check also means the decryption below
  // can rely on `chiavi` being non-null.
  if (cifrata && !autenticata)
    return fallimento(Errore("risposta SNMPv3 cifrata ma non autenticata"));
  if (autenticata) {
    if (chiavi == nullptr || c.autenticazione == Autenticazione::Nessuna)
      return fallimento(Errore("risposta SNMPv3 autenticata inattesa"));
    if (b.autenticazione.size() != lunghezzaDigest(c.autenticazione) || b.utente != c.utente)
      return fallimento(Errore("risposta SNMPv3 con parametri di autenticazione errati"));
    // Computed over the bytes as received rather than a new encoding, which could differ in form
    // and give another digest.
    auto atteso =
        digest(c.autenticazione, chiavi->autenticazione, datagramma, b.posizioneAutenticazione);
    if (!atteso) return fallimento(atteso.error());
    if (!ugualiCostante(*atteso, b.autenticazione))
      return fallimento(Errore("risposta SNMPv3 con digest errato"));
  }
  // Declared outside the branch because `scoped` may point into it until the PDU is decoded.
  Ottetti chiaro;
  std::span<const std::uint8_t> scoped = b.dati;
  if (cifrata) {
    // iv() needs exactly 8 bytes of salt, and credentials without a cipher have no privacy key to
    // decrypt with.
    if (!b.cifrato || c.cifratura == Cifratura::Nessuna || b.privacy.size() != 8)
      return fallimento(Errore("risposta SNMPv3 con parametri di cifratura errati"));
    // Only DES-CBC needs whole blocks; the AES modes here are CFB, which takes any length.
    if (c.cifratura == Cifratura::DES && b.dati.size() % 8 != 0)
      return fallimento(Errore("risposta SNMPv3 cifrata di lunghezza non valida"));
    // Boots and time come from the answer itself, since the agent built its IV from those values.
    auto d = cifratura::decifra(cifrarioDi(c.cifratura), chiaveCifrario(c.cifratura, *chiavi),
                                iv(c.cifratura, *chiavi, b.avvii, b.tempo, b.privacy), b.dati);
    if (!d) return fallimento(d.error());
    chiaro = std::move(*d);
    scoped = chiaro;
  } else if (b.cifrato) {
    // Flag and payload must agree, or encrypted bytes would be parsed as a scoped PDU.
    return fallimento(Errore("risposta SNMPv3 con dati cifrati senza il flag di cifratura"));
  }
  auto pdu = ber::decodificaContestualizzata(scoped);
  if (!pdu) return fallimento(pdu.error());
  // An unauthenticated answer is taken only as a report: an agent may send reports at a lower
  // level than the request (RFC 3412 7.1.3), never the data itself.
  if (!autenticata && c.livello() != Livello::noAuthNoPriv && pdu->pdu.pdu != ber::PduReport)
    return fallimento(Errore("risposta SNMPv3 non autenticata"));
  r.pdu = std::move(pdu->pdu);
  r.contesto = std::move(pdu->contesto);
  return r;
}

// Judges by the first binding alone. The usmStats prefix has 9 numbers, so o[9] is the counter:
// 1.3.6.1.6.3.15.1.1.4.0 gives 4, an unknown engine.
Report tipoReport(const ber::Messaggio& pdu) {
  if (pdu.binding.empty()) return Report::Altro;
  const ber::Oid& o = pdu.binding.front().oid;
  static const ber::Oid usmStats = {1, 3, 6, 1, 6, 3, 15, 1, 1};
  static const ber::Oid snmpUnknownContexts = {1, 3, 6, 1, 6, 3, 12, 1, 5};
  static const ber::Oid snmpUnavailableContexts = {1, 3, 6, 1, 6, 3, 12, 1, 4};
  if (ber::sotto(o, snmpUnknownContexts) || ber::sotto(o, snmpUnavailableContexts))
    return Report::ContestoSconosciuto;
  // The length check keeps o[usmStats.size()] in range when the OID is the bare prefix.
  if (!ber::sotto(o, usmStats) || o.size() < usmStats.size() + 1) return Report::Altro;
  switch (o[usmStats.size()]) {
    case 1:
      return Report::LivelloNonSupportato;
    case 2:
      return Report::FuoriFinestra;
    case 3:
      return Report::UtenteSconosciuto;
    case 4:
      return Report::MotoreSconosciuto;
    case 5:
      return Report::DigestErrato;
    case 6:
      return Report::DecifraturaFallita;
    default:
      return Report::Altro;
  }
}

// Words the report for the user. The texts may quote the user name, level, protocols or context,
// but not the phrases.
Errore erroreReport(Report r, const Credenziali& c, const ber::Messaggio& pdu) {
  switch (r) {
    case Report::UtenteSconosciuto:
      return Errore(
          fmt::format("SNMPv3: la stampante non conosce l'utente \"{}\": verificare il "
                      "nome utente",
                      c.utente));
    case Report::DigestErrato:
      return Errore(fmt::format(
          "SNMPv3: autenticazione dell'utente \"{}\" rifiutata (digest errato): verificare la "
          "frase e il protocollo di autenticazione ({})",
          c.utente, nome(c.autenticazione)));
    case Report::LivelloNonSupportato:
      return Errore(fmt::format(
          "SNMPv3: livello di sicurezza {} non supportato per l'utente \"{}\": verificare "
          "autenticazione e cifratura configurate sulla stampante",
          nome(c.livello()), c.utente));
    case Report::DecifraturaFallita:
      return Errore(fmt::format(
          "SNMPv3: la stampante non riesce a decifrare la richiesta: verificare la frase e il "
          "protocollo di cifratura ({})",
          nome(c.cifratura)));
    // This wording assumes the caller has already resynchronised and tried again, so it suits only
    // a repeated report.
    case Report::FuoriFinestra:
      return Errore(
          "SNMPv3: richiesta fuori dalla finestra temporale della stampante anche dopo la "
          "risincronizzazione: verificare la frase di autenticazione");
    case Report::MotoreSconosciuto:
      return Errore(
          "SNMPv3: la stampante non riconosce il proprio identificativo di motore dopo la "
          "scoperta: verificare la configurazione SNMPv3 della stampante");
    case Report::ContestoSconosciuto:
      return Errore(
          fmt::format("SNMPv3: contesto \"{}\" sconosciuto alla stampante: verificare "
                      "il contesto",
                      c.contesto));
    case Report::Altro:
      break;
  }
  // front() on an empty list is undefined, so a report without bindings shows "?" instead of an
  // OID.
  std::string oid = pdu.binding.empty() ? std::string("?") : ber::testoOid(pdu.binding.front().oid);
  return Errore(fmt::format("SNMPv3: la stampante ha rifiutato la richiesta (report {})", oid));
}

}  // namespace lettore::usm
