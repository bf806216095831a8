// Reading over IPP when the printer wants TLS: fake printers of the tests
// (lettore/prova/ipp_finto.h) behind a TLS side with OpenSSL on the server
// (lettore/prova/tls_finto_posix.h) and a certificate made by the openssl command, whose own
// fingerprint the reading must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "lettore/lettura/lettura_ipp.h"
#include "lettore/prova/ipp_finto.h"
#include "lettore/prova/tls_finto_posix.h"
#include "lettore/uscita/json.h"

namespace lettore {
namespace lettura_ipps_posix_test {

using namespace std::chrono_literals;
using prova::RichiestaIpp;
using prova::RispostaIppFinta;
using Orologio = std::chrono::steady_clock;

constexpr const char* kUuid = "urn:uuid:4509a320-00a0-008f-00b6-002507510eca";

std::string json(const Stampante& s) {
  Lettura l;
  l.Stampanti = std::vector<Stampante>{s};
  return jsonIndentato(l);
}

std::unique_ptr<prova::IppFinto> stampante() {
  return prova::IppFinto::avvia([](const RichiestaIpp&) {
    ipp::Messaggio m = prova::stampanteFinta();
    prova::aggiungi(m, "printer-uuid", {prova::testoIpp(kUuid, ipp::tag::Uri)});
    return prova::risposta(m);
  });
}

std::string uriRichiesta(const RichiestaIpp& r) {
  if (!r.messaggio) return "";
  const ipp::Attributo* a = r.messaggio->trova("printer-uri");
  return a == nullptr || a->valori.empty() || !a->valori[0].testo() ? "" : *a->valori[0].testo();
}

// A printer that answers plain requests with 426, or one whose port speaks only TLS (it closes a
// plain connection), read over TLS 1.2 and 1.3: the record of the same printer read in plain, with
// "ipps" and the certificate's fingerprint.
TEST(LetturaIpps, StampanteCheVuoleTlsLettaSuTls) {
  std::string motivo;
  auto certificato = prova::CertificatoProva::crea(&motivo);
  if (!certificato) GTEST_SKIP() << motivo;
  auto dietro = stampante();
  ASSERT_NE(dietro, nullptr);
  auto inChiaro = ipp::leggiStampante("127.0.0.1", dietro->porta());
  ASSERT_TRUE(inChiaro && *inChiaro);
  Stampante attesa = **inChiaro;
  EXPECT_EQ(attesa.Protocollo, "ipp");
  EXPECT_EQ(attesa.Certificato, "");
  EXPECT_EQ(attesa.UuidIpp, kUuid);
  EXPECT_EQ(json(attesa).find("certificato"), std::string::npos);

  const struct {
    const char* caso;
    bool rispondeCon426;
    prova::VersioneTls massima;
  } casi[] = {
      {"426, TLS 1.3", true, prova::VersioneTls::v13},
      {"426, TLS 1.2", true, prova::VersioneTls::v12},
      {"solo TLS, 1.3", false, prova::VersioneTls::v13},
      {"solo TLS, 1.2", false, prova::VersioneTls::v12},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    auto richiede = prova::IppFinto::avvia(
        [](const RichiestaIpp&) { return RispostaIppFinta{.stato = 426}; });
    ASSERT_NE(richiede, nullptr);
    prova::OpzioniTls opzioni{.certificato = certificato.get(),
                              .cifrato = dietro->porta(),
                              .massima = c.massima};
    if (c.rispondeCon426) opzioni.piano = richiede->porta();
    auto tls = prova::TlsFinto::avvia(opzioni);
    ASSERT_NE(tls, nullptr);
    const std::size_t prima = dietro->richieste().size();

    auto letta = ipp::leggiStampante("127.0.0.1", tls->porta());
    ASSERT_TRUE(letta) << letta.error().messaggio();
    ASSERT_TRUE(letta->has_value());
    Stampante s = **letta;
    EXPECT_EQ(s.Protocollo, "ipps");
    EXPECT_EQ(s.Certificato, certificato->impronta());
    EXPECT_EQ(s.UuidIpp, kUuid);
    // One plain request, then one over TLS: the first path answered.
    EXPECT_EQ(tls->connessioniInChiaro(), 1);
    EXPECT_EQ(tls->negoziazioni(), 1);
    const auto richieste = dietro->richieste();
    ASSERT_EQ(richieste.size(), prima + 1);
    EXPECT_EQ(richieste.back().percorso, "/ipp/print");
    EXPECT_EQ(uriRichiesta(richieste.back()),
              "ipps://127.0.0.1:" + std::to_string(tls->porta()) + "/ipp/print");
    if (c.rispondeCon426) {
      ASSERT_EQ(richiede->richieste().size(), 1u);
      EXPECT_EQ(uriRichiesta(richiede->richieste()[0]),
                "ipp://127.0.0.1:" + std::to_string(tls->porta()) + "/ipp/print");
    }

    const std::string testo = json(s);
    EXPECT_NE(testo.find("\"protocollo\": \"ipps\",\n      \"certificato\": \"" +
                         certificato->impronta() + "\",\n"),
              std::string::npos)
        << testo;
    EXPECT_EQ(testo.find(kUuid), std::string::npos) << testo;
    s.Protocollo = attesa.Protocollo;
    s.Certificato.clear();
    s.LettaIl = attesa.LettaIl;
    s.Durata = attesa.Durata;
    EXPECT_EQ(json(s), json(attesa));

    // The colour split beside an SNMP reading takes the same way.
    auto divisione = ipp::leggiBnColore("127.0.0.1", tls->porta());
    ASSERT_TRUE(divisione) << divisione.error().messaggio();
    EXPECT_EQ(divisione->bn, 1000);
    EXPECT_EQ(divisione->colore, 500);
  }
}

// Peers that break TLS: each ends within the request's limit with an error of its own, the first
// path's plain request and one TLS connection, no more.
TEST(LetturaIpps, PariTlsOstiliSonoUnErroreEntroIlLimite) {
  std::string motivo;
  auto certificato = prova::CertificatoProva::crea(&motivo);
  if (!certificato) GTEST_SKIP() << motivo;
  auto dietro = stampante();
  ASSERT_NE(dietro, nullptr);
  auto richiede =
      prova::IppFinto::avvia([](const RichiestaIpp&) { return RispostaIppFinta{.stato = 426}; });
  ASSERT_NE(richiede, nullptr);

  const struct {
    const char* caso;
    prova::ModoTls modo;
    prova::VersioneTls minima, massima;
    bool rispondeCon426;
    const char* nelMessaggio;
  } casi[] = {
      {"negoziazione senza fine", prova::ModoTls::muto, prova::VersioneTls::v12,
       prova::VersioneTls::v13, false, "negoziazione TLS: tempo scaduto"},
      {"426, poi negoziazione senza fine", prova::ModoTls::muto, prova::VersioneTls::v12,
       prova::VersioneTls::v13, true, "negoziazione TLS: tempo scaduto"},
      {"certificato illeggibile", prova::ModoTls::spazzatura, prova::VersioneTls::v12,
       prova::VersioneTls::v13, false, "negoziazione TLS: certificato della stampante illeggibile"},
      {"chiude dopo la negoziazione", prova::ModoTls::chiude, prova::VersioneTls::v12,
       prova::VersioneTls::v13, false, "risposta troncata"},
      {"solo TLS 1.1", prova::ModoTls::inoltra, prova::VersioneTls::v11, prova::VersioneTls::v11,
       true, "negoziazione TLS: tlsv1 alert protocol version"},
  };
  const auto limite = 1500ms;
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    prova::OpzioniTls opzioni{.certificato = certificato.get(),
                              .modo = c.modo,
                              .cifrato = dietro->porta(),
                              .minima = c.minima,
                              .massima = c.massima};
    if (c.rispondeCon426) opzioni.piano = richiede->porta();
    auto tls = prova::TlsFinto::avvia(opzioni);
    ASSERT_NE(tls, nullptr);
    const auto inizio = Orologio::now();
    std::string impronta = "mai scritta";
    auto r = ipp::getPrinterAttributes("127.0.0.1", tls->porta(), ipp::attributiLettura(),
                                       ipp::Limiti{.richiesta = limite}, &impronta);
    const auto durata = Orologio::now() - inizio;
    ASSERT_FALSE(r);
    const std::string& m = r.error().messaggio();
    EXPECT_TRUE(m.starts_with("IPP su TLS non riuscito: https://127.0.0.1:")) << m;
    EXPECT_NE(m.find(c.nelMessaggio), std::string::npos) << m;
    EXPECT_TRUE(ipp::richiedeTls(r.error()));
    EXPECT_TRUE(ipp::richiedeTls(Errore::avvolgi("ipp: %w", r.error())));
    EXPECT_EQ(impronta, "mai scritta");
    // The plain request and the TLS one, each within its limit; generous for a loaded machine.
    EXPECT_LT(durata, 2 * limite + 3s);
    EXPECT_EQ(tls->connessioniInChiaro(), 1);
    EXPECT_EQ(tls->connessioniTls(), 1);
    if (c.minima == prova::VersioneTls::v11) {
      EXPECT_EQ(tls->negoziazioni(), 0);
    }
  }
  EXPECT_TRUE(dietro->richieste().empty());
}

// Only a port that answered something other than HTTP, or 426, is tried over TLS: a plain request
// that runs out of time, an HTTP error, a printer's refusal are the reading's end.
TEST(LetturaIpps, NessunTlsSenzaMotivo) {
  const struct {
    const char* caso;
    RispostaIppFinta risposta;
    std::chrono::milliseconds attesa;
    const char* nelMessaggio;
  } casi[] = {
      {"nessuna risposta entro il limite", {}, 3s, "tempo limite"},
      {"goccia a goccia", {.corpo = "x", .goccia = 400ms}, 0ms, "tempo limite"},
      {"errore HTTP", {.stato = 500}, 0ms, "HTTP 500"},
      // A TLS alert as the body of an HTTP answer: the answer was HTTP.
      {"spazzatura dopo un'intestazione HTTP",
       {.corpo = std::string("\x15\x03\x03\x00\x02\x02\x46", 7)},
       0ms,
       "non valida"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    auto f = prova::IppFinto::avvia([&](const RichiestaIpp&) {
      std::this_thread::sleep_for(c.attesa);
      return c.risposta;
    });
    ASSERT_NE(f, nullptr);
    auto r = ipp::getPrinterAttributes("127.0.0.1", f->porta(), ipp::attributiLettura(),
                                       ipp::Limiti{.richiesta = 800ms});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().messaggio().find(c.nelMessaggio), std::string::npos)
        << r.error().messaggio();
    EXPECT_FALSE(ipp::richiedeTls(r.error()));
    EXPECT_EQ(f->connessioni(), 1);
  }
}

}  // namespace lettura_ipps_posix_test
}  // namespace lettore
