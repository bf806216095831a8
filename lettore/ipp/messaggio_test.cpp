// The IPP message codec: a real printer's answer decodes to what ipptool shows, what is encoded
// decodes back, and malformed or hostile answers are refused whole.
#include "lettore/ipp/messaggio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace lettore::ipp {
namespace {

const std::string kSemi = LETTORE_SORGENTI "/fuzz/semi/ipp/";

std::vector<std::uint8_t> file(const std::string& nome) {
  std::ifstream f(kSemi + nome, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One "tag, name, value" unit as the wire carries it.
std::string voce(std::uint8_t t, std::string_view nome, std::string_view valore) {
  std::string r(1, static_cast<char>(t));
  r += static_cast<char>(nome.size() >> 8);
  r += static_cast<char>(nome.size());
  r += nome;
  r += static_cast<char>(valore.size() >> 8);
  r += static_cast<char>(valore.size());
  r += valore;
  return r;
}

std::string intero4(std::int32_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
          static_cast<char>(u)};
}

// Version 2.0, successful-ok, request id 7, then `corpo`.
std::string risposta(std::string_view corpo) {
  return std::string("\x02\x00\x00\x00\x00\x00\x00\x07", 8) + std::string(corpo);
}

Risultato<Messaggio> decodificaTesto(const std::string& s) {
  return decodifica(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// Collections nested `livelli` deep, each holding the next under the member "dentro".
std::string annidate(int livelli) {
  std::string r;
  for (int i = 0; i < livelli; ++i) {
    r += voce(tag::InizioCollezione, i == 0 ? "annidata" : "", "");
    r += voce(tag::NomeMembro, "", i + 1 < livelli ? "dentro" : "fondo");
  }
  r += voce(tag::Intero, "", intero4(1));
  for (int i = 0; i < livelli; ++i) r += voce(tag::FineCollezione, "", "");
  return r;
}

TEST(MessaggioIpp, RispostaDiUnaStampanteVera) {
  // What ippeveprinter answered to ipptool (../shared/ipp/risposta-ipptool.txt shows it).
  auto m = decodifica(file("ippeveprinter-lettura"));
  ASSERT_TRUE(m) << m.error().messaggio();
  EXPECT_EQ(m->versioneMaggiore, 1);
  EXPECT_EQ(m->versioneMinore, 1);
  EXPECT_EQ(m->codice, SuccessoOk);

  const Attributo* modello = m->trova("printer-make-and-model");
  ASSERT_NE(modello, nullptr);
  EXPECT_EQ(modello->gruppo, gruppo::Stampante);
  EXPECT_EQ(*modello->valori.at(0).testo(), "Fabbrica Laser 500 Color");
  EXPECT_EQ(*m->trova("printer-impressions-completed")->valori.at(0).intero(), 48213);
  EXPECT_EQ(*m->trova("printer-state")->valori.at(0).intero(), 3);
  EXPECT_EQ(m->trova("printer-state")->valori.at(0).tag, tag::Enum);

  const Collezione* col = m->trova("printer-impressions-completed-col")->valori.at(0).collezione();
  ASSERT_NE(col, nullptr);
  ASSERT_EQ(col->membri.size(), 2u);
  EXPECT_EQ(col->membri[0].nome, "monochrome");
  EXPECT_EQ(*col->membri[0].valori.at(0).intero(), 40107);
  EXPECT_EQ(col->membri[1].nome, "full-color");
  EXPECT_EQ(*col->membri[1].valori.at(0).intero(), 8106);

  const Attributo* forniture = m->trova("printer-supply");
  ASSERT_EQ(forniture->valori.size(), 5u);
  EXPECT_EQ(forniture->valori[4].tag, tag::Ottetti);
  EXPECT_EQ(*forniture->valori[4].testo(),
            "index=5;class=receptacleThatIsFilled;type=wasteToner;unit=percent;maxcapacity=100;"
            "level=-2;colorantname=unknown;");
  EXPECT_EQ(*m->trova("printer-supply-description")->valori[2].testo(), "Magenta Toner");
  EXPECT_EQ(*m->trova("printer-input-tray")->valori[1].testo(),
            "type=sheetFeedAutoRemovableTray;mediafeed=0;mediaxfeed=0;maxcapacity=500;level=250;"
            "status=0;name=Tray 2;");
}

TEST(MessaggioIpp, OgniSemeSiCodificaEDecodificaUguale) {
  for (const char* nome : {"ippeveprinter-lettura", "ippeveprinter-tutto",
                           "ipptool-richiesta-tutto", "collezioni-8-livelli", "valori-vari"}) {
    SCOPED_TRACE(nome);
    auto m = decodifica(file(nome));
    ASSERT_TRUE(m) << m.error().messaggio();
    auto di_nuovo = decodifica(codifica(*m));
    ASSERT_TRUE(di_nuovo) << di_nuovo.error().messaggio();
    EXPECT_EQ(*di_nuovo, *m);
  }
}

TEST(MessaggioIpp, TestoConLinguaFuoriBandaEValoriAggiuntivi) {
  auto m = decodifica(file("valori-vari"));
  ASSERT_TRUE(m) << m.error().messaggio();
  const Attributo* info = m->trova("printer-info");
  EXPECT_EQ(*info->valori.at(0).testo(), "Stampante del corridoio");
  EXPECT_EQ(info->valori.at(0).lingua, "it");
  // no-value and unknown: the attributes are absent, not empty.
  EXPECT_EQ(m->trova("printer-location"), nullptr);
  EXPECT_EQ(m->trova("printer-up-time"), nullptr);
  const Attributo* motivi = m->trova("printer-state-reasons");
  ASSERT_EQ(motivi->valori.size(), 3u);
  EXPECT_EQ(*motivi->valori[2].testo(), "door-open");
  EXPECT_EQ(*m->trova("printer-state")->valori.at(0).intero(), 5);
}

TEST(MessaggioIpp, UnaRichiestaCodificataComeLaScriveIpptool) {
  // ipptool's Get-Printer-Attributes of every attribute, byte for byte.
  Messaggio r;
  r.codice = GetPrinterAttributes;
  auto originale = file("ipptool-richiesta-tutto");
  auto m = decodifica(originale);
  ASSERT_TRUE(m);
  r.idRichiesta = m->idRichiesta;
  r.attributi = m->attributi;
  EXPECT_EQ(codifica(r), originale);
}

TEST(MessaggioIpp, RisposteMalformateSonoRifiutateIntere) {
  const std::string charset = voce(tag::Charset, "attributes-charset", "utf-8");
  const struct {
    const char* caso;
    std::string byte;
  } casi[] = {
      {"vuota", ""},
      {"testata a metà", std::string("\x02\x00\x00", 3)},
      {"senza fine degli attributi", risposta("\x01" + charset)},
      {"lunghezza del valore oltre la fine",
       risposta("\x01" + charset.substr(0, charset.size() - 7) + "\x7f\xff" + "utf\x03")},
      {"lunghezza del nome oltre la fine", risposta(std::string("\x01\x47\xff\xff", 4) + "abc")},
      {"valore aggiuntivo senza attributo",
       risposta("\x01" + voce(tag::Charset, "", "utf-8") + "\x03")},
      {"attributo fuori da un gruppo", risposta(charset + "\x03")},
      {"intero di 2 byte", risposta("\x04" + voce(tag::Intero, "n", "\x00\x01") + "\x03")},
      {"testo con lingua incoerente",
       risposta("\x04" + voce(tag::TestoConLingua, "t", std::string("\x00\x02it\x00\x09x", 7)) +
                "\x03")},
      {"collezione non chiusa",
       risposta("\x04" + voce(tag::InizioCollezione, "c", "") + voce(tag::NomeMembro, "", "m") +
                voce(tag::Intero, "", intero4(1)) + "\x03")},
      {"valore di collezione senza membro",
       risposta("\x04" + voce(tag::InizioCollezione, "c", "") + voce(tag::Intero, "", intero4(1)) +
                voce(tag::FineCollezione, "", "") + "\x03")},
      {"fine di collezione fuori da una collezione",
       risposta("\x04" + voce(tag::FineCollezione, "c", "") + "\x03")},
      {"9 livelli di collezioni", risposta("\x04" + annidate(9) + "\x03")},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    auto m = decodificaTesto(c.byte);
    EXPECT_FALSE(m);
  }
  EXPECT_TRUE(decodificaTesto(risposta("\x04" + annidate(8) + "\x03")));
}

TEST(MessaggioIpp, OgniTroncamentoDiUnaRispostaVeraERifiutato) {
  const auto intera = file("ippeveprinter-lettura");
  ASSERT_FALSE(intera.empty());
  for (std::size_t n = 0; n < intera.size(); ++n) {
    auto m = decodifica(std::span(intera).first(n));
    ASSERT_FALSE(m) << "troncata a " << n << " byte";
  }
}

TEST(MessaggioIpp, OltreUnMebibyteERifiutataEDopoLaFineSiIgnora) {
  // A valid message followed by document data: the data are not part of it.
  std::string ok = risposta("\x04" + voce(tag::Intero, "printer-up-time", intero4(9)) + "\x03");
  auto m = decodificaTesto(ok + "dati del documento");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->trova("printer-up-time")->valori.at(0).intero(), 9);

  std::string grande = ok;
  grande.resize(kMassimaRisposta + 1, 'x');
  auto r = decodificaTesto(grande);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().messaggio().find("1 MiB"), std::string::npos) << r.error().messaggio();
}

}  // namespace
}  // namespace lettore::ipp
