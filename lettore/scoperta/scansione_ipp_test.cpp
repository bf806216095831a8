// The scan's IPP path against an IPP printer of the test's own, in this process: it runs the same
// on Linux and, in the Windows test program, under Wine, so the record read on both is compared
// with one expected text. Printers that answer only SNMP are tested in the *_reale_posix tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lettore/piattaforma/tcp.h"
#include "lettore/ipp/messaggio.h"
#include "lettore/scoperta/scansione.h"
#include "lettore/uscita/json.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;

// What the test printer does with a request.
enum class Risposta {
  stampante,   // a device's answer
  coda,        // a print server's queue (printer-uri-supported under /printers/)
  soloTls,     // HTTP 426, and no TLS side (it closes a TLS hello)
};

ipp::Valore testo(std::uint8_t t, std::string s) {
  ipp::Valore v;
  v.tag = t;
  v.dato = std::move(s);
  return v;
}
ipp::Valore intero(std::uint8_t t, std::int64_t n) {
  ipp::Valore v;
  v.tag = t;
  v.dato = n;
  return v;
}
ipp::Attributo attributo(std::uint8_t gruppo, std::string nome, std::vector<ipp::Valore> valori) {
  return {gruppo, std::move(nome), std::move(valori)};
}

// The answer of a colour laser printer to Get-Printer-Attributes.
std::vector<std::uint8_t> rispostaStampante(const ipp::Messaggio& richiesta, const std::string& ip,
                                            bool coda) {
  using namespace ipp;
  Messaggio m;
  m.versioneMaggiore = richiesta.versioneMaggiore;
  m.versioneMinore = richiesta.versioneMinore;
  m.codice = SuccessoOk;
  m.idRichiesta = richiesta.idRichiesta;
  const auto op = gruppo::Operazione;
  const auto st = gruppo::Stampante;
  Collezione impressioni;
  impressioni.membri = {{"monochrome", {intero(tag::Intero, 40107)}},
                        {"full-color", {intero(tag::Intero, 8106)}}};
  ipp::Valore col;
  col.tag = tag::InizioCollezione;
  col.dato = std::move(impressioni);
  m.attributi = {
      attributo(op, "attributes-charset", {testo(tag::Charset, "utf-8")}),
      attributo(op, "attributes-natural-language", {testo(tag::Lingua, "en")}),
      attributo(st, "printer-uri-supported",
                {testo(tag::Uri, coda ? "ipp://" + ip + ":631/printers/ufficio"
                                      : "ipp://" + ip + ":631/ipp/print")}),
      attributo(st, "printer-name", {testo(tag::Nome, "Prova IPP")}),
      attributo(st, "printer-location", {testo(tag::Testo, "Ufficio")}),
      attributo(st, "printer-info", {testo(tag::Testo, "Stampante del corridoio")}),
      attributo(st, "printer-make-and-model", {testo(tag::Testo, "Fabbrica Laser 500 Color")}),
      attributo(st, "printer-device-id",
                {testo(tag::Testo, "MFG:Fabbrica;MDL:Laser 500 Color;CMD:PWG,URF;SN:FB500C0042;")}),
      attributo(st, "printer-up-time", {intero(tag::Intero, 93784)}),
      attributo(st, "printer-state", {intero(tag::Enum, 3)}),
      attributo(st, "printer-state-reasons",
                {testo(tag::ParolaChiave, "toner-low-warning")}),
      attributo(st, "printer-impressions-completed", {intero(tag::Intero, 48213)}),
      attributo(st, "printer-impressions-completed-col", {std::move(col)}),
      attributo(st, "printer-supply",
                {testo(tag::Ottetti,
                       "index=1;class=supplyThatIsConsumed;type=toner;unit=percent;"
                       "maxcapacity=100;level=62;colorantname=black;"),
                 testo(tag::Ottetti,
                       "index=2;class=supplyThatIsConsumed;type=toner;unit=percent;"
                       "maxcapacity=100;level=8;colorantname=cyan;")}),
      attributo(st, "printer-supply-description",
                {testo(tag::Testo, "Black Toner"), testo(tag::Testo, "Cyan Toner")}),
      attributo(st, "printer-input-tray",
                {testo(tag::Ottetti,
                       "type=sheetFeedAutoRemovableTray;mediafeed=0;mediaxfeed=0;"
                       "maxcapacity=500;level=250;status=0;name=Tray 2;")}),
  };
  return codifica(m);
}

// An IPP printer on ip:631 that answers every request as `risposta` says.
class StampanteIpp {
 public:
  // nullptr, with the reason, when port 631 cannot be had (it needs administrator rights).
  static std::unique_ptr<StampanteIpp> avvia(const std::string& ip, Risposta risposta,
                                             std::string& motivo) {
    auto a = piattaforma::AscoltoTcp::apri(ip, 631);
    if (!a) {
      motivo = "porta 631 di " + ip + " non disponibile: " + a.error().messaggio();
      return nullptr;
    }
    return std::unique_ptr<StampanteIpp>(new StampanteIpp(std::move(*a), ip, risposta));
  }
  ~StampanteIpp() {
    fine_ = true;
    filo_.join();
  }

 private:
  StampanteIpp(piattaforma::AscoltoTcp ascolto, std::string ip, Risposta risposta)
      : ascolto_(std::move(ascolto)), ip_(std::move(ip)), risposta_(risposta),
        filo_([this] { servi(); }) {}

  void servi() {
    while (!fine_) {
      auto c = ascolto_.accetta(std::chrono::steady_clock::now() + 50ms);
      if (c && *c) rispondi(**c);
    }
  }

  void rispondi(piattaforma::SocketTcp& s) {
    const auto scadenza = std::chrono::steady_clock::now() + 5s;
    std::string richiesta;
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t attesi = std::string::npos, corpo = 0;
    while (richiesta.size() < attesi) {
      auto n = s.ricevi(buffer, scadenza);
      if (!n || !*n || **n == 0) return;  // a connection that only tells the port is open
      richiesta.append(reinterpret_cast<const char*>(buffer.data()), **n);
      // A TLS hello: this printer has no TLS side, and closes.
      if (richiesta[0] == '\x16') return;
      const auto fine = richiesta.find("\r\n\r\n");
      if (attesi == std::string::npos && fine != std::string::npos) {
        std::string intestazioni = richiesta.substr(0, fine);
        for (char& ch : intestazioni)
          ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (auto p = intestazioni.find("content-length:"); p != std::string::npos)
          corpo = std::stoul(intestazioni.substr(p + 15));
        attesi = fine + 4 + corpo;
      }
    }
    if (risposta_ == Risposta::soloTls) {
      (void)s.invia(
          "HTTP/1.1 426 Upgrade Required\r\nUpgrade: TLS/1.2, HTTP/1.1\r\nConnection: Upgrade\r\n"
          "Content-Length: 0\r\n\r\n");
      return;
    }
    const auto* inizio = reinterpret_cast<const std::uint8_t*>(richiesta.data()) + attesi - corpo;
    auto domanda = ipp::decodifica(std::span<const std::uint8_t>(inizio, corpo));
    if (!domanda) {
      (void)s.invia("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const auto dati = rispostaStampante(*domanda, ip_, risposta_ == Risposta::coda);
    (void)s.invia(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
                              "Content-Length: {}\r\nConnection: close\r\n\r\n",
                              dati.size()));
    (void)s.invia(std::string_view(reinterpret_cast<const char*>(dati.data()), dati.size()));
  }

  piattaforma::AscoltoTcp ascolto_;
  std::string ip_;
  Risposta risposta_;
  std::atomic<bool> fine_{false};
  std::thread filo_;
};

// An address picked at random in 127.0.0.0/8, away from 127.0.0.x where other tests live.
std::string indirizzoCasuale() {
  std::random_device caso;
  return fmt::format("127.{}.{}.{}", 64 + caso() % 190, caso() % 256, 2 + caso() % 250);
}

// No SNMP agent answers at the address (no community is even asked): only IPP can find the
// printer. The record read is the same text on every system ("Fabbrica" is no brand the program
// knows, so there is no "marca").
TEST(ScansioneIpp, StampanteSoloIpp) {
  const std::string ip = indirizzoCasuale();
  std::string motivo;
  auto stampante = StampanteIpp::avvia(ip, Risposta::stampante, motivo);
  if (!stampante) GTEST_SKIP() << motivo;
  Configurazione conf = predefinita();
  conf.Community = std::vector<std::string>{};
  conf.AttesaMs = 400;
  std::ostringstream errori;
  auto trovate = scansiona({ip}, true, conf, errori);
  ASSERT_EQ(trovate.size(), 1u) << errori.str();
  EXPECT_EQ(errori.str(), "\r  1/1 indirizzi controllati, 1 stampanti\n");
  Stampante s = trovate[0];
  s.LettaIl = {};
  s.Durata = 0;
  Lettura l;
  l.Stampanti = std::vector<Stampante>{s};
  const std::string json = jsonIndentato(l);
  const std::string inizio = "{\n  \"formato\": 1,\n  \"id_lettura\": \"\",\n  \"lettore\": \"\",\n"
                             "  \"id_lettore\": \"\",\n  \"pc\": \"\",\n"
                             "  \"inizio\": \"1970-01-01T00:00:00Z\",\n"
                             "  \"fine\": \"1970-01-01T00:00:00Z\",\n  \"reti\": null,\n"
                             "  \"stampanti\": [\n";
  EXPECT_EQ(json, inizio + fmt::format(R"(    {{
      "ip": "{}",
      "modello": "Fabbrica Laser 500 Color",
      "matricola": "FB500C0042",
      "nome": "Prova IPP",
      "posizione": "Ufficio",
      "descrizione": "Stampante del corridoio",
      "protocollo": "ipp",
      "accesa_da": "1 giorno 2 ore",
      "colori": 2,
      "contatori": {{
        "totale": 48213,
        "unita": "impressioni",
        "bn": 40107,
        "colore": 8106,
        "fonte": "ipp"
      }},
      "stato": {{
        "dispositivo": "avviso",
        "stampante": "pronta",
        "avvisi": [
          "toner in esaurimento"
        ]
      }},
      "consumabili": [
        {{
          "descrizione": "Black Toner",
          "tipo": "toner",
          "colore": "nero",
          "livello": 62,
          "massimo": 100,
          "percentuale": 62,
          "stato": "ok"
        }},
        {{
          "descrizione": "Cyan Toner",
          "tipo": "toner",
          "colore": "ciano",
          "livello": 8,
          "massimo": 100,
          "percentuale": 8,
          "stato": "in esaurimento"
        }}
      ],
      "cassetti": [
        {{
          "nome": "Tray 2",
          "livello": 250,
          "massimo": 500
        }}
      ],
      "letta_il": "1970-01-01T00:00:00Z",
      "durata_ms": 0
    }}
  ]
}})",
                                       ip));
}

// What else may stand at port 631: a print server's queue gives no row; a printer that demands
// TLS and then fails its handshake gives no row and an interactive run says why; with IPP off
// neither is even asked.
TEST(ScansioneIpp, CodaDiStampaETls) {
  const std::string coda = indirizzoCasuale(), tls = indirizzoCasuale();
  std::string motivo;
  auto server = StampanteIpp::avvia(coda, Risposta::coda, motivo);
  if (!server) GTEST_SKIP() << motivo;
  auto cifrata = StampanteIpp::avvia(tls, Risposta::soloTls, motivo);
  if (!cifrata) GTEST_SKIP() << motivo;
  Configurazione conf = predefinita();
  conf.Community = std::vector<std::string>{};
  conf.AttesaMs = 400;
  {
    std::ostringstream errori;
    EXPECT_TRUE(scansiona({coda, tls}, true, conf, errori).empty());
    // The reason after it is the platform TLS library's (OpenSSL's, or Schannel's under Wine).
    const std::string attese = "\r  2/2 indirizzi controllati, 0 stampanti\n" + tls +
                               ": IPP su TLS non riuscito: https://" + tls + ":631/ipp/print: ";
    const std::string detto = errori.str();
    EXPECT_TRUE(detto.starts_with(attese)) << detto;
    EXPECT_EQ(std::count(detto.begin(), detto.end(), '\n'), 2) << detto;
  }
  {
    std::ostringstream quieti;
    EXPECT_TRUE(scansiona({coda, tls}, false, conf, quieti).empty());
    EXPECT_EQ(quieti.str(), "");
  }
  {
    conf.IPP = false;
    std::ostringstream errori;
    EXPECT_TRUE(scansiona({coda, tls}, true, conf, errori).empty());
    EXPECT_EQ(errori.str(), "\r  2/2 indirizzi controllati, 0 stampanti\n");
  }
}

}  // namespace
}  // namespace lettore
