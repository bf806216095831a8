// Reading a printer over IPP against the fake IPP server: the record, the version retry and the
// fallback paths, TLS, and what a hostile or broken peer sends. Runs under Wine too.
#include "lettore/lettura/lettura_ipp.h"

#include <gtest/gtest.h>

#include "lettore/prova/ipp_finto.h"
#include "lettore/uscita/json.h"

namespace lettore {
namespace {

using namespace std::chrono_literals;
using prova::IppFinto;
using prova::RichiestaIpp;
using prova::RispostaIppFinta;

std::string json(const Stampante& s) {
  Lettura l;
  l.Stampanti = std::vector<Stampante>{s};
  return jsonIndentato(l);
}

std::unique_ptr<IppFinto> server(IppFinto::Gestore g) {
  auto s = IppFinto::avvia(std::move(g));
  EXPECT_NE(s, nullptr);
  return s;
}

std::vector<std::string> percorsi(const IppFinto& f) {
  std::vector<std::string> r;
  for (const auto& q : f.richieste()) r.push_back(q.percorso);
  return r;
}

TEST(LetturaIpp, UnaStampanteFintaLettaPerIntero) {
  auto f = server([](const RichiestaIpp&) { return prova::risposta(prova::stampanteFinta()); });
  auto r = ipp::leggiStampante("127.0.0.1", f->porta());
  ASSERT_TRUE(r) << r.error().messaggio();
  ASSERT_TRUE(r->has_value());
  Stampante attesa;
  attesa.IP = "127.0.0.1";
  attesa.Marca = "HP";  // MFG:Hewlett-Packard of the device id
  attesa.Modello = "Finta Laser 300 Color";
  attesa.Matricola = "FNT0001";
  attesa.Nome = "finta";
  attesa.Protocollo = "ipp";
  attesa.AccesaDa = "2 ore 0 minuti";
  attesa.Colori = 2;
  attesa.Contatori = {1500, "impressioni", 1000, 500, "ipp", "", {}};
  attesa.Stato = {"avviso", "in stampa", {"carta esaurita", "toner in esaurimento"}};
  attesa.Consumabili = {{"Nero", "toner", "nero", 8, 100, 8, "in esaurimento"},
                        {"Ciano", "toner", "ciano", 70, 100, 70, "ok"}};
  attesa.Cassetti = {{"Cassetto 1", "", -3, 250, 8, 0}};
  attesa.LettaIl = (*r)->LettaIl;
  attesa.Durata = (*r)->Durata;
  EXPECT_EQ(json(**r), json(attesa));

  // One request, as the issue wants it sent.
  const auto richieste = f->richieste();
  ASSERT_EQ(richieste.size(), 1u);
  EXPECT_EQ(richieste[0].percorso, "/ipp/print");
  ASSERT_TRUE(richieste[0].messaggio);
  const ipp::Messaggio& m = *richieste[0].messaggio;
  EXPECT_EQ(m.versioneMaggiore, 2);
  EXPECT_EQ(m.versioneMinore, 0);
  EXPECT_EQ(m.codice, ipp::GetPrinterAttributes);
  ASSERT_GE(m.attributi.size(), 4u);
  EXPECT_EQ(m.attributi[0].nome, "attributes-charset");
  EXPECT_EQ(*m.attributi[0].valori.at(0).testo(), "utf-8");
  EXPECT_EQ(m.attributi[1].nome, "attributes-natural-language");
  EXPECT_EQ(m.attributi[2].nome, "printer-uri");
  EXPECT_EQ(*m.attributi[2].valori.at(0).testo(),
            "ipp://127.0.0.1:" + std::to_string(f->porta()) + "/ipp/print");
  EXPECT_EQ(m.attributi[3].nome, "requested-attributes");
  EXPECT_EQ(m.attributi[3].valori.size(), ipp::attributiLettura().size());
}

TEST(LetturaIpp, VersioneEPercorsiDiRiserva) {
  using ipp::ErroreClienteNonTrovato;
  using ipp::ErroreServerVersioneNonSupportata;
  const struct {
    const char* caso;
    IppFinto::Gestore gestore;
    std::vector<std::string> percorsi;
    std::vector<int> versioniMaggiori;
  } casi[] = {
      {"solo /ipp (HTTP 404 su /ipp/print)",
       [](const RichiestaIpp& r) {
         if (r.percorso != "/ipp") return RispostaIppFinta{.stato = 404};
         return prova::risposta(prova::stampanteFinta());
       },
       {"/ipp/print", "/ipp"},
       {2, 2}},
      {"solo / (client-error-not-found altrove)",
       [](const RichiestaIpp& r) {
         if (r.percorso != "/") return prova::risposta(prova::soloStato(ErroreClienteNonTrovato));
         return prova::risposta(prova::stampanteFinta());
       },
       {"/ipp/print", "/ipp", "/"},
       {2, 2, 2}},
      {"solo IPP 1.1",
       [](const RichiestaIpp& r) {
         if (!r.messaggio || r.messaggio->versioneMaggiore != 1)
           return prova::risposta(prova::soloStato(ErroreServerVersioneNonSupportata, true));
         auto m = prova::stampanteFinta();
         m.versioneMaggiore = 1;
         m.versioneMinore = 1;
         return prova::risposta(m);
       },
       {"/ipp/print", "/ipp/print"},
       {2, 1}},
      {"solo IPP 1.1 e solo su /ipp: la versione resta 1.1",
       [](const RichiestaIpp& r) {
         if (!r.messaggio || r.messaggio->versioneMaggiore != 1)
           return prova::risposta(prova::soloStato(ErroreServerVersioneNonSupportata, true));
         if (r.percorso != "/ipp") return RispostaIppFinta{.stato = 404};
         return prova::risposta(prova::stampanteFinta());
       },
       {"/ipp/print", "/ipp/print", "/ipp"},
       {2, 1, 1}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    auto f = server(c.gestore);
    auto r = ipp::leggiStampante("127.0.0.1", f->porta());
    ASSERT_TRUE(r) << r.error().messaggio();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->Contatori.Totale, 1500);
    EXPECT_EQ(percorsi(*f), c.percorsi);
    std::vector<int> versioni;
    for (const auto& q : f->richieste())
      versioni.push_back(q.messaggio ? q.messaggio->versioneMaggiore : 0);
    EXPECT_EQ(versioni, c.versioniMaggiori);
  }

  // No printer on any path: three requests, then an error.
  auto f = server([](const RichiestaIpp&) { return RispostaIppFinta{.stato = 404}; });
  auto r = ipp::leggiStampante("127.0.0.1", f->porta());
  ASSERT_FALSE(r);
  EXPECT_FALSE(ipp::richiedeTls(r.error()));
  EXPECT_EQ(percorsi(*f), (std::vector<std::string>{"/ipp/print", "/ipp", "/"}));
}

// HTTP 426 sends the reading over TLS on a new connection; a peer that then does not speak TLS
// ends it within the limit with an error that says so.
TEST(LetturaIpp, StampanteCheVuoleTlsRiconoscibile) {
  auto f = server([](const RichiestaIpp&) { return RispostaIppFinta{.stato = 426}; });
  auto r = ipp::getPrinterAttributes("127.0.0.1", f->porta(), ipp::attributiLettura(),
                                     ipp::Limiti{.richiesta = 1s});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().messaggio().starts_with("IPP su TLS non riuscito: "))
      << r.error().messaggio();
  EXPECT_TRUE(ipp::richiedeTls(r.error())) << r.error().messaggio();
  EXPECT_TRUE(ipp::richiedeTls(Errore::avvolgi("ipp: %w", r.error())));
  EXPECT_EQ(f->richieste().size(), 1u);  // no other plain path is tried
  EXPECT_EQ(f->connessioni(), 2);        // the plain one and the TLS one
}

TEST(LetturaIpp, RisposteGuasteOOstiliSonoUnErroreEntroIlLimite) {
  const std::string buona = prova::risposta(prova::stampanteFinta()).corpo;
  std::string annidata = prova::risposta(prova::soloStato(0)).corpo;
  annidata.pop_back();  // the end-of-attributes tag
  annidata += '\x04';
  for (int i = 0; i < 9; ++i) {
    annidata += std::string("\x34", 1) +
                (i == 0 ? std::string("\x00\x01x", 3) : std::string("\x00\x00", 2)) +
                std::string("\x00\x00", 2);
    annidata += std::string("\x4a\x00\x00\x00\x01m", 6);
  }
  annidata += std::string("\x21\x00\x00\x00\x04\x00\x00\x00\x01", 9);
  for (int i = 0; i < 9; ++i) annidata += std::string("\x37\x00\x00\x00\x00", 5);
  annidata += '\x03';
  std::string oltreLaFine = buona;
  oltreLaFine[oltreLaFine.find("printer-name") + 12] = '\x7f';  // its value length

  const struct {
    const char* caso;
    RispostaIppFinta risposta;
    const char* nelMessaggio;
    // An endless body must meet the 1 MiB bound before the time limit, even where sending 1 MiB
    // takes a loaded machine (or Wine) over a second.
    std::chrono::milliseconds limite = 1s;
  } casi[] = {
      {"spazzatura", {.corpo = "questa non è una risposta IPP"}, "non valida"},
      {"troncata", {.corpo = buona, .chiudiDopo = 200}, "troncata"},
      {"lunghezza oltre la fine", {.corpo = oltreLaFine}, "non valida"},
      {"collezioni a 9 livelli", {.corpo = annidata}, "8 livelli"},
      {"Content-Length oltre 1 MiB", {.corpo = buona, .lunghezza = "5000000"}, "1 MiB"},
      {"Content-Length assurdo",
       {.corpo = buona, .lunghezza = "99999999999999999999"},
       "Content-Length"},
      {"corpo senza fine", {.corpo = buona, .infinita = true}, "1 MiB", 20s},
      {"blocchi senza fine", {.corpo = buona, .chunked = true, .infinita = true}, "1 MiB", 20s},
      {"goccia a goccia", {.corpo = buona, .goccia = 5ms}, "tempo"},
      {"errore HTTP", {.stato = 500}, "HTTP 500"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    auto f = server([&](const RichiestaIpp&) { return c.risposta; });
    auto r = ipp::getPrinterAttributes("127.0.0.1", f->porta(), ipp::attributiLettura(),
                                       ipp::Limiti{.richiesta = c.limite});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().messaggio().find(c.nelMessaggio), std::string::npos)
        << r.error().messaggio();
    EXPECT_FALSE(ipp::richiedeTls(r.error()));
    f->ferma();
  }

  // Nobody listening.
  auto f = server([](const RichiestaIpp&) { return RispostaIppFinta{}; });
  const std::uint16_t porta = f->porta();
  f->ferma();
  f.reset();
  auto r = ipp::leggiStampante("127.0.0.1", porta);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().messaggio().find("connessione"), std::string::npos) << r.error().messaggio();
}

TEST(LetturaIpp, RispostaABlocchiELetturaDelSoloSplit) {
  auto f = server([](const RichiestaIpp&) {
    auto r = prova::risposta(prova::stampanteFinta());
    r.chunked = true;
    r.blocco = 100;
    return r;
  });
  auto r = ipp::leggiStampante("127.0.0.1", f->porta());
  ASSERT_TRUE(r) << r.error().messaggio();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->Consumabili.size(), 2u);

  auto b = ipp::leggiBnColore("127.0.0.1", f->porta());
  ASSERT_TRUE(b) << b.error().messaggio();
  EXPECT_EQ(b->bn, 1000);
  EXPECT_EQ(b->colore, 500);
  const auto richiesta = f->richieste().back();
  ASSERT_TRUE(richiesta.messaggio);
  const ipp::Attributo* chiesti = richiesta.messaggio->trova("requested-attributes");
  ASSERT_NE(chiesti, nullptr);
  ASSERT_EQ(chiesti->valori.size(), 1u);
  EXPECT_EQ(*chiesti->valori[0].testo(), "printer-impressions-completed-col");
}

TEST(LetturaIpp, RisposteCheNonSonoDiUnaStampante) {
  auto senzaStato = prova::stampanteFinta();
  std::erase_if(senzaStato.attributi,
                [](const ipp::Attributo& a) { return a.nome == "printer-state"; });
  auto coda = prova::stampanteFinta();
  for (auto& a : coda.attributi)
    if (a.nome == "printer-uri-supported")
      a.valori = {prova::testoIpp("ipp://127.0.0.1:631/printers/Ufficio", ipp::tag::Uri),
                  prova::testoIpp("ipps://127.0.0.1:631/printers/Ufficio", ipp::tag::Uri)};
  auto classe = coda;
  for (auto& a : classe.attributi)
    if (a.nome == "printer-uri-supported")
      a.valori = {prova::testoIpp("ipp://127.0.0.1:631/classes/Tutte", ipp::tag::Uri)};
  for (const auto& m : {senzaStato, coda, classe}) {
    auto f = server([&](const RichiestaIpp&) { return prova::risposta(m); });
    auto r = ipp::leggiStampante("127.0.0.1", f->porta());
    ASSERT_TRUE(r) << r.error().messaggio();
    EXPECT_FALSE(r->has_value());
  }
  // An IPP error status is a failed exchange, not "no printer".
  auto f = server([](const RichiestaIpp&) { return prova::risposta(prova::soloStato(0x0401)); });
  auto r = ipp::leggiStampante("127.0.0.1", f->porta());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().messaggio().find("client-error-forbidden"), std::string::npos);
}

TEST(LetturaIpp, AllarmiDaiNomiDellaRfc3805) {
  // ippeveprinter does not serve printer-alert: the fake printer does.
  auto f = server([](const RichiestaIpp&) {
    return prova::risposta(prova::stampanteFinta(
        {"severity=critical;training=trained;group=mediaPath;groupindex=1;location=5;code=jam;"
         "time=3600;",
         "severity=4;training=7;group=11;groupindex=2;location=0;code=1104;time=9000;",
         "severity=qualcosa;code=nonEsiste;time=0;"},
        {"Carta  inceppata\n nel vassoio", "Toner quasi finito"}));
  });
  auto r = ipp::leggiStampante("127.0.0.1", f->porta());
  ASSERT_TRUE(r && r->has_value());
  const Stampante& s = **r;
  ASSERT_EQ(s.Allarmi.size(), 3u);
  const Allarme& a = s.Allarmi[0];
  EXPECT_EQ(std::tie(a.Gravita, a.Livello, a.Gruppo, a.Indice, a.Posizione, a.Codice),
            std::make_tuple(3, 4, 13, 1, 5, 8));
  EXPECT_EQ(a.Testo, "Carta inceppata nel vassoio");
  // Up for 7200 s, the alert at 3600 s: an hour before the reading, in whole seconds.
  EXPECT_EQ(a.Dal, std::chrono::floor<std::chrono::seconds>(s.LettaIl - 1h));
  const Allarme& b = s.Allarmi[1];
  EXPECT_EQ(std::tie(b.Gravita, b.Livello, b.Gruppo, b.Indice, b.Posizione, b.Codice),
            std::make_tuple(4, 7, 11, 2, 0, 1104));
  EXPECT_EQ(b.Testo, "Toner quasi finito");
  EXPECT_FALSE(b.Dal);  // later than the uptime: no date
  const Allarme& c = s.Allarmi[2];
  EXPECT_EQ(std::tie(c.Gravita, c.Codice), std::make_tuple(0, 0));
  EXPECT_EQ(c.Testo, "");
  EXPECT_FALSE(c.Dal);
}

// Builds an answer with only these attributes (besides the operation group).
ipp::Messaggio con(std::vector<std::pair<std::string, std::vector<ipp::Valore>>> attributi) {
  auto m = prova::soloStato(0);
  for (auto& [n, v] : attributi) prova::aggiungi(m, n, std::move(v));
  return m;
}

// printer-uuid keys what is remembered of a printer's certificate: kept as given, or not at all
// when it is no short printable URI (cut or cleaned, it would key another printer).
TEST(LetturaIpp, UuidComeDatoOScartato) {
  const std::string buono = "urn:uuid:4509a320-00a0-008f-00b6-002507510eca";
  const struct {
    const char* caso;
    std::string valore, atteso;
  } casi[] = {
      {"urn:uuid", buono, buono},
      {"spazi intorno", "  " + buono + " ", buono},
      {"lungo", "urn:uuid:" + std::string(92, 'a'), ""},
      {"spazio dentro", "urn:uuid:4509a320 00a0", ""},
      {"carattere di controllo", "urn:uuid:4509\x1b[2J", ""},
      {"non ASCII", "urn:uuid:4509a320-\xc3\xa8", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    const auto s = ipp::stampanteDa(
        con({{"printer-uuid", {prova::testoIpp(c.valore, ipp::tag::Uri)}}}), "127.0.0.1", {});
    EXPECT_EQ(s.UuidIpp, c.atteso);
  }
  EXPECT_EQ(ipp::stampanteDa(con({}), "127.0.0.1", {}).UuidIpp, "");
}

TEST(LetturaIpp, MarcaModelloEMatricola) {
  using prova::testoIpp;
  const struct {
    std::string marcaModello, id, marca, modello, matricola;
  } casi[] = {
      {"HP LaserJet M404dn", "MFG:HP;MDL:LaserJet M404dn;SN:CNB1234;", "HP", "HP LaserJet M404dn",
       "CNB1234"},
      {"", "MANUFACTURER:hewlett-packard;MODEL:OfficeJet 9010;SERN: X1 ;", "HP", "OfficeJet 9010",
       "X1"},
      {"Brother HL-L2350DW series", "MFG:Brother;", "Brother", "Brother HL-L2350DW series", ""},
      {"ECOSYS P2135dn", "MFG:Kyocera;MDL:ECOSYS P2135dn;", "Kyocera", "ECOSYS P2135dn", ""},
      {"C332", "MFG:OKI DATA CORP;", "", "C332", ""},  // the whole value must name the brand
      {"C332", "MFG: oki data ;", "OKI", "C332", ""},
      {"M2070 Series", "mfg:SAMSUNG;", "Samsung", "M2070 Series", ""},
      {"MS610de;1.0", "MFG:Lexmark;", "Lexmark", "MS610de", ""},
      {"Stampante", "", "", "Stampante", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.marcaModello + " / " + c.id);
    const auto s = ipp::stampanteDa(con({{"printer-make-and-model", {testoIpp(c.marcaModello)}},
                                         {"printer-device-id", {testoIpp(c.id)}}}),
                                    "127.0.0.1", {});
    EXPECT_EQ(s.Marca, c.marca);
    EXPECT_EQ(s.Modello, c.modello);
    EXPECT_EQ(s.Matricola, c.matricola);
  }
}

TEST(LetturaIpp, StatoDaiMotivi) {
  using prova::interoIpp;
  using prova::testoIpp;
  const struct {
    int stato;
    std::vector<const char*> motivi;
    Stato atteso;
  } casi[] = {
      {3, {"none"}, {"in funzione", "pronta", {}}},
      {5, {"none"}, {"ferma", "altro", {}}},
      {4, {"media-jam"}, {"ferma", "in stampa", {"inceppamento"}}},
      {3, {"cover-open-warning", "door-open-error"}, {"ferma", "pronta", {"sportello aperto"}}},
      {3,
       {"marker-supply-low-warning", "media-low-report", "shutdown-report"},
       {"avviso", "pronta", {"carta in esaurimento", "toner in esaurimento", "fuori linea"}}},
      {3,
       {"output-area-full-warning", "input-tray-missing-warning", "marker-supply-missing-warning"},
       {"avviso",
        "pronta",
        {"cassetto mancante", "consumabile mancante", "vassoio di uscita pieno"}}},
      {3, {"sconosciuto-report", "moving-to-paused-report"}, {"in funzione", "pronta", {}}},
      {9, {}, {"in funzione", "", {}}},
  };
  for (const auto& c : casi) {
    std::vector<ipp::Valore> motivi;
    for (const char* m : c.motivi) motivi.push_back(testoIpp(m, ipp::tag::ParolaChiave));
    auto m = con({{"printer-state", {interoIpp(c.stato, ipp::tag::Enum)}}});
    if (!motivi.empty()) prova::aggiungi(m, "printer-state-reasons", motivi);
    const auto s = ipp::stampanteDa(m, "127.0.0.1", {});
    EXPECT_EQ(s.Stato.Dispositivo, c.atteso.Dispositivo) << c.stato;
    EXPECT_EQ(s.Stato.Stampante, c.atteso.Stampante) << c.stato;
    EXPECT_EQ(s.Stato.Avvisi, c.atteso.Avvisi) << c.stato;
  }
}

// A "-report" reason is information: the device's state stays what the other reasons make it,
// and the warning it names reads exactly as the same reason with "-warning".
TEST(LetturaIpp, MotiviReportComeAvvisiSenzaStato) {
  using prova::interoIpp;
  using prova::testoIpp;
  auto leggi = [](std::vector<std::string> motivi) {
    std::vector<ipp::Valore> v;
    for (auto& m : motivi) v.push_back(testoIpp(std::move(m), ipp::tag::ParolaChiave));
    auto m = con({{"printer-state", {interoIpp(3, ipp::tag::Enum)}}});
    prova::aggiungi(m, "printer-state-reasons", std::move(v));
    return ipp::stampanteDa(m, "127.0.0.1", {}).Stato;
  };
  constexpr const char* kCondizioni[] = {
      "toner-low",
      "marker-supply-low",
      "toner-empty",
      "media-low",
      "media-empty",
      "media-needed",
      "door-open",
      "cover-open",
      "media-jam",
      "offline",
      "shutdown",
      "input-tray-missing",
      "output-tray-missing",
      "marker-supply-missing",
      "output-area-almost-full",
      "output-area-full",
  };
  for (const std::string condizione : kCondizioni) {
    SCOPED_TRACE(condizione);
    const Stato report = leggi({condizione + "-report"});
    const Stato warning = leggi({condizione + "-warning"});
    ASSERT_EQ(warning.Avvisi.size(), 1u);
    EXPECT_EQ(report.Avvisi, warning.Avvisi);
    EXPECT_EQ(report.Dispositivo, "in funzione");
    EXPECT_EQ(report.Stampante, "pronta");
    // Beside another reason it neither raises nor lowers what that one made of the device.
    EXPECT_EQ(leggi({"none", condizione + "-report"}).Dispositivo, "in funzione");
    EXPECT_EQ(leggi({"media-jam-error", condizione + "-report"}).Dispositivo, "ferma");
    EXPECT_EQ(leggi({"cover-open-warning", condizione + "-report"}).Dispositivo, "avviso");
  }
  // The same condition twice, once as a report, gives its text once.
  EXPECT_EQ(leggi({"toner-low-report", "toner-low-warning"}).Avvisi,
            std::vector<std::string>{"toner in esaurimento"});
}

TEST(LetturaIpp, ContatoriColoriEValoriIlleggibili) {
  using prova::interoIpp;
  using prova::testoIpp;
  ipp::Collezione col;
  col.membri.push_back({"monochrome", {interoIpp(300)}});
  col.membri.push_back({"full-color", {interoIpp(200)}});
  col.membri.push_back({"monochrome-two-sided", {interoIpp(100)}});
  // Without a total, the members; one black colorant counted once, "unknown" and waste not at all.
  auto m = con(
      {{"printer-impressions-completed-col", {ipp::Valore{ipp::tag::InizioCollezione, col, {}}}},
       {"printer-supply",
        {testoIpp(
             "class=supplyThatIsConsumed;type=toner;colorantname=Black;level=abc;maxcapacity=100;",
             ipp::tag::Ottetti),
         testoIpp("class=3;type=33;colorantname= black ;level=50;maxcapacity=x;",
                  ipp::tag::Ottetti),
         testoIpp("class=receptacleThatIsFilled;type=wasteToner;colorantname=cyan;level=-3;",
                  ipp::tag::Ottetti),
         testoIpp("class=supplyThatIsConsumed;type=opc;colorantname=unknown;level=0;",
                  ipp::tag::Ottetti),
         testoIpp("rubbish", ipp::tag::Ottetti)}},
       {"printer-supply-description", {testoIpp("Toner"), testoIpp("Unità toner")}},
       {"printer-up-time", {testoIpp("non un numero")}}});
  auto s = ipp::stampanteDa(m, "127.0.0.1", {});
  EXPECT_EQ(s.Contatori.Totale, 500);
  EXPECT_EQ(s.Contatori.BN, 300);
  EXPECT_EQ(s.Contatori.Colore, 200);
  EXPECT_EQ(s.Colori, 1);
  EXPECT_EQ(s.AccesaDa, "");
  ASSERT_EQ(s.Consumabili.size(), 5u);
  const std::vector<Consumabile> attesi = {
      {"Toner", "toner", "nero", std::nullopt, 100, std::nullopt, "sconosciuto"},
      {"Unità toner", "unità toner", "nero", 50, std::nullopt, std::nullopt, "sconosciuto"},
      {"", "toner di scarto", "ciano", -3, std::nullopt, std::nullopt, "presente"},
      {"", "tamburo", "", 0, std::nullopt, std::nullopt, "esaurito"},
      {"", "sconosciuto", "", std::nullopt, std::nullopt, std::nullopt, "sconosciuto"},
  };
  Stampante attesa = s;
  attesa.Consumabili = attesi;
  EXPECT_EQ(json(s), json(attesa));

  // A single-colour printer with a total and no split: the total is black and white.
  auto mono = con({{"printer-impressions-completed", {interoIpp(4000)}},
                   {"printer-supply",
                    {testoIpp("class=supplyThatIsConsumed;type=toner;colorantname=black;",
                              ipp::tag::Ottetti)}}});
  s = ipp::stampanteDa(mono, "127.0.0.1", {});
  EXPECT_EQ(s.Contatori.Totale, 4000);
  EXPECT_EQ(s.Contatori.BN, 4000);
  EXPECT_FALSE(s.Contatori.Colore);
  EXPECT_EQ(s.Contatori.Fonte, "ipp");
  EXPECT_EQ(s.Contatori.Unita, "impressioni");

  // No counter at all: no total, no unit, no source.
  s = ipp::stampanteDa(con({}), "127.0.0.1", {});
  EXPECT_FALSE(s.Contatori.Totale);
  EXPECT_EQ(s.Contatori.Unita, "");
  EXPECT_EQ(s.Contatori.Fonte, "");
}

}  // namespace
}  // namespace lettore
