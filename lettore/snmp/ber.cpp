/*
 * Turns SNMP messages into BER octets and back, for v1 and v2c whole and for v3 in two layers.
 * Encoding works from the inside out: each element is built in its own buffer, because its length
 * has to be written before its content. Decoding works from the outside in: a cursor reads one
 * element, checks it against the octets left, and a new cursor then walks that element's content.
 * The first error ends a decoding and carries the offset of the trouble in the octets passed in.
 * The v3 functions carry the inner PDU as plain octets, so encryption and authentication happen
 * between the two layers, and they report where the authentication octets lie in the message. No
 * state is kept between calls.
 */
#include "lettore/snmp/ber.h"

#include <charconv>

#include <fmt/format.h>

namespace lettore::ber {
namespace {

constexpr std::uint8_t kSequenza = 0x30;

// --- Encoding ---

void aggiungiLunghezza(std::vector<std::uint8_t>& out, std::size_t n) {
  // Lengths up to 127 take one octet. Longer ones take a first octet with the top bit set and the
  // count of length octets, then the length itself, highest octet first: 200 becomes 81 C8, 300
  // becomes 82 01 2C.
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
    return;
  }
  int ottetti = 0;
  for (std::size_t t = n; t != 0; t >>= 8) ++ottetti;
  out.push_back(static_cast<std::uint8_t>(0x80 | ottetti));
  for (int i = ottetti - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

// The content must not be a view into `out`: appending the tag can reallocate the buffer and leave
// such a view dangling. The callers build the content in a separate vector for this reason.
void aggiungiTlv(std::vector<std::uint8_t>& out, std::uint8_t tag,
                 std::span<const std::uint8_t> contenuto) {
  out.push_back(tag);
  aggiungiLunghezza(out, contenuto.size());
  out.insert(out.end(), contenuto.begin(), contenuto.end());
}

std::vector<std::uint8_t> interoConSegno(std::int64_t v) {
  std::vector<std::uint8_t> b;
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  // Minimal two's complement: drop a leading octet while the next one carries the same sign.
  std::size_t inizio = 0;
  // The last octet always stays, so 0 is encoded as 00. The sign test keeps 128 as 00 80, since 80
  // alone would read back as -128, while -129 shrinks to FF 7F.
  while (inizio + 1 < b.size() && ((b[inizio] == 0x00 && (b[inizio + 1] & 0x80) == 0) ||
                                   (b[inizio] == 0xFF && (b[inizio + 1] & 0x80) != 0)))
    ++inizio;
  return {b.begin() + static_cast<std::ptrdiff_t>(inizio), b.end()};
}

std::vector<std::uint8_t> interoSenzaSegno(std::uint64_t v) {
  // The extra zero in front leaves room for a sign octet. A value with its top bit set needs it:
  // the largest 64-bit value takes nine octets, 00 and eight times FF, while 127 shrinks to a
  // single 7F.
  std::vector<std::uint8_t> b{0};
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  std::size_t inizio = 0;
  while (inizio + 1 < b.size() && b[inizio] == 0x00 && (b[inizio + 1] & 0x80) == 0) ++inizio;
  return {b.begin() + static_cast<std::ptrdiff_t>(inizio), b.end()};
}

// Base 128, highest group first, with the top bit set on every octet but the last. The groups come
// out lowest first, hence the reversal through `tmp`: 300 gives 2C, then 02, and is written 82 2C.
// Ten groups of seven bits hold any 64-bit value, and the do-while writes one octet for 0.
void aggiungiArco(std::vector<std::uint8_t>& out, std::uint64_t v) {
  std::uint8_t tmp[10];
  int n = 0;
  do {
    tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(tmp[i] | (i > 0 ? 0x80 : 0)));
}

// The first two arcs travel as one number, first * 40 + second. It can be split again only if the
// second stays below 40 under roots 0 and 1; under root 2 it is free.
bool codificabile(const Oid& oid) {
  return oid.size() >= 2 && oid.size() <= kMassimoArchi && oid[0] <= 2 &&
         (oid[0] == 2 || oid[1] < 40);
}

std::vector<std::uint8_t> contenutoOid(const Oid& oid) {
  std::vector<std::uint8_t> out;
  // A single zero octet, which reads back as 0.0, keeps the surrounding element well formed when
  // the OID cannot be encoded. The caller is not told.
  if (!codificabile(oid)) return {0x00};
  // For 1.3 this is 43, the single octet 2B. The sum is taken in 64 bits, because under root 2 a
  // large second arc plus 80 no longer fits in 32.
  aggiungiArco(out, std::uint64_t{oid[0]} * 40 + oid[1]);
  for (std::size_t i = 2; i < oid.size(); ++i) aggiungiArco(out, oid[i]);
  return out;
}

// The binding's type decides the encoding, and the variant is then asked for a matching
// alternative. When it holds something else, the result is a neutral content for that type, such
// as a zero, and not an error.
std::vector<std::uint8_t> contenutoValore(const Binding& b) {
  const ValoreClient& v = b.valore;
  switch (b.tipo) {
    case tipo_snmp::Intero:
      if (auto* i = std::get_if<std::int64_t>(&v)) return interoConSegno(*i);
      if (auto* u = std::get_if<std::uint64_t>(&v)) return interoConSegno(static_cast<std::int64_t>(*u));
      return {0};
    case tipo_snmp::Contatore32:
    case tipo_snmp::Misura32:
    case tipo_snmp::TimeTicks:
    case tipo_snmp::Contatore64:
    case tipo_snmp::SenzaSegno32:
      if (auto* u = std::get_if<std::uint64_t>(&v)) return interoSenzaSegno(*u);
      // A counter held as a signed number is accepted too. Its bits are taken as unsigned, so a
      // non-negative value is unchanged.
      if (auto* i = std::get_if<std::int64_t>(&v)) return interoSenzaSegno(static_cast<std::uint64_t>(*i));
      return {0};
    case tipo_snmp::OID:
      if (auto* t = std::get_if<std::string>(&v)) {
        auto oid = analizzaOid(*t);
        if (oid) return contenutoOid(*oid);
      }
      return {0x00};
    case tipo_snmp::IndirizzoIP: {
      std::vector<std::uint8_t> out;
      if (auto* t = std::get_if<std::string>(&v)) {
        std::string_view resto = *t;
        while (!resto.empty() && out.size() < 4) {
          auto punto = resto.find('.');
          std::string_view parte = resto.substr(0, punto);
          unsigned n = 0;
          std::from_chars(parte.data(), parte.data() + parte.size(), n);
          out.push_back(static_cast<std::uint8_t>(n));
          if (punto == std::string_view::npos) break;
          resto.remove_prefix(punto + 1);
        }
      }
      // The content is four octets whatever the text was: missing parts become zero, so "10.1"
      // gives 10, 1, 0, 0 and an absent text gives four zeros.
      out.resize(4, 0);
      return out;
    }
    case tipo_snmp::Nullo:
    case tipo_snmp::NessunOggetto:
    case tipo_snmp::NessunaIstanza:
    case tipo_snmp::FineMib:
      return {};
    // Octet strings and types not listed above pass through as raw octets, the counterpart of the
    // default case in decodificaValore. Only a vector of octets is taken; a std::string held here
    // gives an empty content.
    default:
      if (auto* o = std::get_if<std::vector<std::uint8_t>>(&v)) return *o;
      return {};
  }
}

// --- Decoding ---

struct Tlv {
  std::uint8_t tag;
  // A view into the buffer being decoded, not a copy: it is valid only as long as that buffer.
  // Whatever must outlive the decoding is copied out by the callers.
  std::span<const std::uint8_t> contenuto;
  std::size_t posizione;  // offset of the content in the whole message
};

Errore malformato(std::string_view cosa, std::size_t posizione) {
  return Errore(fmt::format("risposta SNMP malformata: {} (byte {})", cosa, posizione));
}

// A view of the octets still to read, with their offset in the message for error texts.
class Cursore {
 public:
  // `base` is the offset of `dati` in the whole message. Positions inside the cursor are relative
  // to its own view, and the sum of the two is what error texts and Tlv::posizione report.
  Cursore(std::span<const std::uint8_t> dati, std::size_t base) : dati_(dati), base_(base) {}
  bool vuoto() const { return pos_ >= dati_.size(); }

  // Reads one element and moves past it. `pos_` never goes beyond the end of the view, so the
  // subtractions from the size cannot wrap. After a failure the cursor may stand in the middle of
  // an element, so the callers give up instead of reading on.
  Risultato<Tlv> leggi() {
    std::size_t inizio = base_ + pos_;
    if (dati_.size() - pos_ < 2) return fallimento(malformato("messaggio troncato", inizio));
    std::uint8_t tag = dati_[pos_++];
    // Five low bits all set announce a tag number that continues in further octets. This decoder
    // handles one-octet tags only.
    if ((tag & 0x1F) == 0x1F) return fallimento(malformato("tag esteso non ammesso", inizio));
    std::uint8_t primo = dati_[pos_++];
    std::size_t lunghezza = 0;
    if (primo < 0x80) {
      lunghezza = primo;
    } else if (primo == 0x80) {
      return fallimento(malformato("lunghezza indefinita", inizio + 1));
    } else {
      std::size_t ottetti = primo & 0x7F;
      // Four octets already describe almost 4 GiB, and the limit keeps the shifts below within a
      // 64-bit size. Leading zeros are accepted: 82 00 05 means 5.
      if (ottetti > 4) return fallimento(malformato("lunghezza di oltre 4 byte", inizio + 1));
      if (dati_.size() - pos_ < ottetti) return fallimento(malformato("lunghezza troncata", inizio + 1));
      for (std::size_t i = 0; i < ottetti; ++i) lunghezza = (lunghezza << 8) | dati_[pos_++];
    }
    // Compared with what is left, not by adding to `pos_`, so a huge declared length cannot
    // overflow the test. From here on the view handed out lies entirely inside the data.
    if (lunghezza > dati_.size() - pos_)
      return fallimento(malformato("lunghezza oltre la fine", inizio + 1));
    Tlv t{tag, dati_.subspan(pos_, lunghezza), base_ + pos_};
    pos_ += lunghezza;
    return t;
  }

  // Reads any element first and compares its tag afterwards, so on a mismatch the cursor has
  // already moved past it. That makes this call unsuitable for probing an optional field. The
  // error points at the tag.
  Risultato<Tlv> leggi(std::uint8_t atteso, std::string_view cosa) {
    std::size_t inizio = base_ + pos_;
    auto t = leggi();
    if (!t) return t;
    if (t->tag != atteso)
      return fallimento(malformato(fmt::format("{} attesa, tag 0x{:02X}", cosa, t->tag), inizio));
    return t;
  }

 private:
  std::span<const std::uint8_t> dati_;
  std::size_t base_;
  std::size_t pos_ = 0;
};

// Passing the content's own offset as the base is what keeps nested error positions relative to
// the whole message.
Cursore dentro(const Tlv& t) { return Cursore(t.contenuto, t.posizione); }

Risultato<std::int64_t> decodificaConSegno(const Tlv& t) {
  if (t.contenuto.empty()) return fallimento(malformato("intero vuoto", t.posizione));
  if (t.contenuto.size() > 8) return fallimento(malformato("intero troppo lungo", t.posizione));
  // Starting from all ones extends the sign of a negative number shorter than eight octets: FF 7F
  // ends as -129, while 00 80 starts from zero and ends as 128.
  std::uint64_t v = (t.contenuto[0] & 0x80) ? ~std::uint64_t{0} : 0;
  for (std::uint8_t b : t.contenuto) v = (v << 8) | b;
  return static_cast<std::int64_t>(v);
}

Risultato<std::uint64_t> decodificaSenzaSegno(const Tlv& t) {
  auto c = t.contenuto;
  if (c.empty()) return fallimento(malformato("intero vuoto", t.posizione));
  // Nine octets are allowed only when the first is the zero that interoSenzaSegno puts before a
  // value with its top bit set. The sign is otherwise ignored: a lone FF reads as 255.
  if (c.size() > 9 || (c.size() == 9 && c[0] != 0))
    return fallimento(malformato("intero troppo lungo", t.posizione));
  std::uint64_t v = 0;
  for (std::uint8_t b : c) v = (v << 8) | b;
  return v;
}

Risultato<Oid> decodificaOid(const Tlv& t) {
  auto c = t.contenuto;
  if (c.empty()) return fallimento(malformato("OID vuoto", t.posizione));
  Oid oid;
  std::uint64_t arco = 0;
  bool inCorso = false;
  for (std::size_t i = 0; i < c.size(); ++i) {
    arco = (arco << 7) | (c[i] & 0x7F);
    // Tested after every octet, so `arco` stays far from overflowing its 64 bits however long the
    // run of continuation octets is. The first number may be 80 higher, because it holds root 2
    // and a second arc of up to 32 bits together.
    if (arco > 0xFFFFFFFFull + (oid.empty() ? 80ull : 0ull))
      return fallimento(malformato("arco di OID oltre 32 bit", t.posizione + i));
    inCorso = (c[i] & 0x80) != 0;
    if (inCorso) continue;
    if (oid.empty()) {
      // Undoes first * 40 + second: 43 gives 1.3, and 180 gives 2.100. Everything from 80 up
      // belongs to root 2, whose second arc has no limit of 40.
      if (arco < 40) {
        oid = {0, static_cast<std::uint32_t>(arco)};
      } else if (arco < 80) {
        oid = {1, static_cast<std::uint32_t>(arco - 40)};
      } else {
        oid = {2, static_cast<std::uint32_t>(arco - 80)};
      }
    } else {
      if (oid.size() >= kMassimoArchi) return fallimento(malformato("OID troppo lungo", t.posizione + i));
      oid.push_back(static_cast<std::uint32_t>(arco));
    }
    arco = 0;
  }
  // The last octet still announced a continuation, so an arc was begun and never finished.
  if (inCorso) return fallimento(malformato("OID troncato", t.posizione + c.size() - 1));
  return oid;
}

Risultato<ValoreClient> decodificaValore(const Tlv& t) {
  switch (t.tag) {
    case tipo_snmp::Intero: {
      auto v = decodificaConSegno(t);
      if (!v) return fallimento(v.error());
      return ValoreClient(*v);
    }
    case tipo_snmp::Contatore32:
    case tipo_snmp::Misura32:
    case tipo_snmp::TimeTicks:
    case tipo_snmp::Contatore64:
    case tipo_snmp::SenzaSegno32: {
      auto v = decodificaSenzaSegno(t);
      if (!v) return fallimento(v.error());
      return ValoreClient(*v);
    }
    case tipo_snmp::OID: {
      // An empty OID is tolerated as a value and becomes an empty text. As the name of a binding
      // it is an error, since decodificaPdu calls decodificaOid directly.
      if (t.contenuto.empty()) return ValoreClient(std::string());
      auto o = decodificaOid(t);
      if (!o) return fallimento(o.error());
      return ValoreClient(testoOid(*o));
    }
    case tipo_snmp::IndirizzoIP: {
      std::string s;
      for (std::size_t i = 0; i < t.contenuto.size(); ++i) {
        if (i > 0) s += '.';
        s += std::to_string(t.contenuto[i]);
      }
      return ValoreClient(std::move(s));
    }
    case tipo_snmp::Nullo:
    case tipo_snmp::NessunOggetto:
    case tipo_snmp::NessunaIstanza:
    case tipo_snmp::FineMib:
      // These types have no content to keep. What sets them apart is the tag, which decodificaPdu
      // stores in the binding beside the empty value.
      return ValoreClient();
    default:
      return ValoreClient(std::vector<std::uint8_t>(t.contenuto.begin(), t.contenuto.end()));
  }
}

// The tags whose content is read as three integers followed by a list of bindings. Any other tag
// ends the decoding before its content is touched.
bool pduNota(std::uint8_t tag) {
  return tag == PduGet || tag == PduGetNext || tag == PduRisposta || tag == PduSet ||
         tag == PduGetBulk || tag == 0xA6 || tag == 0xA7 || tag == 0xA8;
}

// The PDU's fields and bindings into `m`; `posPdu` is the PDU's tag offset for error texts.
Esito decodificaPdu(const Tlv& pdu, std::size_t posPdu, Messaggio& m) {
  // On failure `m` may be partly filled. Both callers return the error and drop it.
  if (!pduNota(pdu.tag))
    return fallimento(malformato(fmt::format("PDU sconosciuta 0x{:02X}", pdu.tag), posPdu));
  m.pdu = pdu.tag;

  Cursore cp = dentro(pdu);
  // The order is that of the message. A GetBulk has the same layout, but its second and third
  // integers carry the non-repeaters and the maximum repetitions instead of an error status and
  // index.
  std::int64_t* campi[] = {&m.idRichiesta, &m.statoErrore, &m.indiceErrore};
  for (std::int64_t* campo : campi) {
    auto t = cp.leggi(tipo_snmp::Intero, "intero della PDU");
    if (!t) return fallimento(t.error());
    auto n = decodificaConSegno(*t);
    if (!n) return fallimento(n.error());
    *campo = *n;
  }
  auto lista = cp.leggi(kSequenza, "elenco dei binding");
  if (!lista) return fallimento(lista.error());
  Cursore cl = dentro(*lista);
  while (!cl.vuoto()) {
    // Checked before the next binding is read, so a message with exactly kMassimoBinding bindings
    // passes and one more is refused without being decoded.
    if (m.binding.size() >= kMassimoBinding)
      return fallimento(malformato("troppi binding", lista->posizione));
    auto vb = cl.leggi(kSequenza, "binding");
    if (!vb) return fallimento(vb.error());
    Cursore cb = dentro(*vb);
    auto nome = cb.leggi(tipo_snmp::OID, "OID del binding");
    if (!nome) return fallimento(nome.error());
    auto oid = decodificaOid(*nome);
    if (!oid) return fallimento(oid.error());
    auto valore = cb.leggi();
    if (!valore) return fallimento(valore.error());
    auto dec = decodificaValore(*valore);
    if (!dec) return fallimento(dec.error());
    m.binding.push_back(Binding{std::move(*oid), valore->tag, std::move(*dec)});
  }
  return {};
}

}  // namespace

// A leading dot is optional, so the output of testoOid can be read back. The whole text must be
// used: an empty part, as in "1..3" or "1.3.", a sign, a stray letter or an arc beyond 32 bits
// makes it invalid, and so does a single arc.
Risultato<Oid> analizzaOid(std::string_view testo) {
  std::string_view resto = testo;
  if (!resto.empty() && resto.front() == '.') resto.remove_prefix(1);
  Oid oid;
  auto errore = [&] { return fallimento(fmt::format("OID non valido: {}", testo)); };
  if (resto.empty()) return errore();
  for (;;) {
    auto punto = resto.find('.');
    std::string_view parte = resto.substr(0, punto);
    std::uint32_t n = 0;
    auto [fine, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), n);
    // from_chars stops at the first character it cannot use and still reports success, so "12a" is
    // caught only by comparing where it stopped with the end of the part.
    if (parte.empty() || ec != std::errc() || fine != parte.data() + parte.size()) return errore();
    oid.push_back(n);
    if (oid.size() > kMassimoArchi) return errore();
    if (punto == std::string_view::npos) break;
    resto.remove_prefix(punto + 1);
  }
  if (!codificabile(oid)) return errore();
  return oid;
}

std::string testoOid(const Oid& oid) {
  std::string s;
  s.reserve(oid.size() * 4);
  for (std::uint32_t a : oid) {
    s += '.';
    s += std::to_string(a);
  }
  return s;
}

// Arcs are compared as numbers, not as text, so .1.3.9 comes before .1.3.10. When one OID is the
// beginning of the other, the shorter comes first.
int confronta(const Oid& a, const Oid& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Strictly below: an OID is not under itself. The size test must come first, because std::equal
// reads as many arcs from `oid` as the prefix has.
bool sotto(const Oid& oid, const Oid& prefisso) {
  return oid.size() > prefisso.size() && std::equal(prefisso.begin(), prefisso.end(), oid.begin());
}

namespace {

// The PDU's TLV (tag `m.pdu`), with its bindings.
void aggiungiPdu(std::vector<std::uint8_t>& out, const Messaggio& m) {
  std::vector<std::uint8_t> lista;
  for (const Binding& b : m.binding) {
    std::vector<std::uint8_t> vb;
    aggiungiTlv(vb, tipo_snmp::OID, contenutoOid(b.oid));
    aggiungiTlv(vb, b.tipo, contenutoValore(b));
    aggiungiTlv(lista, kSequenza, vb);
  }
  std::vector<std::uint8_t> pdu;
  aggiungiTlv(pdu, tipo_snmp::Intero, interoConSegno(m.idRichiesta));
  aggiungiTlv(pdu, tipo_snmp::Intero, interoConSegno(m.statoErrore));
  aggiungiTlv(pdu, tipo_snmp::Intero, interoConSegno(m.indiceErrore));
  aggiungiTlv(pdu, kSequenza, lista);
  aggiungiTlv(out, m.pdu, pdu);
}

// A view without a copy, so the string must outlive its use. The callers hand it straight to
// aggiungiTlv, which copies the octets.
std::span<const std::uint8_t> byteDi(std::string_view s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Octets of a tag and a length field for `n` content octets.
std::size_t intestazione(std::size_t n) {
  std::size_t t = 2;
  if (n >= 0x80)
    for (std::size_t r = n; r != 0; r >>= 8) ++t;
  return t;
}

}  // namespace

std::vector<std::uint8_t> codifica(const Messaggio& m) {
  std::vector<std::uint8_t> corpo;
  aggiungiTlv(corpo, tipo_snmp::Intero, interoConSegno(m.versione));
  aggiungiTlv(corpo, tipo_snmp::Ottetti, byteDi(m.community));
  aggiungiPdu(corpo, m);
  std::vector<std::uint8_t> out;
  aggiungiTlv(out, kSequenza, corpo);
  return out;
}

Risultato<Messaggio> decodifica(std::span<const std::uint8_t> dati) {
  Cursore c(dati, 0);
  auto messaggio = c.leggi(kSequenza, "sequenza del messaggio");
  if (!messaggio) return fallimento(messaggio.error());
  Cursore cm = dentro(*messaggio);
  Messaggio m;

  auto versione = cm.leggi(tipo_snmp::Intero, "versione");
  if (!versione) return fallimento(versione.error());
  auto v = decodificaConSegno(*versione);
  if (!v) return fallimento(v.error());
  // A v3 message has a different layout after the version, so it is refused here and goes through
  // decodificaV3.
  if (*v != VersioneV1 && *v != VersioneV2c)
    return fallimento(malformato(fmt::format("versione {} non gestita", *v), versione->posizione));
  m.versione = *v;

  auto community = cm.leggi(tipo_snmp::Ottetti, "community");
  if (!community) return fallimento(community.error());
  m.community.assign(community->contenuto.begin(), community->contenuto.end());

  // The PDU's tag follows the community's last octet. Tlv keeps only the offset of the content, so
  // the tag's position is worked out from the element before it.
  std::size_t posPdu = community->posizione + community->contenuto.size();
  auto pdu = cm.leggi();
  if (!pdu) return fallimento(pdu.error());
  if (auto e = decodificaPdu(*pdu, posPdu, m); !e) return fallimento(e.error());
  return m;
}

// Reads just far enough to choose between decodifica and decodificaV3. The version is returned
// whatever its value, and nothing after it has been checked.
Risultato<std::int64_t> versione(std::span<const std::uint8_t> dati) {
  Cursore c(dati, 0);
  auto messaggio = c.leggi(kSequenza, "sequenza del messaggio");
  if (!messaggio) return fallimento(messaggio.error());
  Cursore cm = dentro(*messaggio);
  auto v = cm.leggi(tipo_snmp::Intero, "versione");
  if (!v) return fallimento(v.error());
  return decodificaConSegno(*v);
}

// The result is a complete sequence, the form codificaV3 expects in `dati` for an unencrypted
// message. The version and community of `m` are not written.
std::vector<std::uint8_t> codificaContestualizzata(std::span<const std::uint8_t> motoreContesto,
                                                   std::string_view contesto, const Messaggio& m) {
  std::vector<std::uint8_t> corpo;
  aggiungiTlv(corpo, tipo_snmp::Ottetti, motoreContesto);
  aggiungiTlv(corpo, tipo_snmp::Ottetti, byteDi(contesto));
  aggiungiPdu(corpo, m);
  std::vector<std::uint8_t> out;
  aggiungiTlv(out, kSequenza, corpo);
  return out;
}

// Only the first sequence is read, so octets after it, such as the padding a block cipher leaves
// behind, do no harm. Offsets in errors count from the start of `dati`, not from the start of the
// outer message.
Risultato<Contestualizzata> decodificaContestualizzata(std::span<const std::uint8_t> dati) {
  Cursore c(dati, 0);
  auto seq = c.leggi(kSequenza, "PDU con contesto");
  if (!seq) return fallimento(seq.error());
  Cursore cs = dentro(*seq);
  Contestualizzata r;
  auto motore = cs.leggi(tipo_snmp::Ottetti, "motore del contesto");
  if (!motore) return fallimento(motore.error());
  r.motore.assign(motore->contenuto.begin(), motore->contenuto.end());
  auto nome = cs.leggi(tipo_snmp::Ottetti, "nome del contesto");
  if (!nome) return fallimento(nome.error());
  r.contesto.assign(nome->contenuto.begin(), nome->contenuto.end());
  std::size_t posPdu = nome->posizione + nome->contenuto.size();
  auto pdu = cs.leggi();
  if (!pdu) return fallimento(pdu.error());
  r.pdu.versione = VersioneV3;
  if (auto e = decodificaPdu(*pdu, posPdu, r.pdu); !e) return fallimento(e.error());
  return r;
}

// Writes back into `m` the offset of the authentication octets in the result. `m.autenticazione`
// must already have its final length: octets of the same number can then be replaced in place
// without changing any length field around them.
std::vector<std::uint8_t> codificaV3(MessaggioV3& m) {
  std::vector<std::uint8_t> intest;
  {
    std::vector<std::uint8_t> h;
    aggiungiTlv(h, tipo_snmp::Intero, interoConSegno(m.idMessaggio));
    aggiungiTlv(h, tipo_snmp::Intero, interoConSegno(m.dimensioneMassima));
    aggiungiTlv(h, tipo_snmp::Ottetti, std::span(&m.flag, 1));
    aggiungiTlv(h, tipo_snmp::Intero, interoConSegno(m.modelloSicurezza));
    aggiungiTlv(intest, kSequenza, h);
  }
  std::vector<std::uint8_t> parametri;
  std::size_t posNeiParametri = 0;
  {
    std::vector<std::uint8_t> p;
    aggiungiTlv(p, tipo_snmp::Ottetti, m.motore);
    aggiungiTlv(p, tipo_snmp::Intero, interoConSegno(m.avvii));
    aggiungiTlv(p, tipo_snmp::Intero, interoConSegno(m.tempo));
    aggiungiTlv(p, tipo_snmp::Ottetti, byteDi(m.utente));
    // Taken before the field is appended, so it is the current size plus the field's own header.
    // With an empty engine, user and authentication and zero boots and time, that is 10 + 2 = 12.
    posNeiParametri = p.size() + intestazione(m.autenticazione.size());
    aggiungiTlv(p, tipo_snmp::Ottetti, m.autenticazione);
    aggiungiTlv(p, tipo_snmp::Ottetti, m.privacy);
    // Only now is `p` complete, and the size of the header in front of it depends on its full
    // length. In the same example with an empty privacy field `p` has 14 octets, so 2 more give
    // 14.
    posNeiParametri += intestazione(p.size());
    aggiungiTlv(parametri, kSequenza, p);
  }
  std::vector<std::uint8_t> corpo;
  aggiungiTlv(corpo, tipo_snmp::Intero, interoConSegno(VersioneV3));
  corpo.insert(corpo.end(), intest.begin(), intest.end());
  // Must precede the next append: `corpo.size()` is here the start of the parameters' element.
  std::size_t posNelCorpo = corpo.size() + intestazione(parametri.size()) + posNeiParametri;
  aggiungiTlv(corpo, tipo_snmp::Ottetti, parametri);
  // Ciphertext has no structure of its own and is wrapped in an octet string. Clear data is
  // already a complete sequence and goes in as it is; decodificaV3 tells the two apart by this
  // tag.
  if (m.cifrato) {
    aggiungiTlv(corpo, tipo_snmp::Ottetti, m.dati);
  } else {
    corpo.insert(corpo.end(), m.dati.begin(), m.dati.end());
  }
  std::vector<std::uint8_t> out;
  out.reserve(corpo.size() + 6);
  aggiungiTlv(out, kSequenza, corpo);
  // The outer header comes last, since its size depends on the finished body.
  m.posizioneAutenticazione = intestazione(corpo.size()) + posNelCorpo;
  return out;
}

Risultato<MessaggioV3> decodificaV3(std::span<const std::uint8_t> dati) {
  Cursore c(dati, 0);
  auto messaggio = c.leggi(kSequenza, "sequenza del messaggio");
  if (!messaggio) return fallimento(messaggio.error());
  Cursore cm = dentro(*messaggio);
  MessaggioV3 m;
  auto intero = [](Cursore& cur, std::string_view cosa) -> Risultato<std::int64_t> {
    auto t = cur.leggi(tipo_snmp::Intero, cosa);
    if (!t) return fallimento(t.error());
    return decodificaConSegno(*t);
  };
  auto v = intero(cm, "versione");
  if (!v) return fallimento(v.error());
  if (*v != VersioneV3) return fallimento(malformato(fmt::format("versione {} non gestita", *v), 0));

  auto intest = cm.leggi(kSequenza, "intestazione v3");
  if (!intest) return fallimento(intest.error());
  Cursore ci = dentro(*intest);
  auto id = intero(ci, "msgID");
  if (!id) return fallimento(id.error());
  m.idMessaggio = *id;
  auto massimo = intero(ci, "msgMaxSize");
  if (!massimo) return fallimento(massimo.error());
  m.dimensioneMassima = *massimo;
  auto flag = ci.leggi(tipo_snmp::Ottetti, "msgFlags");
  if (!flag) return fallimento(flag.error());
  if (flag->contenuto.size() != 1) return fallimento(malformato("msgFlags non di un byte", flag->posizione));
  m.flag = flag->contenuto[0];
  auto modello = intero(ci, "msgSecurityModel");
  if (!modello) return fallimento(modello.error());
  m.modelloSicurezza = *modello;

  auto parametri = cm.leggi(tipo_snmp::Ottetti, "parametri di sicurezza");
  if (!parametri) return fallimento(parametri.error());
  // The layout of the parameters depends on the security model, so the model is checked before
  // they are opened.
  if (m.modelloSicurezza != ModelloUsm)
    return fallimento(malformato(fmt::format("modello di sicurezza {} non gestito", m.modelloSicurezza),
                                 parametri->posizione));
  // The octet string contains a BER sequence of its own. Entering it with the usual base keeps the
  // offsets inside it valid for the whole message.
  Cursore cp0 = dentro(*parametri);
  auto seq = cp0.leggi(kSequenza, "parametri USM");
  if (!seq) return fallimento(seq.error());
  Cursore cp = dentro(*seq);
  auto motore = cp.leggi(tipo_snmp::Ottetti, "engine ID");
  if (!motore) return fallimento(motore.error());
  m.motore.assign(motore->contenuto.begin(), motore->contenuto.end());
  auto avvii = intero(cp, "engine boots");
  if (!avvii) return fallimento(avvii.error());
  m.avvii = *avvii;
  auto tempo = intero(cp, "engine time");
  if (!tempo) return fallimento(tempo.error());
  m.tempo = *tempo;
  auto utente = cp.leggi(tipo_snmp::Ottetti, "nome utente");
  if (!utente) return fallimento(utente.error());
  m.utente.assign(utente->contenuto.begin(), utente->contenuto.end());
  auto aut = cp.leggi(tipo_snmp::Ottetti, "parametri di autenticazione");
  if (!aut) return fallimento(aut.error());
  m.autenticazione.assign(aut->contenuto.begin(), aut->contenuto.end());
  // An offset from the start of `dati`, with the same meaning as the one codificaV3 sets, so the
  // octets can be found again in the received message.
  m.posizioneAutenticazione = aut->posizione;
  auto priv = cp.leggi(tipo_snmp::Ottetti, "parametri di cifratura");
  if (!priv) return fallimento(priv.error());
  m.privacy.assign(priv->contenuto.begin(), priv->contenuto.end());

  std::size_t posDati = parametri->posizione + parametri->contenuto.size();
  auto corpo = cm.leggi();
  if (!corpo) return fallimento(corpo.error());
  if (corpo->tag == tipo_snmp::Ottetti) {
    m.cifrato = true;
    m.dati.assign(corpo->contenuto.begin(), corpo->contenuto.end());
  } else if (corpo->tag == kSequenza) {
    // Tag and length are copied too, not just the content, because decodificaContestualizzata
    // expects the whole sequence. In the encrypted case above only the content is kept, being the
    // ciphertext itself.
    auto tlv = dati.subspan(posDati, corpo->posizione + corpo->contenuto.size() - posDati);
    m.dati.assign(tlv.begin(), tlv.end());
  } else {
    return fallimento(malformato(fmt::format("dati v3 con tag 0x{:02X}", corpo->tag), posDati));
  }
  return m;
}

}  // namespace lettore::ber
