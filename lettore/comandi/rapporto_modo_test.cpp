#include "lettore/comandi/rapporto_modo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/letture_prova.h"

namespace lettore {
namespace rapporto_modo_test {

namespace fs = std::filesystem;
using prova::istante;

// Noon UTC, the same day in every zone Wine may have.
const Tempo kOra = istante("2026-04-10T12:00:00Z");

struct Banco {
  std::ostringstream uscita, errori;
  Contesto contesto{uscita, errori};
  Banco() {
    contesto.servizi.adesso = [] { return kOra; };
  }
  int avvia(const std::vector<std::string>& argomenti) {
    return lettore::avvia(argomenti, contesto);
  }
};

std::string contenuto(const std::string& percorso) {
  auto t = leggiFile(percorso);
  return t ? *t : "";
}

// The keys of the printer sections, as the page's attributes hold them once unescaped.
std::vector<std::string> chiaviDellaPagina(const std::string& pagina) {
  static const std::regex sezione(R"re(<section class="stampante" data-chiave="([^"]*)")re");
  std::vector<std::string> chiavi;
  for (auto it = std::sregex_iterator(pagina.begin(), pagina.end(), sezione);
       it != std::sregex_iterator(); ++it) {
    std::string v = (*it)[1];
    for (const auto& [entita, carattere] :
         std::vector<std::pair<std::string, std::string>>{{"&lt;", "<"},
                                                          {"&gt;", ">"},
                                                          {"&quot;", "\""},
                                                          {"&#34;", "\""},
                                                          {"&#39;", "'"},
                                                          {"&#x27;", "'"},
                                                          {"&amp;", "&"}}) {
      for (std::size_t p; (p = v.find(entita)) != std::string::npos;)
        v.replace(p, entita.size(), carattere);
    }
    chiavi.push_back(v);
  }
  return chiavi;
}

TEST(ModoRapporto, SenzaLettureNessunErrore) {
  prova::CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  Banco b;
  ASSERT_EQ(b.avvia({"rapporto", "--config", config}), 0) << b.errori.str();
  const std::string pagina = t / "rapporto.html";
  EXPECT_EQ(b.uscita.str(),
            "Rapporto: " + pagina + " (0 stampanti, 0 letture dal 2026-03-10 al 2026-04-10)\n");
  EXPECT_EQ(b.errori.str(), "");
  const std::string html = contenuto(pagina);
  EXPECT_NE(html.find("<section id=\"sito\""), std::string::npos);
  EXPECT_NE(html.find("Nessuna lettura negli ultimi 31 giorni"), std::string::npos);
  EXPECT_FALSE(fs::exists(t.percorso() / "letture"));

  Banco sette;
  ASSERT_EQ(sette.avvia({"rapporto", "--config", config, "--giorni", "7"}), 0);
  EXPECT_NE(contenuto(pagina).find("Nessuna lettura negli ultimi 7 giorni"), std::string::npos);
}

TEST(ModoRapporto, ErroriConCodice) {
  prova::CartellaTemporanea t;
  const std::string config = t / "lettore.json";
  struct Caso {
    std::vector<std::string> argomenti;
    int codice;
    std::string errori;  // the start of the error stream
  };
  const Caso casi[] = {
      {{"--giorni", "0"}, 1, "Errore: --giorni deve essere tra 1 e 3660\n"},
      {{"--giorni", "3661"}, 1, "Errore: --giorni deve essere tra 1 e 3660\n"},
      {{"--giorni", "dieci"}, 2, "valore \"dieci\" non valido per l'opzione --giorni (intero)\n"},
      {{"--config", t / "manca/lettore.json"},
       1,
       "Errore: cartella dati inesistente: " + (t / "manca") + "\n"},
      {{"--file", t / "manca/r.html"}, 1, "Errore: "},
      {{"--json", t / "manca/r.json"}, 1, "Errore: "},
      {{"--csv", t / "manca/r.csv"}, 1, "Errore: "},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.argomenti[0] + " " + c.argomenti[1]);
    std::vector<std::string> a = {"rapporto", "--config", config};
    a.insert(a.end(), c.argomenti.begin(), c.argomenti.end());
    Banco b;
    EXPECT_EQ(b.avvia(a), c.codice);
    EXPECT_TRUE(b.errori.str().starts_with(c.errori)) << b.errori.str();
    EXPECT_EQ(b.uscita.str(), "");
    // Nothing made where it could not be written, not even a temporary file.
    EXPECT_FALSE(fs::exists(t.percorso() / "manca"));
  }
  for (std::string giorni : {"1", "3660"}) {
    Banco b;
    EXPECT_EQ(b.avvia({"rapporto", "--config", config, "--giorni", giorni}), 0) << giorni;
  }
  Banco aiuto;
  EXPECT_EQ(aiuto.avvia({"rapporto", "--help"}), 0);
  EXPECT_TRUE(aiuto.errori.str().starts_with("Opzioni di rapporto:\n"));
  EXPECT_NE(aiuto.errori.str().find("--giorni intero"), std::string::npos);
}

TEST(ModoRapporto, PaginaJsonCsvEFileIgnorati) {
  prova::CartellaTemporanea t;
  const std::string ostile = "\"><img src=x onerror=alert(1)>";
  for (int d = 0; d < 3; ++d) {
    const Tempo i = kOra - std::chrono::days(3 - d);
    Stampante a = prova::stampanteProva("127.0.0.1", ostile, i, 100 + d * 10);
    a.Nome = "<script>alert(1)</script>";
    Stampante b = prova::stampanteProva("127.0.0.2", "", i, 50 + d);
    b.MAC = "00:11:22:33:44:55";
    ASSERT_TRUE(salvaLettura(testoDa(t.percorso()), 0, prova::letturaProva(i, {a, b})));
  }
  std::ofstream(t.percorso() / "letture" / "rotto.json") << "{\"inizio\"";
  std::ofstream(t.percorso() / "letture" / "vuoto.json");
  std::ofstream(t.percorso() / "letture" / "2026-04-10_120000.json.tmp") << "{";

  Banco b;
  const std::string pagina = t / "sito.html", json = t / "r.json", csv = t / "r.csv";
  ASSERT_EQ(b.avvia({"rapporto", "--config", t / "lettore.json", "--file", pagina, "--json", json,
                     "--csv", csv}),
            0)
      << b.errori.str();
  EXPECT_EQ(b.errori.str(),
            "lettura ignorata: rotto.json: JSON non valido\n"
            "lettura ignorata: vuoto.json: file vuoto\n");
  EXPECT_EQ(b.uscita.str(),
            "Rapporto: " + pagina + " (2 stampanti, 3 letture dal 2026-03-10 al 2026-04-10)\n");

  const std::string html = contenuto(pagina);
  EXPECT_EQ(chiaviDellaPagina(html),
            (std::vector<std::string>{"matricola:" + ostile, "mac:00:11:22:33:44:55"}));
  // The hostile texts only escaped, never as markup.
  EXPECT_EQ(html.find("<img src=x onerror"), std::string::npos);
  EXPECT_EQ(html.find("<script>alert(1)"), std::string::npos);
  EXPECT_NE(html.find("<section id=\"sito\""), std::string::npos);

  auto j = nlohmann::json::parse(contenuto(json), nullptr, false);
  ASSERT_TRUE(j.is_object()) << contenuto(json);
  EXPECT_EQ(j["letture"], 3);
  EXPECT_EQ(j["ignorate"].size(), 2u);
  ASSERT_EQ(j["stampanti"].size(), 2u);
  EXPECT_EQ(j["stampanti"][0]["matricola"], ostile);
  EXPECT_EQ(j["stampanti"][0]["pagine"]["totale"], 20);
  EXPECT_EQ(j["pagine"]["totale"], 22);
  EXPECT_EQ(contenuto(csv),
            "\xEF\xBB\xBFmese;chiave;marca;modello;matricola;ip;nome;totale;bn;colore\r\n"
            "2026-04;\"matricola:\"\"><img src=x onerror=alert(1)>\";Kyocera;ECOSYS M5526cdn;"
            "\"\"\"><img src=x onerror=alert(1)>\";127.0.0.1;<script>alert(1)</script>;20;;\r\n"
            "2026-04;mac:00:11:22:33:44:55;Kyocera;ECOSYS M5526cdn;;127.0.0.2;;2;;\r\n");
  // Only the outputs: the readings are never changed, the temporary file is left alone.
  std::vector<std::string> file;
  for (const auto& e : fs::directory_iterator(t.percorso()))
    file.push_back(testoDa(e.path().filename()));
  std::sort(file.begin(), file.end());
  EXPECT_EQ(file, (std::vector<std::string>{"letture", "r.csv", "r.json", "sito.html"}));
  EXPECT_TRUE(fs::exists(t.percorso() / "letture" / "2026-04-10_120000.json.tmp"));
}

}  // namespace rapporto_modo_test
}  // namespace lettore
