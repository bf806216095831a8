// The update check against the real test receiver, with keys and signatures made by openssl and
// stand-ins of a new version built for the tests: a good update replaces the program, and every
// refused answer leaves the program byte for byte as it was, no .nuovo, and its log line. Runs on
// Linux and, as the .exe, under Wine.
#include "lettore/invio/aggiornamento.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "lettore/base/base64.h"
#include "lettore/piattaforma/blocco.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/firma.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/firme.h"
#include "lettore/prova/ricevitore.h"

namespace lettore::aggiornamento {
namespace aggiornamento_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kChiaveCliente = "qr_" + std::string(40, 'K');
// The fixed "now" of the tests: 2026-12-19 11:00:00 UTC.
const std::chrono::sys_seconds kAdesso = *leggiIstante("2026-12-19T11:00:00Z");
const std::string kScadenza = "2027-01-19T00:00:00Z";
const std::string kProgrammaVecchio = "il programma in uso, byte per byte\n";

std::string leggiTutto(const std::string& percorso) {
  std::ifstream f(percorsoDa(percorso), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void scriviTutto(const std::string& percorso, const std::string& dati) {
  std::ofstream f(percorsoDa(percorso), std::ios::binary | std::ios::trunc);
  f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
}

bool perWindows() { return piattaforma::sistemaDelProgramma().starts_with("windows"); }

std::string sostituto(const std::string& variante) {
  return leggiTutto(testoDa(percorsoDa(LETTORE_SOSTITUTI) /
                            percorsoDa("sostituto_" + variante + (perWindows() ? ".exe" : ""))));
}

std::string sha256(const std::string& percorso) {
  auto h = firma::sha256File(percorso);
  std::string r;
  for (std::uint8_t b : *h) r += fmt::format("{:02x}", b);
  return r;
}

std::string ultimaRiga(const std::string& cartella) {
  std::string registro = leggiTutto(cartella + "/lettore.log");
  while (!registro.empty() && registro.back() == '\n') registro.pop_back();
  std::string riga = registro.substr(registro.rfind('\n') + 1);
  // "YYYY-MM-DD HH:MM:SS " in front.
  return riga.size() > 20 ? riga.substr(20) : riga;
}

// The manifest's fields as a provider writes them; each case changes what it needs.
struct CampiManifesto {
  std::string versione = "\"0.6.0\"";
  std::string sistema;
  std::string percorso = "\"/v1/aggiornamento/lettore-0.6.0\"";
  std::string sha256;
  std::string dimensione;
  std::string scadenza = "\"" + kScadenza + "\"";

  std::string testo() const {
    return fmt::format(
        R"({{"versione": {}, "sistema": {}, "percorso": {}, "sha256": {}, "dimensione": {}, "scadenza": {}, "note": "ignorata"}})",
        versione, sistema, percorso, sha256, dimensione, scadenza);
  }
};

class Aggiornamento : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!prova::opensslPresente()) GTEST_SKIP() << "serve openssl";
    ricevitore_ = prova::Ricevitore::avvia();
    ASSERT_NE(ricevitore_, nullptr);
    chiavi_ = cartella_ / "chiavi";
    dati_ = cartella_ / "dati";
    fs::create_directories(percorsoDa(chiavi_));
    fs::create_directories(percorsoDa(dati_));
    fs::create_directories(percorsoDa(cartella_ / "programma"));
    ASSERT_TRUE(prova::nuovaChiave(chiavi_, "fornitore"));
    ASSERT_TRUE(prova::nuovaChiave(chiavi_, "estranea"));
    pubblica_ = prova::chiavePubblica(chiavi_, "fornitore").value_or("");
    ASSERT_FALSE(pubblica_.empty());
    ambiente_.programma =
        cartella_ / (perWindows() ? "programma/lettore.exe" : "programma/lettore");
    ambiente_.cartellaDati = dati_;
    ambiente_.versione = "0.5.0";
    ambiente_.adesso = [this] { return adesso_; };
    ambiente_.limiteVerifica = 2s;
    scriviTutto(ambiente_.programma, kProgrammaVecchio);
    // The replacement keeps these bits (where the system has them): the new program runs.
    (void)piattaforma::impostaPermessi(ambiente_.programma, 0750);
    nuovo_ = sostituto("060");
  }

  std::string sistema() const { return std::string(piattaforma::sistemaDelProgramma()); }

  CampiManifesto campi(const std::string& file) const {
    CampiManifesto c;
    c.sistema = "\"" + sistema() + "\"";
    c.sha256 = "\"" + impronta(file) + "\"";
    c.dimensione = std::to_string(file.size());
    return c;
  }
  // The SHA-256 of `contenuto` in lowercase hexadecimal, through a file.
  static std::string impronta(const std::string& contenuto) {
    prova::CartellaTemporanea t;
    scriviTutto(t / "f", contenuto);
    return sha256(t / "f");
  }

  // The answer body for `manifesto` signed by `chiave`.
  std::string risposta(const std::string& manifesto, const std::string& chiave = "fornitore") {
    auto f = prova::firma(chiavi_, chiave, manifesto);
    EXPECT_TRUE(f.has_value());
    return fmt::format(R"({{"manifesto": "{}", "firma": "{}"}})", codificaBase64(manifesto),
                       codificaBase64(f.value_or("")));
  }

  std::string percorsoChiamata() const {
    return "/v1/aggiornamento?versione=0.5.0&sistema=" + sistema();
  }

  void offri(const std::string& corpo, prova::RispostaFinta file) {
    ricevitore_->risposta(percorsoChiamata(), {.stato = 200, .corpo = corpo});
    ricevitore_->risposta("/v1/aggiornamento/lettore-0.6.0", std::move(file));
  }

  void controllaOra() {
    controlla(ricevitore_->indirizzo(), kChiaveCliente, {pubblica_}, ambiente_);
  }

  nlohmann::json stato() const {
    return nlohmann::json::parse(leggiTutto(dati_ + "/aggiornamento.json"), nullptr, false);
  }

  prova::CartellaTemporanea cartella_;
  std::unique_ptr<prova::Ricevitore> ricevitore_;
  std::string chiavi_, dati_, pubblica_, nuovo_;
  Ambiente ambiente_;
  std::chrono::system_clock::time_point adesso_ = kAdesso;
};

TEST_F(Aggiornamento, UnAggiornamentoBuonoSostituisceIlProgrammaEUnoRipetutoVieneRifiutato) {
  const std::string corpo = risposta(campi(nuovo_).testo());
  offri(corpo, {.stato = 200, .corpo = nuovo_});
  controllaOra();
  EXPECT_EQ(ultimaRiga(dati_), "aggiornamento installato: 0.5.0 \u2192 0.6.0");
  EXPECT_TRUE(leggiTutto(ambiente_.programma) == nuovo_);
  EXPECT_FALSE(fs::exists(percorsoDa(ambiente_.programma + ".nuovo")));
  auto e = piattaforma::eseguiConLimite(ambiente_.programma, {"versione"}, 10s);
  EXPECT_EQ(e.stato, 0);
  EXPECT_EQ(e.uscita, "Lettore Quorin 0.6.0\r\n");
  nlohmann::json s = stato();
  EXPECT_EQ(s.value("esito", ""), "installato");
  EXPECT_EQ(s.value("versione_massima", ""), "0.6.0");
  EXPECT_EQ(s.value("installata", ""), "0.6.0");
  EXPECT_EQ(s.value("installata_il", ""), "2026-12-19T11:00:00Z");
  EXPECT_EQ(s.value("ultimo_controllo", ""), "2026-12-19T11:00:00Z");

  const std::vector<prova::RichiestaRicevuta> richieste = ricevitore_->richieste();
  ASSERT_EQ(richieste.size(), 2u);
  EXPECT_EQ(richieste[0].percorso, percorsoChiamata());
  EXPECT_EQ(richieste[1].percorso, "/v1/aggiornamento/lettore-0.6.0");
  for (const auto& r : richieste)
    EXPECT_EQ(r.intestazione("Authorization").value_or(""), "Bearer " + kChiaveCliente);

  // The next day the same signed answer is replayed, to a program that still calls itself 0.5.0
  // (the stand-in for a downgrade after an install): the highest accepted version refuses it.
  scriviTutto(ambiente_.programma, kProgrammaVecchio);
  adesso_ += 25h;
  controllaOra();
  EXPECT_EQ(ultimaRiga(dati_), "aggiornamento rifiutato: versione 0.6.0 non successiva a 0.6.0");
  EXPECT_EQ(leggiTutto(ambiente_.programma), kProgrammaVecchio);
  EXPECT_EQ(stato().value("versione_massima", ""), "0.6.0");
}

TEST_F(Aggiornamento, OgniRispostaRifiutataLasciaIlProgrammaComEra) {
  const std::string nostro = sistema();
  const std::string altro = perWindows() ? "linux-x86_64" : "windows-x86_64";
  auto firmato = [&](std::function<void(CampiManifesto&)> cambia) {
    CampiManifesto c = campi(nuovo_);
    cambia(c);
    return risposta(c.testo());
  };
  auto campoErrato = [&](std::string nome, std::string valore) {
    return std::pair{firmato([&](CampiManifesto& c) {
                       if (nome == "versione") c.versione = valore;
                       if (nome == "sistema") c.sistema = valore;
                       if (nome == "percorso") c.percorso = valore;
                       if (nome == "sha256") c.sha256 = valore;
                       if (nome == "dimensione") c.dimensione = valore;
                       if (nome == "scadenza") c.scadenza = valore;
                     }),
                     "manifesto non valido: campo \"" + nome + "\""};
  };
  const std::string buono = campi(nuovo_).testo();
  const std::string der = prova::firma(chiavi_, "fornitore", buono).value_or("");
  ASSERT_GE(der.size(), 8u);
  // r with one needless leading zero: lengths of the sequence and of r grow by one.
  std::string nonMinima = der;
  nonMinima[1] = static_cast<char>(nonMinima[1] + 1);
  nonMinima[3] = static_cast<char>(nonMinima[3] + 1);
  nonMinima.insert(4, 1, '\0');
  auto conFirma = [&](const std::string& manifesto, const std::string& f) {
    return fmt::format(R"({{"manifesto": "{}", "firma": "{}"}})", codificaBase64(manifesto),
                       codificaBase64(f));
  };
  std::string girato = buono;
  girato[10] = static_cast<char>(girato[10] ^ 0x01);

  struct Caso {
    std::string nome;
    std::string corpo;
    prova::RispostaFinta file;
    std::string motivo;
  };
  const prova::RispostaFinta file{.stato = 200, .corpo = nuovo_};
  std::vector<Caso> casi = {
      {"non JSON", "non json", file, "risposta non valida: non è un oggetto JSON"},
      {"senza firma", R"({"manifesto": "e30="})", file, "risposta non valida: manca \"firma\""},
      {"base64 con a capo", R"({"manifesto": "e30=\n", "firma": "AA=="})", file,
       "risposta non valida: \"manifesto\" non è base64"},
      {"manifesto troppo lungo", conFirma(std::string(4097, ' '), der), file,
       "risposta non valida: manifesto oltre 4096 byte"},
      {"chiave sbagliata", risposta(buono, "estranea"), file, "firma non valida"},
      {"firma di altri byte",
       conFirma(buono, prova::firma(chiavi_, "fornitore", buono + " ").value_or("")), file,
       "firma non valida"},
      {"un bit cambiato nel manifesto", conFirma(girato, der), file, "firma non valida"},
      {"DER non minimo", conFirma(buono, nonMinima), file, "firma non valida"},
      {"byte dopo la firma", conFirma(buono, der + std::string(1, '\0')), file, "firma non valida"},
  };
  for (auto [nome, valore] : std::vector<std::pair<std::string, std::string>>{
           {"versione", "\"0.6\""},
           {"versione", "\"0.06.0\""},
           {"versione", "\"+0.6.0\""},
           {"versione", "\"0.123456.0\""},
           {"versione", "6"},
           {"sistema", "7"},
           {"percorso", "\"/v1/altro/lettore\""},
           {"percorso", "\"/v1/aggiornamento/..\""},
           {"percorso", "\"/v1/aggiornamento/a/b\""},
           {"percorso", "\"/v1/aggiornamento/" + std::string(101, 'a') + "\""},
           {"sha256", "\"" + std::string(64, 'A') + "\""},
           {"sha256", "\"" + std::string(63, 'a') + "\""},
           {"dimensione", "0"},
           {"dimensione", "67108865"},
           {"dimensione", "-1"},
           {"dimensione", "1.5"},
           {"dimensione", "\"10\""},
           {"scadenza", "\"2027-01-19 00:00:00Z\""},
           {"scadenza", "\"2027-02-30T00:00:00Z\""},
           {"scadenza", "\"2027-01-19T00:00:00+01:00\""}}) {
    auto [corpo, motivo] = campoErrato(nome, valore);
    casi.push_back({nome + " " + valore, corpo, file, motivo});
  }
  casi.push_back({"altro sistema",
                  firmato([&](CampiManifesto& c) { c.sistema = "\"" + altro + "\""; }), file,
                  fmt::format("sistema \"{}\" diverso da \"{}\"", altro, nostro)});
  casi.push_back({"stessa versione", firmato([](CampiManifesto& c) { c.versione = "\"0.5.0\""; }),
                  file, "versione 0.5.0 non successiva a 0.5.0"});
  casi.push_back({"versione più vecchia",
                  firmato([](CampiManifesto& c) { c.versione = "\"0.4.99\""; }), file,
                  "versione 0.4.99 non successiva a 0.5.0"});
  casi.push_back({"scaduto",
                  firmato([](CampiManifesto& c) { c.scadenza = "\"2026-12-19T11:00:00Z\""; }), file,
                  "manifesto scaduto il 2026-12-19T11:00:00Z"});
  casi.push_back({"corpo più lungo",
                  risposta(buono),
                  {.stato = 200, .corpo = nuovo_ + std::string(300000, 'x')},
                  "scaricamento oltre la dimensione del manifesto"});
  casi.push_back({"corpo più corto",
                  risposta(buono),
                  {.stato = 200, .corpo = nuovo_.substr(0, nuovo_.size() - 1)},
                  fmt::format("dimensione diversa dal manifesto ({} byte invece di {})",
                              nuovo_.size() - 1, nuovo_.size())});
  std::string altroContenuto = nuovo_;
  altroContenuto[100] = static_cast<char>(altroContenuto[100] ^ 0x20);
  casi.push_back({"SHA-256 diverso",
                  risposta(buono),
                  {.stato = 200, .corpo = altroContenuto},
                  "impronta SHA-256 diversa dal manifesto"});
  casi.push_back(
      {"rinvio dello scaricamento",
       risposta(buono),
       {.stato = 302, .intestazioni = {{"Location", ricevitore_->indirizzo() + "/altro"}}},
       "scaricamento: il ricevitore ha risposto 302 "});
  casi.push_back({"file mancante",
                  risposta(buono),
                  {.stato = 404, .corpo = R"({"errore":"nessun file"})"},
                  "scaricamento: il ricevitore ha risposto 404 nessun file"});
  auto conProgramma = [&](const std::string& variante, std::string motivo) {
    const std::string p = sostituto(variante);
    return Caso{variante,
                risposta(campi(p).testo()),
                {.stato = 200, .corpo = p},
                "il nuovo programma non ha superato la verifica: " + motivo};
  };
  casi.push_back(conProgramma("070", "ha scritto \"Lettore Quorin 0.7.0\""));
  casi.push_back(conProgramma("uscita1", "uscito con stato 1"));
  casi.push_back(conProgramma("sospeso", "nessuna fine entro 2 secondi"));

  ricevitore_->risposta("/altro", {.stato = 200, .corpo = nuovo_});
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove(percorsoDa(dati_ + "/aggiornamento.json"));
    offri(c.corpo, c.file);
    const auto inizio = std::chrono::steady_clock::now();
    controllaOra();
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 8s);
    EXPECT_EQ(ultimaRiga(dati_), "aggiornamento rifiutato: " + c.motivo);
    EXPECT_TRUE(leggiTutto(ambiente_.programma) == kProgrammaVecchio);
    EXPECT_FALSE(fs::exists(percorsoDa(ambiente_.programma + ".nuovo")));
    nlohmann::json s = stato();
    EXPECT_EQ(s.value("esito", ""), "rifiutato");
    EXPECT_EQ(s.value("motivo", ""), c.motivo);
    EXPECT_EQ(s.value("ultimo_controllo", ""), "2026-12-19T11:00:00Z");
    EXPECT_FALSE(s.contains("versione_massima"));
  }
  // The redirect was never followed.
  for (const auto& r : ricevitore_->richieste()) EXPECT_NE(r.percorso, "/altro");
}

// The download has a limit of its own for the whole body (15 minutes in the program, 1 second
// here), and a connection cut part-way through the body is a failed download, not a short file.
TEST_F(Aggiornamento, ScaricamentoLentoOInterrotto) {
  ambiente_.limiteScaricamento = 1s;
  struct Caso {
    const char* nome;
    prova::RispostaFinta file;
    std::string motivo;
    std::string oppure;  // WinHTTP ends a cut body as if it were whole: the size check refuses it
  };
  const std::string intestazioni =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(nuovo_.size()) + "\r\n\r\n";
  const std::vector<Caso> casi = {
      {"lento",
       {.stato = 200, .corpo = nuovo_, .ritardo = 3000ms},
       "scaricamento: ricevitore non raggiungibile: tempo scaduto",
       "-"},
      {"interrotto",
       {.stato = 200, .corpo = nuovo_, .chiudiDopo = intestazioni.size() + 100},
       "scaricamento: ricevitore non raggiungibile: ",
       "dimensione diversa dal manifesto ("},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove(percorsoDa(dati_ + "/aggiornamento.json"));
    offri(risposta(campi(nuovo_).testo()), c.file);
    controllaOra();
    const std::string riga = ultimaRiga(dati_);
    EXPECT_TRUE(riga.starts_with("aggiornamento rifiutato: " + c.motivo) ||
                riga.starts_with("aggiornamento rifiutato: " + c.oppure))
        << riga;
    EXPECT_TRUE(leggiTutto(ambiente_.programma) == kProgrammaVecchio);
    EXPECT_FALSE(fs::exists(percorsoDa(ambiente_.programma + ".nuovo")));
  }
}

TEST_F(Aggiornamento, SenzaChiaviNessunaRichiesta) {
  ricevitore_->risposta(percorsoChiamata(), {.stato = 204});
  controlla(ricevitore_->indirizzo(), kChiaveCliente, {}, ambiente_);
  EXPECT_TRUE(ricevitore_->richieste().empty());
  EXPECT_FALSE(fs::exists(percorsoDa(dati_ + "/aggiornamento.json")));
}

TEST_F(Aggiornamento, AlPiuUnControlloOgni24Ore) {
  ricevitore_->risposta(percorsoChiamata(), {.stato = 204});
  controllaOra();
  adesso_ += 23h + 59min;
  controllaOra();
  EXPECT_EQ(ricevitore_->richieste().size(), 1u);
  adesso_ += 2min;
  controllaOra();
  EXPECT_EQ(ricevitore_->richieste().size(), 2u);
  EXPECT_EQ(stato().value("ultimo_controllo", ""), "2026-12-20T11:01:00Z");
  EXPECT_EQ(stato().value("esito", ""), "nessuno");
}

TEST_F(Aggiornamento, SoloLeRisposte200204E404FissanoLOra) {
  struct Caso {
    int stato;
    std::string corpo;
    bool fissa;
    std::string riga;  // the log's last line, "" for none
  };
  const std::vector<Caso> casi = {
      {204, "", true, ""},
      {404, R"({"errore":"percorso sconosciuto"})", true, ""},
      {200, "{}", true, "aggiornamento rifiutato: risposta non valida: manca \"manifesto\""},
      {500, R"({"errore":"guasto"})", false, "aggiornamento: il ricevitore ha risposto 500 guasto"},
      {401, "", false, "aggiornamento: chiave non riconosciuta dal ricevitore"},
      {403, "", false, "aggiornamento: chiave disattivata: contattare Quorin Office"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.stato);
    fs::remove(percorsoDa(dati_ + "/aggiornamento.json"));
    fs::remove(percorsoDa(dati_ + "/lettore.log"));
    ricevitore_->risposta(percorsoChiamata(), {.stato = c.stato, .corpo = c.corpo});
    controllaOra();
    EXPECT_EQ(fs::exists(percorsoDa(dati_ + "/aggiornamento.json")), c.fissa);
    EXPECT_EQ(ultimaRiga(dati_), c.riga);
    EXPECT_EQ(leggiTutto(ambiente_.programma), kProgrammaVecchio);
  }
  // No answer at all: nothing stored, the next run asks again.
  fs::remove(percorsoDa(dati_ + "/aggiornamento.json"));
  const std::string indirizzo = ricevitore_->indirizzo();
  ricevitore_->ferma();
  controlla(indirizzo, kChiaveCliente, {pubblica_}, ambiente_);
  EXPECT_FALSE(fs::exists(percorsoDa(dati_ + "/aggiornamento.json")));
  EXPECT_TRUE(ultimaRiga(dati_).starts_with("aggiornamento: ricevitore non raggiungibile: "))
      << ultimaRiga(dati_);
}

TEST_F(Aggiornamento, LaRigaDiStato) {
  EXPECT_EQ(descriviStato(dati_, false), "spenti (nessuna chiave)");
  EXPECT_EQ(descriviStato(dati_, true), "mai controllati");
  ricevitore_->risposta(percorsoChiamata(), {.stato = 204});
  controllaOra();
  const std::string ora = [] {
    const std::tm t = piattaforma::oraLocale(std::chrono::system_clock::to_time_t(kAdesso));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min);
  }();
  EXPECT_EQ(descriviStato(dati_, true), "ultimo controllo " + ora + ", nessuno disponibile");
  adesso_ += 25h;
  ricevitore_->risposta(percorsoChiamata(), {.stato = 200, .corpo = "{}"});
  controllaOra();
  EXPECT_TRUE(descriviStato(dati_, true)
                  .ends_with(", rifiutato: risposta non valida: manca \"manifesto\""));
  adesso_ += 25h;
  offri(risposta(campi(nuovo_).testo()), {.stato = 200, .corpo = nuovo_});
  controllaOra();
  EXPECT_TRUE(descriviStato(dati_, true).starts_with("0.6.0 installato il "));
}

TEST_F(Aggiornamento, IlRiordinoTogliePiuNuovoVecchioETemporanei) {
  const std::vector<std::string> via = {
      ambiente_.programma + ".nuovo", ambiente_.programma + ".vecchio",
      dati_ + "/lettore.json.ab12.tmp", dati_ + "/aggiornamento.json.cd34.tmp"};
  const std::vector<std::string> restano = {dati_ + "/altro.tmp", dati_ + "/lettore.json",
                                            cartella_ / "programma/altro.nuovo"};
  for (const auto& p : via) scriviTutto(p, "x");
  for (const auto& p : restano) scriviTutto(p, "x");
  {
    // Another run that holds the update lock is at work: nothing of its is touched, and this
    // run does not check either.
    auto altro = piattaforma::BloccoFile::prova(dati_ + "/aggiornamento.blocco");
    ASSERT_TRUE(altro && *altro);
    riordina(ambiente_.programma, dati_, true);
    for (const auto& p : via) EXPECT_TRUE(fs::exists(percorsoDa(p))) << p;
    ricevitore_->risposta(percorsoChiamata(), {.stato = 204});
    controllaOra();
    EXPECT_TRUE(ricevitore_->richieste().empty());
  }
  riordina(ambiente_.programma, dati_, true);
  for (const auto& p : via) EXPECT_FALSE(fs::exists(percorsoDa(p))) << p;
  for (const auto& p : restano) EXPECT_TRUE(fs::exists(percorsoDa(p))) << p;
  EXPECT_EQ(leggiTutto(ambiente_.programma), kProgrammaVecchio);
}

// The installed version's first run registers the task again (within the 24 hours, before any
// request), once; a failed registration is logged and tried again at the next run. The run that
// installed it, and a run of another version, leave the task alone.
TEST_F(Aggiornamento, LaPrimaCorsaDellaVersioneInstallataRegistraDiNuovoLAttivita) {
  int registrazioni = 0;
  bool riesce = false;
  ambiente_.registraAttivita = [&]() -> Esito {
    ++registrazioni;
    // Already stored: a run ended by the registration itself does not register again.
    EXPECT_EQ(stato().value("attivita", ""), "0.6.0");
    if (!riesce) return fallimento("pianificazione non riuscita: ERRORE: accesso negato.");
    return {};
  };
  offri(risposta(campi(nuovo_).testo()), {.stato = 200, .corpo = nuovo_});
  controllaOra();
  ASSERT_EQ(stato().value("installata", ""), "0.6.0");
  EXPECT_EQ(registrazioni, 0);

  // The next run is the new version's, an hour later.
  ambiente_.versione = "0.6.0";
  adesso_ += 1h;
  const std::size_t richieste = ricevitore_->richieste().size();
  controllaOra();
  EXPECT_EQ(registrazioni, 1);
  EXPECT_EQ(ultimaRiga(dati_),
            "attività pianificata non registrata di nuovo: pianificazione non riuscita: ERRORE: "
            "accesso negato.");
  EXPECT_FALSE(stato().contains("attivita"));
  riesce = true;
  adesso_ += 1h;
  controllaOra();
  EXPECT_EQ(registrazioni, 2);
  EXPECT_EQ(ultimaRiga(dati_), "attività pianificata registrata di nuovo");
  EXPECT_EQ(stato().value("attivita", ""), "0.6.0");
  EXPECT_EQ(stato().value("esito", ""), "installato");
  adesso_ += 1h;
  controllaOra();
  EXPECT_EQ(registrazioni, 2);
  EXPECT_EQ(ricevitore_->richieste().size(), richieste);

  // Another version in the program's place (put there by hand) is no update's first run.
  ambiente_.versione = "0.7.0";
  adesso_ += 1h;
  controllaOra();
  EXPECT_EQ(registrazioni, 2);
}

TEST(AggiornamentoVersione, LetturaEConfronto) {
  struct Caso {
    const char* testo;
    bool valida;
  };
  constexpr Caso casi[] = {{"0.6.0", true},       {"10.20.30", true}, {"99999.0.1", true},
                           {"0.6", false},        {"0.6.0.1", false}, {"00.6.0", false},
                           {"0.06.0", false},     {"+0.6.0", false},  {"-1.0.0", false},
                           {"100000.0.0", false}, {"0.6.0 ", false},  {"", false},
                           {"a.b.c", false}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(leggiVersione(c.testo).has_value(), c.valida);
  }
  EXPECT_GT(*leggiVersione("0.10.0"), *leggiVersione("0.9.99"));
  EXPECT_GT(*leggiVersione("1.0.0"), *leggiVersione("0.99999.99999"));
}

TEST(AggiornamentoIstante, SoloLaFormaEsatta) {
  EXPECT_EQ(testoIstante(*leggiIstante("2024-02-29T23:59:59Z")), "2024-02-29T23:59:59Z");
  for (const char* t : {"2023-02-29T00:00:00Z", "2027-01-19T24:00:00Z", "2027-01-19T00:60:00Z",
                        "2027-01-19t00:00:00Z", "2027-1-19T00:00:00Z", "2027-01-19T00:00:00",
                        "2027-01-19T00:00:00.5Z", "2027-13-01T00:00:00Z"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(leggiIstante(t).has_value());
  }
}

}  // namespace aggiornamento_test
}  // namespace lettore::aggiornamento
