/*
 * Offers reads and walks in terms of OID text and a value map on top of ClientSNMP. A session
 * parses OID text into arcs, hands them to the client it owns, and passes each returned binding
 * through valore, which sends octet strings on to testo. Bindings without a value leave no entry
 * in the map, and an error that stops an operation is returned beside the entries gathered before
 * it. Moving a session away empties client_, so the methods test it before use.
 */
#include "lettore/snmp/snmp.h"

#include <charconv>

#include <fmt/format.h>

#include "lettore/base/testo.h"
#include "lettore/snmp/snmp_client.h"
#include "lettore/snmp/usm.h"

namespace lettore {
namespace {

// Takes 32 bits because it judges both decoded characters and, for input that is not UTF-8, single
// octets. NUL, tab, line feed and carriage return do not count.
bool controllo(std::uint32_t c) {
  return (c >= 0x01 && c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) ||
         (c >= 0x7F && c <= 0x9F);
}

// Decodes `ottetti` as strict UTF-8 (no over-long forms, no surrogates, nothing above U+10FFFF)
// and tells whether a decoded character is a control character. Nothing when not UTF-8.
std::optional<bool> controlloUtf8(std::span<const std::uint8_t> o) {
  bool trovato = false;
  std::size_t i = 0;
  while (i < o.size()) {
    std::uint8_t b = o[i];
    std::uint32_t c = 0;
    std::size_t n = 0;
    // Smallest character that needs this many octets; a lower result is an over-long form, as E0
    // 80 80, which decodes to 0 instead of at least 0x800.
    std::uint32_t minimo = 0;
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      n = 2;
      minimo = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      n = 3;
      minimo = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      n = 4;
      minimo = 0x10000;
    } else {
      return std::nullopt;
    }
    // Written as a subtraction, which cannot wrap because i is below the size; it keeps the loop
    // below from reading past the end of a cut sequence.
    if (o.size() - i < n) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
      if ((o[i + k] & 0xC0) != 0x80) return std::nullopt;
      // Each continuation octet adds six bits: C3 A8 gives 3, then 3 * 64 + 0x28 = U+00E8.
      c = (c << 6) | (o[i + k] & 0x3F);
    }
    // The lead octet alone cannot exclude these: ED A0 80 gives the surrogate U+D800 and F4 90 80
    // 80 gives 0x110000.
    if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    // The scan goes on after a hit, since a later octet may still show that the input is not
    // UTF-8.
    if (controllo(c)) trovato = true;
    i += n;
  }
  return trovato;
}

// OID text to arcs for a request; the map keys are the delivered names without the leading dot.
std::string chiave(const ber::Oid& oid) { return ber::testoOid(oid).substr(1); }

}  // namespace

std::string testo(std::span<const std::uint8_t> ottetti) {
  // Valid UTF-8 is judged by its characters, so that the lead and continuation octets of ordinary
  // non-Latin text (0x80-0x9F occur in many of them) do not turn a name into hexadecimal.
  std::optional<bool> utf8 = controlloUtf8(ottetti);
  bool binario = false;
  if (utf8) {
    binario = *utf8;
  } else {
    // Octets that are not UTF-8 but hold no control octet stay text and are returned unconverted,
    // so the result need not be valid UTF-8: 63 E8 comes out as those two octets.
    for (std::uint8_t b : ottetti) {
      if (controllo(b)) {
        binario = true;
        break;
      }
    }
  }
  if (binario) {
    std::string s;
    s.reserve(ottetti.size() * 3);
    for (std::size_t i = 0; i < ottetti.size(); ++i) {
      if (i > 0) s += ':';
      // The hexadecimal form shows every octet, NULs included, since trimming applies only to
      // text: 00 1B FF becomes "00:1B:FF".
      s += fmt::format("{:02X}", ottetti[i]);
    }
    return s;
  }
  // NULs go first, so that blanks standing before the padding become trailing and are trimmed as
  // well.
  std::size_t fine = ottetti.size();
  while (fine > 0 && ottetti[fine - 1] == 0) --fine;
  std::size_t inizio = 0;
  while (inizio < fine && spazio(static_cast<char>(ottetti[inizio]))) ++inizio;
  while (fine > inizio && spazio(static_cast<char>(ottetti[fine - 1]))) --fine;
  return std::string(ottetti.begin() + static_cast<std::ptrdiff_t>(inizio),
                     ottetti.begin() + static_cast<std::ptrdiff_t>(fine));
}

// The tag chooses the kind of result. A value whose variant does not match its tag gives an empty
// text or zero, while nothing is returned only for NULL and the exceptions, which callers take as
// "no entry".
std::optional<Valore> valore(const ValoreClient& v, std::string_view, std::uint8_t tipo) {
  switch (tipo) {
    case tipo_snmp::Ottetti:
      if (auto* o = std::get_if<std::vector<std::uint8_t>>(&v)) return Valore(testo(*o));
      return Valore(std::string());
    case tipo_snmp::Nullo:
    case tipo_snmp::NessunOggetto:
    case tipo_snmp::NessunaIstanza:
    case tipo_snmp::FineMib:
      return std::nullopt;
    case tipo_snmp::OID:
      if (auto* t = std::get_if<std::string>(&v)) {
        std::string_view s = *t;
        if (!s.empty() && s.front() == '.') s.remove_prefix(1);
        return Valore(std::string(s));
      }
      return Valore(std::string());
    case tipo_snmp::IndirizzoIP:
      if (auto* t = std::get_if<std::string>(&v)) return Valore(*t);
      return Valore(std::string());
    // Integer types end up here, and so do Opaque and unknown tags; octets match none of the tests
    // below and give 0.
    default:
      break;
  }
  if (auto* i = std::get_if<std::int64_t>(&v)) return Valore(*i);
  // The cast keeps the 64 bits, so a counter from 2^63 up appears as a negative number: UINT64_MAX
  // becomes -1.
  if (auto* u = std::get_if<std::uint64_t>(&v)) return Valore(static_cast<std::int64_t>(*u));
  if (auto* t = std::get_if<std::string>(&v)) {
    std::int64_t n = 0;
    auto [fine, ec] = std::from_chars(t->data(), t->data() + t->size(), n);
    // The whole text has to be a number in range; "12x" gives 0, not 12.
    if (ec != std::errc() || fine != t->data() + t->size()) n = 0;
    return Valore(n);
  }
  return Valore(std::int64_t{0});
}

// --- sessione ---

Risultato<sessione> sessione::apri(const std::string& indirizzo, std::uint16_t porta,
                                   const std::string& community, const std::string& versione,
                                   std::chrono::milliseconds attesa, int tentativi) {
  ClientSNMP::Impostazioni imp;
  imp.host = indirizzo;
  imp.porta = porta;
  imp.community = community;
  imp.v1 = versione == "1";
  imp.attesa = attesa;
  imp.tentativi = tentativi;
  auto client = ClientSNMP::apri(std::move(imp));
  if (!client) return fallimento(client.error());
  return sessione(std::move(*client));
}

Risultato<sessione> sessione::apriV3(const std::string& indirizzo, std::uint16_t porta,
                                     const usm::Credenziali& credenziali,
                                     std::chrono::milliseconds attesa, int tentativi) {
  ClientSNMP::Impostazioni imp;
  imp.host = indirizzo;
  imp.porta = porta;
  imp.v3 = credenziali;
  imp.attesa = attesa;
  imp.tentativi = tentativi;
  auto client = ClientSNMP::apri(std::move(imp));
  if (!client) return fallimento(client.error());
  return sessione(std::move(*client));
}

bool sessione::scopri(const std::string* community, const std::vector<std::string>& oids,
                      bool* compagnaMuta) {
  // Cleared before any return, so the caller reads a defined value even without a client.
  if (compagnaMuta != nullptr) *compagnaMuta = false;
  if (!client_) return false;
  std::optional<ber::Messaggio> compagna;
  if (community != nullptr) {
    compagna.emplace();
    compagna->versione = ber::VersioneV2c;
    compagna->community = *community;
    compagna->pdu = ber::PduGet;
    // Any id will do: it only has to tell the answer apart from strays.
    compagna->idRichiesta = static_cast<std::int64_t>(std::hash<std::string>{}(*community) % 0x7FFFFFFF) + 1;
    for (const std::string& o : oids) {
      auto oid = ber::analizzaOid(o);
      // An OID that does not parse is left out of the companion Get, whereas leggi stops at one.
      if (oid) compagna->binding.push_back(ber::Binding{std::move(*oid), tipo_snmp::Nullo, {}});
    }
  }
  // The client receives a pointer to the local message, or null when no community was given.
  ClientSNMP::Scoperta esito = client_->scopri(compagna ? &*compagna : nullptr);
  if (compagnaMuta != nullptr)
    *compagnaMuta = esito.compagna == ClientSNMP::Scoperta::Compagna::muta;
  return esito.motore;
}

void sessione::tempi(std::chrono::milliseconds attesa, int tentativi) {
  if (client_) client_->tempi(attesa, tentativi);
}

std::optional<Errore> sessione::motivoV3() const {
  if (!client_) return std::nullopt;
  return client_->motivoV3();
}

sessione::sessione(std::unique_ptr<ClientSNMP> c) : client_(std::move(c)) {}
// The move operations and destructor are defined here because the header only declares ClientSNMP,
// and unique_ptr needs the complete type to delete it.
sessione::sessione(sessione&&) noexcept = default;
sessione& sessione::operator=(sessione&&) noexcept = default;
sessione::~sessione() = default;

void sessione::chiudi() {
  // The client is closed but not released, so scambi() still asks it for the count afterwards.
  if (client_) client_->chiudi();
}

MappaParziale sessione::leggi(const std::vector<std::string>& oids) {
  MappaParziale r;
  if (!client_) {
    if (!oids.empty()) r.errore = Errore("sessione SNMP chiusa");
    return r;
  }
  constexpr std::size_t kLotto = 10;
  for (std::size_t inizio = 0; inizio < oids.size(); inizio += kLotto) {
    std::vector<ber::Oid> lotto;
    // The bound shortens the last batch: 23 OIDs go out as 10, 10 and 3. A batch is parsed whole
    // before it is sent, so an invalid 15th OID stops the read with only the first ten requested.
    for (std::size_t i = inizio; i < std::min(oids.size(), inizio + kLotto); ++i) {
      auto oid = ber::analizzaOid(oids[i]);
      if (!oid) {
        r.errore = oid.error();
        return r;
      }
      lotto.push_back(std::move(*oid));
    }
    auto risposta = client_->get(lotto);
    if (!risposta) {
      r.errore = risposta.error();
      return r;
    }
    for (const ber::Binding& b : risposta->binding) {
      // Keys come from the names in the answer, not from the request, and carry no leading dot
      // even when the caller wrote one.
      std::string k = chiave(b.oid);
      if (auto v = valore(b.valore, k, b.tipo)) r.mappa.insert_or_assign(std::move(k), std::move(*v));
    }
  }
  return r;
}

std::optional<std::vector<std::uint8_t>> sessione::leggiByte(const std::string& oid) {
  if (!client_) return std::nullopt;
  auto o = ber::analizzaOid(oid);
  if (!o) return std::nullopt;
  auto risposta = client_->get({*o});
  if (!risposta || risposta->binding.empty()) return std::nullopt;
  const ber::Binding& b = risposta->binding.front();
  // The tag is tested as well as the variant, because Opaque and unknown types also arrive as
  // octets.
  if (b.tipo != tipo_snmp::Ottetti) return std::nullopt;
  if (auto* ottetti = std::get_if<std::vector<std::uint8_t>>(&b.valore)) return *ottetti;
  return std::nullopt;
}

MappaParziale sessione::percorri(const std::string& prefisso, std::int64_t limite) {
  MappaParziale r;
  if (!client_) {
    r.errore = Errore("sessione SNMP chiusa");
    return r;
  }
  auto radice = ber::analizzaOid(prefisso);
  if (!radice) {
    r.errore = radice.error();
    return r;
  }
  // Marks a deliberate stop: the callback returns it to end the client's walk, and the test after
  // the walk recognises it and reports no error.
  const Errore massimo("massimo raggiunto");
  std::int64_t contati = 0;
  Esito e = client_->percorri(*radice, [&](const ber::Binding& b) -> Esito {
    std::string k = chiave(b.oid);
    if (auto v = valore(b.valore, k, b.tipo)) r.mappa.insert_or_assign(std::move(k), std::move(*v));
    // Counts bindings received, not entries stored, so those without a value or with a repeated
    // name use up the limit too. The check follows the insertion, so with a limit of 3 the third
    // binding is kept; zero or less means no limit.
    ++contati;
    if (limite >= 1 && contati >= limite) return fallimento(massimo);
    return {};
  });
  if (!e && !e.error().stesso(massimo)) r.errore = e.error();
  return r;
}

bool sessione::v1() const { return client_ && client_->v1(); }

std::int64_t sessione::scambi() const { return client_ ? client_->scambi() : 0; }

}  // namespace lettore
