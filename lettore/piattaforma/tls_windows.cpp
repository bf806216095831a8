// Schannel through SSPI, over the caller's ConnessioneTcp: the security package never touches the
// socket. Each handshake token it makes is sent through ConnessioneTcp::invia, each byte it needs
// is read through ConnessioneTcp::ricevi, so every wait is the TCP connection's own, with the
// caller's deadline (as OpenSSL's memory BIOs do on the other side).
//
// What the same .exe meets on the Windows versions it runs on and under Wine 8 decides three
// things here:
// - The credentials are asked for as SCH_CREDENTIALS (Windows 10 1809 and later, and the only form
//   through which Windows 11 negotiates TLS 1.3), older versions disabled; a system that does not
//   know the form gets the older SCHANNEL_CRED with TLS 1.2 alone.
// - Whatever the form, the version actually negotiated is checked after the handshake. Wine 8
//   takes SCH_CREDENTIALS but ignores the versions it disables, and offers TLS 1.0 to 1.2 (never
//   1.3): without the check a printer that offers only 1.0 or 1.1 would be read there.
// - The fingerprint hashes the certificate's SubjectPublicKeyInfo as crypt32 encodes it again from
//   the parsed certificate: DER has one encoding per value, so it is the certificate's own bytes,
//   as the other side takes them.
//
// All incoming bytes wait in one buffer that holds one TLS record at most: a record's header is
// checked before the package sees it, so a peer that sends anything else, or announces a longer
// record, is refused at once instead of being waited for.
#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
// SCH_CREDENTIALS is declared only with this, and needs UNICODE_STRING from subauth.h first.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "lettore/piattaforma/cifratura.h"
#include "lettore/piattaforma/tls.h"

namespace lettore::piattaforma {

namespace {

using Orologio = std::chrono::steady_clock;

// The longest TLS record: its 5-byte header and at most 2^14 + 2048 bytes of protected payload.
constexpr std::size_t kTestataRecord = 5;
constexpr std::size_t kCorpoRecordMassimo = (1u << 14) + 2048;
constexpr std::size_t kRecordMassimo = kTestataRecord + kCorpoRecordMassimo;
// The content type of alert records (TLS 1.2: close_notify travels in one).
constexpr std::uint8_t kTipoAllarme = 21;

constexpr DWORD kVersioniAmmesse = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
constexpr DWORD kVersioniVecchie =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;

// No client certificate is ever offered (USE_SUPPLIED_CREDS with none supplied) and the server's
// is not checked by the package (MANUAL_CRED_VALIDATION): the caller identifies the printer by its
// fingerprint.
constexpr ULONG kRichiesteContesto = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                     ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                     ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                     ISC_REQ_USE_SUPPLIED_CREDS | ISC_REQ_MANUAL_CRED_VALIDATION;

// The package's status in our words; its own text would come in the system's language.
std::string descriviStatoTls(SECURITY_STATUS stato) {
  switch (stato) {
    case SEC_E_ALGORITHM_MISMATCH:
    case SEC_E_UNSUPPORTED_FUNCTION:
      return "nessuna versione o cifratura in comune (serve TLS 1.2 o successivo)";
    case SEC_E_ILLEGAL_MESSAGE:
    case SEC_E_INVALID_TOKEN:
      return "messaggio TLS non valido";
    case SEC_E_DECRYPT_FAILURE:
    case SEC_E_MESSAGE_ALTERED:
      return "dati TLS alterati";
    case SEC_E_CERT_UNKNOWN:
    case SEC_E_CERT_EXPIRED:
    case SEC_E_UNTRUSTED_ROOT:
    case SEC_E_WRONG_PRINCIPAL:
      return "certificato della stampante illeggibile";
    case SEC_E_INSUFFICIENT_MEMORY:
      return "memoria esaurita";
    case SEC_E_INTERNAL_ERROR:
      return "errore interno di Schannel";
    case SEC_E_NO_CREDENTIALS:
    case SEC_E_UNKNOWN_CREDENTIALS:
      return "credenziali TLS non disponibili";
    case SEC_E_SECPKG_NOT_FOUND:
      return "Schannel non disponibile in questo sistema";
    case SEC_E_CONTEXT_EXPIRED:
    case SEC_I_CONTEXT_EXPIRED:
      return "la stampante ha chiuso la sessione TLS";
    default:
      return fmt::format("codice 0x{:08X}", static_cast<unsigned long>(stato));
  }
}

// False when a complete record header in `dati` is not one TLS sends after a ClientHello: a
// content type from change_cipher_spec (20) to heartbeat (24), major version 3, a length within
// the largest record.
bool recordPlausibili(std::span<const std::uint8_t> dati) {
  std::size_t i = 0;
  while (dati.size() - i >= kTestataRecord) {
    const std::uint8_t tipo = dati[i];
    const std::size_t lunghezza = (std::size_t{dati[i + 3]} << 8) | dati[i + 4];
    if (tipo < 20 || tipo > 24 || dati[i + 1] != 3 || lunghezza > kCorpoRecordMassimo) return false;
    i += kTestataRecord + lunghezza;
    if (i >= dati.size()) break;
  }
  return true;
}

// The Schannel credentials for one connection, refusing versions before TLS 1.2.
SECURITY_STATUS acquisisciCredenziali(CredHandle& credenziali) {
  TimeStamp scadenza{};
  TLS_PARAMETERS parametri{};
  parametri.grbitDisabledProtocols = kVersioniVecchie;
  SCH_CREDENTIALS nuove{};
  nuove.dwVersion = SCH_CREDENTIALS_VERSION;
  nuove.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  nuove.cTlsParameters = 1;
  nuove.pTlsParameters = &parametri;
  SECURITY_STATUS stato =
      AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                nullptr, &nuove, nullptr, nullptr, &credenziali, &scadenza);
  if (stato == SEC_E_OK) return stato;
  SCHANNEL_CRED vecchie{};
  vecchie.dwVersion = SCHANNEL_CRED_VERSION;
  vecchie.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  vecchie.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  return AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                   SECPKG_CRED_OUTBOUND, nullptr, &vecchie, nullptr, nullptr,
                                   &credenziali, &scadenza);
}

struct LiberaCertificato {
  void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
struct LiberaLocale {
  void operator()(void* p) const { LocalFree(p); }
};

}  // namespace

struct ConnessioneTls::Stato {
  explicit Stato(ConnessioneTcp c) : tcp(std::move(c)), entrata(kRecordMassimo) {}
  Stato(const Stato&) = delete;
  Stato& operator=(const Stato&) = delete;
  ~Stato() {
    if (conContesto) DeleteSecurityContext(&contesto);
    if (conCredenziali) FreeCredentialsHandle(&credenziali);
  }

  // Bytes from the socket after those already waiting: how many (0: the peer closed), nullopt at
  // the deadline, or an error when the buffer is full (a record longer than TLS allows) or the
  // bytes are not TLS records.
  Risultato<std::optional<std::size_t>> riempi(Orologio::time_point scadenza) {
    if (pieni == entrata.size()) return fallimento("record TLS troppo lungo");
    auto n = tcp.ricevi(std::span<std::uint8_t>(entrata).subspan(pieni), scadenza);
    if (!n || !*n || **n == 0) return n;
    pieni += **n;
    if (!recordPlausibili(std::span<const std::uint8_t>(entrata.data(), pieni)))
      return fallimento("la stampante non risponde in TLS");
    return n;
  }

  // Keeps the last `resto` bytes of those waiting (what the package left unread) at the front.
  void tieni(std::size_t resto) {
    resto = std::min(resto, pieni);
    std::memmove(entrata.data(), entrata.data() + (pieni - resto), resto);
    pieni = resto;
  }

  // The handshake, or after a post-handshake message the package asked for, until the package is
  // done. The package is asked first, with whatever is already waiting in `entrata` (nothing at
  // the start: it makes the hello), and the socket read only when it wants more.
  Esito negozia(Orologio::time_point scadenza) {
    bool leggere = false;
    for (;;) {
      if (Orologio::now() >= scadenza) return fallimento("tempo scaduto");
      if (leggere) {
        auto n = riempi(scadenza);
        if (!n) return fallimento(n.error());
        if (!*n) return fallimento("tempo scaduto");
        if (**n == 0) return fallimento("la stampante ha chiuso la connessione");
      }
      SecBuffer ingressi[2] = {{static_cast<unsigned long>(pieni), SECBUFFER_TOKEN, entrata.data()},
                               {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc descIngressi{SECBUFFER_VERSION, 2, ingressi};
      SecBuffer uscite[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc descUscite{SECBUFFER_VERSION, 1, uscite};
      ULONG attributi = 0;
      // The first call makes the context and the ClientHello from nothing.
      const bool primo = !conContesto;
      const SECURITY_STATUS stato =
          InitializeSecurityContextW(&credenziali, primo ? nullptr : &contesto, nullptr,
                                     kRichiesteContesto, 0, 0, primo ? nullptr : &descIngressi, 0,
                                     primo ? &contesto : nullptr, &descUscite, &attributi, nullptr);
      if (primo && (stato == SEC_E_OK || stato == SEC_I_CONTINUE_NEEDED)) conContesto = true;
      // What the package has to say goes out first: a hello, a finished message, an alert.
      if (uscite[0].cbBuffer > 0 && uscite[0].pvBuffer != nullptr) {
        auto inviati = tcp.invia(
            std::string_view(static_cast<const char*>(uscite[0].pvBuffer), uscite[0].cbBuffer),
            scadenza);
        FreeContextBuffer(uscite[0].pvBuffer);
        if (!inviati && !FAILED(stato)) return fallimento(inviati.error());
      }
      if (stato == SEC_E_INCOMPLETE_MESSAGE) {
        leggere = true;
        continue;
      }
      if (stato == SEC_I_INCOMPLETE_CREDENTIALS) {
        // The printer asks for a client certificate: we have none, and go on without, giving the
        // package the same bytes again.
        leggere = false;
        continue;
      }
      if (FAILED(stato)) return fallimento(descriviStatoTls(stato));
      tieni(ingressi[1].BufferType == SECBUFFER_EXTRA ? ingressi[1].cbBuffer : 0);
      if (stato == SEC_E_OK) return {};
      if (stato != SEC_I_CONTINUE_NEEDED) return fallimento(descriviStatoTls(stato));
      leggere = pieni == 0;
    }
  }

  ConnessioneTcp tcp;
  CredHandle credenziali{};
  bool conCredenziali = false;
  CtxtHandle contesto{};
  bool conContesto = false;
  SecPkgContext_StreamSizes misure{};
  std::vector<std::uint8_t> entrata;  // one record at most; the first `pieni` bytes are waiting
  std::size_t pieni = 0;
  std::vector<std::uint8_t> chiaro;  // decrypted bytes not yet given to the caller, from `dato`
  std::size_t dato = 0;
  std::string impronta;
  bool chiusa = false;  // the peer ended the TLS stream (or its TCP side)
};

ConnessioneTls::ConnessioneTls(std::unique_ptr<Stato> s) : s_(std::move(s)) {}
ConnessioneTls::ConnessioneTls(ConnessioneTls&&) noexcept = default;
ConnessioneTls& ConnessioneTls::operator=(ConnessioneTls&&) noexcept = default;
ConnessioneTls::~ConnessioneTls() = default;

Risultato<ConnessioneTls> ConnessioneTls::apri(ConnessioneTcp tcp, Orologio::time_point scadenza) {
  auto s = std::make_unique<Stato>(std::move(tcp));
  if (const SECURITY_STATUS stato = acquisisciCredenziali(s->credenziali); stato != SEC_E_OK)
    return fallimento("TLS: " + descriviStatoTls(stato));
  s->conCredenziali = true;
  if (auto fatto = s->negozia(scadenza); !fatto)
    return fallimento(Errore::avvolgi("negoziazione TLS: %w", fatto.error()));

  SecPkgContext_ConnectionInfo connessione{};
  if (QueryContextAttributesW(&s->contesto, SECPKG_ATTR_CONNECTION_INFO, &connessione) != SEC_E_OK)
    return fallimento("negoziazione TLS: versione negoziata sconosciuta");
  if ((connessione.dwProtocol & kVersioniAmmesse) == 0)
    return fallimento("negoziazione TLS: la stampante offre solo versioni precedenti a TLS 1.2");
  if (QueryContextAttributesW(&s->contesto, SECPKG_ATTR_STREAM_SIZES, &s->misure) != SEC_E_OK ||
      s->misure.cbMaximumMessage == 0)
    return fallimento("negoziazione TLS: dimensioni dei record sconosciute");

  const CERT_CONTEXT* grezzo = nullptr;
  if (QueryContextAttributesW(&s->contesto, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &grezzo) != SEC_E_OK ||
      grezzo == nullptr)
    return fallimento("negoziazione TLS: la stampante non ha un certificato");
  std::unique_ptr<const CERT_CONTEXT, LiberaCertificato> certificato(grezzo);
  BYTE* der = nullptr;
  DWORD lunghezza = 0;
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                           &certificato->pCertInfo->SubjectPublicKeyInfo, CRYPT_ENCODE_ALLOC_FLAG,
                           nullptr, &der, &lunghezza) ||
      der == nullptr)
    return fallimento("TLS: chiave pubblica della stampante illeggibile");
  std::unique_ptr<void, LiberaLocale> guardia(der);
  auto h = cifratura::hash(cifratura::Hash::SHA256, std::span<const std::uint8_t>(der, lunghezza));
  if (!h) return fallimento(h.error());
  for (std::uint8_t b : *h) s->impronta += fmt::format("{:02x}", b);
  return ConnessioneTls(std::move(s));
}

Esito ConnessioneTls::invia(std::string_view dati, Orologio::time_point scadenza) {
  const SecPkgContext_StreamSizes& m = s_->misure;
  std::vector<char> pacchetto;
  while (!dati.empty()) {
    const std::size_t n = std::min<std::size_t>(dati.size(), m.cbMaximumMessage);
    pacchetto.assign(m.cbHeader + n + m.cbTrailer, 0);
    std::memcpy(pacchetto.data() + m.cbHeader, dati.data(), n);
    SecBuffer pezzi[4] = {
        {m.cbHeader, SECBUFFER_STREAM_HEADER, pacchetto.data()},
        {static_cast<unsigned long>(n), SECBUFFER_DATA, pacchetto.data() + m.cbHeader},
        {m.cbTrailer, SECBUFFER_STREAM_TRAILER, pacchetto.data() + m.cbHeader + n},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, pezzi};
    if (const SECURITY_STATUS stato = EncryptMessage(&s_->contesto, 0, &desc, 0); stato != SEC_E_OK)
      return fallimento("invio TLS: " + descriviStatoTls(stato));
    // The trailer may come out shorter than its room; header and data keep theirs.
    const std::size_t totale =
        std::size_t{pezzi[0].cbBuffer} + pezzi[1].cbBuffer + pezzi[2].cbBuffer;
    auto inviati = s_->tcp.invia(std::string_view(pacchetto.data(), totale), scadenza);
    if (!inviati) return inviati;
    dati.remove_prefix(n);
  }
  return {};
}

Risultato<std::optional<std::size_t>> ConnessioneTls::ricevi(std::span<std::uint8_t> buffer,
                                                             Orologio::time_point scadenza) {
  Stato& s = *s_;
  for (;;) {
    if (s.dato < s.chiaro.size()) {
      const std::size_t n = std::min(buffer.size(), s.chiaro.size() - s.dato);
      std::memcpy(buffer.data(), s.chiaro.data() + s.dato, n);
      s.dato += n;
      return std::optional<std::size_t>(n);
    }
    if (s.chiusa || buffer.empty()) return std::optional<std::size_t>(0);
    SECURITY_STATUS stato = SEC_E_INCOMPLETE_MESSAGE;
    bool allarme = false;
    if (s.pieni > 0) {
      allarme = s.entrata[0] == kTipoAllarme;
      SecBuffer pezzi[4] = {{static_cast<unsigned long>(s.pieni), SECBUFFER_DATA, s.entrata.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, pezzi};
      stato = DecryptMessage(&s.contesto, &desc, 0, nullptr);
      if (stato == SEC_E_OK || stato == SEC_I_RENEGOTIATE) {
        s.chiaro.clear();
        s.dato = 0;
        std::size_t resto = 0;
        for (const SecBuffer& p : pezzi) {
          if (p.BufferType == SECBUFFER_DATA && p.pvBuffer != nullptr) {
            const auto* inizio = static_cast<const std::uint8_t*>(p.pvBuffer);
            s.chiaro.assign(inizio, inizio + p.cbBuffer);
          } else if (p.BufferType == SECBUFFER_EXTRA) {
            resto = p.cbBuffer;
          }
        }
        s.tieni(resto);
      }
    }
    if (stato == SEC_E_OK && allarme && s.chiaro.empty()) {
      // An alert record the package took without failing: close_notify (a warning alert is
      // nothing else a client meets). Windows says so with SEC_I_CONTEXT_EXPIRED; Wine's Schannel
      // returns it as a record with no data, and the printer may hold its TCP side open after it.
      s.chiusa = true;
      return std::optional<std::size_t>(0);
    }
    if (stato == SEC_E_OK) continue;
    if (stato == SEC_I_RENEGOTIATE) {
      // A post-handshake message (a TLS 1.3 session ticket or key update, or a renegotiation the
      // printer asks for): the package takes it through the handshake call, then reading goes on.
      if (auto fatto = s.negozia(scadenza); !fatto)
        return fallimento(Errore::avvolgi("ricezione TLS: %w", fatto.error()));
      continue;
    }
    if (stato == SEC_I_CONTEXT_EXPIRED) {  // close_notify
      s.chiusa = true;
      return std::optional<std::size_t>(0);
    }
    if (stato != SEC_E_INCOMPLETE_MESSAGE)
      return fallimento("ricezione TLS: " + descriviStatoTls(stato));
    auto n = s.riempi(scadenza);
    if (!n) return fallimento(Errore::avvolgi("ricezione TLS: %w", n.error()));
    if (!*n) return std::optional<std::size_t>();
    if (**n == 0) {
      // Closed without close_notify: many printers do so after their answer. The HTTP layer
      // tells a complete answer from a cut one by its own framing.
      s.chiusa = true;
      return std::optional<std::size_t>(0);
    }
  }
}

const std::string& ConnessioneTls::impronta() const { return s_->impronta; }

}  // namespace lettore::piattaforma
