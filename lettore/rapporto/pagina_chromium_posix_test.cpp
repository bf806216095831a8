// The report's page in a real browser: Debian's chromium, headless, in a network namespace of its
// own (only a loopback device, down), with a private home and profile in a temporary folder. It
// dumps the DOM it built, writes a screenshot and a log of its network requests; the tests read
// the DOM by the page's hooks and check that the page asked for nothing outside itself. The
// screenshots and pages stay in the build folder (rapporto/), where scripts/schermata-rapporto.sh
// takes the README's picture from.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/sito_esempio.h"
#include "lettore/rapporto/pagina.h"

namespace lettore::rapporto {
namespace pagina_chromium_posix_test {

using std::chrono::hours;

// chromium on PATH, as Debian installs it; empty when there is none.
std::string chromium() {
  const char* path = std::getenv("PATH");
  std::string_view resto = path ? path : "/usr/bin:/bin";
  while (!resto.empty()) {
    const auto fine = resto.find(':');
    const std::string cartella(resto.substr(0, fine));
    resto = fine == std::string_view::npos ? std::string_view() : resto.substr(fine + 1);
    if (cartella.empty()) continue;
    const std::string candidato = cartella + "/chromium";
    if (::access(candidato.c_str(), X_OK) == 0) return candidato;
  }
  return "";
}

// The options of `unshare` that give a process a network of its own here: -n as root, with a
// user namespace (-rn) otherwise; empty when neither works.
std::string spazioDiRete() {
  for (const char* opzioni : {"-n", "-rn"})
    if (piattaforma::eseguiComando("unshare", {opzioni, "true"}, false).riuscito()) return opzioni;
  return "";
}

// Where the browser tests keep their pages and pictures: rapporto/ beside the test program.
std::string cartellaImmagini() {
  const auto cartella = percorsoDa(piattaforma::percorsoEseguibile()).parent_path() / "rapporto";
  std::error_code ec;
  std::filesystem::create_directories(cartella, ec);
  return testoDa(cartella);
}

struct Apertura {
  bool avviata = false;
  bool scaduta = false;
  std::string dom;
  std::string errori;                // chromium's error stream, for the failure messages
  nlohmann::json rete;               // the net log
  std::vector<std::string> rimasti;  // processes still running that name the work folder
};

// Every process whose command line names `traccia`.
std::vector<std::string> processiCon(const std::string& traccia) {
  std::vector<std::string> trovati;
  std::error_code ec;
  for (const auto& voce : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = voce.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    auto riga = leggiFile("/proc/" + pid + "/cmdline");
    if (riga && riga->find(traccia) != std::string::npos) trovati.push_back(pid + ": " + *riga);
  }
  return trovati;
}

// Opens the page file `pagina` in chromium with the network off, for at most 60 s: DOM, screenshot
// to `png` (1200 pixels wide, `altezza` tall), net log; then looks for anything it left running.
Apertura apri(const std::string& browser, const std::string& unshare, const std::string& pagina,
              const std::string& png, int altezza) {
  prova::CartellaTemporanea lavoro;
  const std::string casa = lavoro / "casa";
  std::filesystem::create_directories(percorsoDa(casa));
  const std::string dom = lavoro / "dom.html", errori = lavoro / "errori.txt",
                    rete = lavoro / "rete.json";
  // The shell only points the streams at files and the home at the work folder, then becomes
  // unshare, which becomes chromium: one process group, which eseguiConLimite ends whole.
  const std::vector<std::string> argomenti = {
      "-c",
      "d=$1; e=$2; h=$3; shift 3; export HOME=\"$h\" XDG_CONFIG_HOME=\"$h/.config\" "
      "XDG_CACHE_HOME=\"$h/.cache\"; exec \"$@\" >\"$d\" 2>\"$e\"",
      "sh",
      dom,
      errori,
      casa,
      "unshare",
      unshare,
      browser,
      "--headless",
      "--no-sandbox",  // as root (CI) chromium refuses to start with its sandbox
      "--disable-gpu",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--hide-scrollbars",
      "--user-data-dir=" + (lavoro / "profilo"),
      "--log-net-log=" + rete,
      "--window-size=1200," + std::to_string(altezza),
      "--screenshot=" + png,
      "--dump-dom",
      "file://" + pagina};
  const auto esito = piattaforma::eseguiConLimite("/bin/sh", argomenti, std::chrono::seconds(60));
  Apertura a;
  a.avviata = esito.avviato && esito.stato == 0;
  a.scaduta = esito.scaduto;
  a.dom = leggiFile(dom).value_or("");
  a.errori = leggiFile(errori).value_or("");
  a.rete = nlohmann::json::parse(leggiFile(rete).value_or(""), nullptr, false);
  a.rimasti = processiCon(testoDa(lavoro.percorso()));
  return a;
}

// The requests the page itself made, from the net log: chromium's own (its updater, its clock)
// carry no origin and are not the page's.
std::vector<std::string> richiesteDellaPagina(const nlohmann::json& rete) {
  std::vector<std::string> richieste;
  if (!rete.is_object() || !rete.contains("constants") || !rete.contains("events")) {
    ADD_FAILURE() << "registro di rete illeggibile";
    return richieste;
  }
  const auto& tipi = rete["constants"]["logEventTypes"];
  if (!tipi.contains("URL_REQUEST_START_JOB")) {
    ADD_FAILURE() << "registro di rete senza URL_REQUEST_START_JOB";
    return richieste;
  }
  const auto avvio = tipi["URL_REQUEST_START_JOB"];
  for (const auto& evento : rete["events"]) {
    if (!evento.contains("type") || evento["type"] != avvio || !evento.contains("params")) continue;
    const auto& p = evento["params"];
    if (!p.contains("url")) continue;  // the job's end
    const std::string origine = p.value("initiator", "");
    if (origine != "not an origin") richieste.push_back(p.value("url", "?"));
  }
  return richieste;
}

struct Elemento {
  std::string nome;
  std::map<std::string, std::string> attributi;  // values with their references resolved
  std::size_t inizio = 0;                        // where its tag starts in the DOM text
};

std::string risolvi(std::string v) {
  for (const auto& [da, a] :
       std::initializer_list<std::pair<std::string, std::string>>{{"&quot;", "\""},
                                                                  {"&lt;", "<"},
                                                                  {"&gt;", ">"},
                                                                  {"&#39;", "'"},
                                                                  {"&nbsp;", "\u00a0"},
                                                                  {"&amp;", "&"}})
    for (auto i = v.find(da); i != std::string::npos; i = v.find(da, i + a.size()))
      v.replace(i, da.size(), a);
  return v;
}

// The start tags of a serialized DOM, in order. Attribute values are read between their quotes
// (the serializer leaves "<" unescaped there); the text of style and script is skipped.
std::vector<Elemento> elementi(const std::string& dom) {
  std::vector<Elemento> out;
  auto nomeCar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_';
  };
  std::size_t i = 0;
  while ((i = dom.find('<', i)) != std::string::npos) {
    if (i + 1 < dom.size() && (dom[i + 1] == '/' || dom[i + 1] == '!')) {
      i = dom.find('>', i);
      if (i == std::string::npos) break;
      continue;
    }
    Elemento e;
    e.inizio = i++;
    while (i < dom.size() && nomeCar(dom[i])) e.nome += static_cast<char>(std::tolower(dom[i++]));
    while (i < dom.size() && dom[i] != '>') {
      if (std::isspace(static_cast<unsigned char>(dom[i])) || dom[i] == '/') {
        ++i;
        continue;
      }
      std::string nome;
      while (i < dom.size() && nomeCar(dom[i])) nome += static_cast<char>(std::tolower(dom[i++]));
      if (nome.empty()) {
        ++i;
        continue;
      }
      std::string valore;
      if (i < dom.size() && dom[i] == '=') {
        const char virgolette = dom[++i];
        const auto fine = dom.find(virgolette, i + 1);
        valore = dom.substr(i + 1, fine - i - 1);
        i = fine + 1;
      }
      e.attributi[nome] = risolvi(valore);
    }
    if (e.nome == "style" || e.nome == "script") {
      const auto chiusura = dom.find("</" + e.nome, i);
      out.push_back(std::move(e));
      if (chiusura == std::string::npos) break;
      i = chiusura;
      continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

class PaginaChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = chromium();
    if (browser_.empty()) GTEST_SKIP() << "chromium non installato (scripts/dipendenze.sh)";
    unshare_ = spazioDiRete();
    if (unshare_.empty()) GTEST_SKIP() << "unshare non crea uno spazio di rete";
  }

  // Writes `html` as <build>/rapporto/<nome>.html and opens it, with its screenshot beside it.
  Apertura mostra(const std::string& nome, const std::string& html, int altezza) {
    const std::string cartella = cartellaImmagini();
    const std::string pagina = cartella + "/" + nome + ".html";
    png_ = cartella + "/" + nome + ".png";
    std::error_code ec;
    std::filesystem::remove(percorsoDa(png_), ec);
    EXPECT_TRUE(scriviSostituendo(pagina, html, 0644));
    Apertura a = apri(browser_, unshare_, pagina, png_, altezza);
    EXPECT_TRUE(a.avviata) << a.errori;
    EXPECT_FALSE(a.scaduta);
    EXPECT_TRUE(a.rimasti.empty()) << a.rimasti.front();
    return a;
  }

  // The screenshot is a PNG as wide as the window.
  void controllaSchermata() {
    const auto png = leggiFile(png_);
    ASSERT_TRUE(png) << png_;
    ASSERT_GT(png->size(), 24u + 1000u);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*png)[i]); };
    EXPECT_EQ((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), 1200);
  }

  std::string browser_, unshare_, png_;
};

TEST_F(PaginaChromium, SitoConGraficiEnessunaRichiesta) {
  const Rapporto r = prova::sitoEsempio(std::chrono::system_clock::now());
  const Apertura a = mostra("rapporto-sito", paginaHtml(r), 3030);
  controllaSchermata();
  EXPECT_EQ(richiesteDellaPagina(a.rete), std::vector<std::string>{});

  const auto tutti = elementi(a.dom);
  ASSERT_FALSE(tutti.empty()) << a.errori;
  std::map<std::string, int> id;
  std::vector<std::string> chiavi, collegamenti;
  std::map<std::string, std::vector<std::string>> grafici;  // by section key, in order
  std::string sezione;
  int sito = 0;
  for (const Elemento& e : tutti) {
    EXPECT_NE(e.nome, "script");
    EXPECT_FALSE(e.attributi.contains("src")) << e.nome;
    if (e.attributi.contains("id")) ++id[e.attributi.at("id")];
    if (e.nome == "a") collegamenti.push_back(e.attributi.at("href"));
    if (e.nome == "section" && e.attributi.contains("id") && e.attributi.at("id") == "sito") ++sito;
    if (e.nome == "section" && e.attributi.contains("class") &&
        e.attributi.at("class") == "stampante") {
      sezione = e.attributi.at("data-chiave");
      chiavi.push_back(sezione);
    }
    if (e.nome == "svg" && !sezione.empty())
      grafici[sezione].push_back(e.attributi.at("data-grafico"));
  }
  EXPECT_EQ(sito, 1);
  std::vector<std::string> attese;
  for (const FiguraStampante& s : r.Stampanti) attese.push_back(s.Chiave);
  EXPECT_EQ(chiavi, attese);
  for (const std::string& chiave : attese) {
    SCOPED_TRACE(chiave);
    EXPECT_EQ(grafici[chiave], (std::vector<std::string>{"contatore", "pagine", "consumabili"}));
  }
  for (const auto& [nome, quanti] : id) EXPECT_EQ(quanti, 1) << nome;
  // Every link lands on an element of the page, and each printer's section is reached.
  ASSERT_FALSE(collegamenti.empty());
  for (const std::string& c : collegamenti) {
    ASSERT_EQ(c.rfind('#', 0), 0u) << c;
    EXPECT_TRUE(id.contains(c.substr(1))) << c;
  }
  for (std::size_t i = 1; i <= r.Stampanti.size(); ++i)
    EXPECT_NE(
        std::find(collegamenti.begin(), collegamenti.end(), "#stampante-" + std::to_string(i)),
        collegamenti.end());
  // The browser read the page as UTF-8: its Italian text came through.
  EXPECT_NE(a.dom.find("Nessun avviso né allarme nell'ultima lettura."), std::string::npos);
}

TEST_F(PaginaChromium, NomeEDescrizioneOstiliRestanoTesto) {
  Rapporto r = prova::sitoEsempio(std::chrono::system_clock::now());
  r.Stampanti.resize(2);
  FiguraStampante& s = r.Stampanti[1];
  s.Nome = "<img src=x onerror=alert(1)>";
  s.Chiave = "matricola:\"><img src=x onerror=alert(2)>";
  s.Consumabili[0].Descrizione = "<img src=x onerror=alert(3)>";
  s.Allarmi = {"<script>alert(4)</script>"};
  r.Cliente = "</title><script>alert(5)</script>";
  const Apertura a = mostra("rapporto-ostile", paginaHtml(r), 1600);
  controllaSchermata();
  EXPECT_EQ(richiesteDellaPagina(a.rete), std::vector<std::string>{});

  const auto tutti = elementi(a.dom);
  ASSERT_FALSE(tutti.empty()) << a.errori;
  bool chiave = false;
  for (const Elemento& e : tutti) {
    EXPECT_NE(e.nome, "img");
    EXPECT_NE(e.nome, "script");
    for (const auto& [nome, valore] : e.attributi) EXPECT_NE(nome.rfind("on", 0), 0u) << nome;
    if (e.nome == "section" && e.attributi.contains("data-chiave"))
      chiave = chiave || e.attributi.at("data-chiave") == s.Chiave;
  }
  EXPECT_TRUE(chiave) << "la chiave ostile non è tornata intatta dall'attributo";
  // As text: the serializer writes a text's "<" as "&lt;".
  EXPECT_NE(a.dom.find("<h2>&lt;img src=x onerror=alert(1)&gt;</h2>"), std::string::npos);
  EXPECT_NE(a.dom.find(">&lt;img src=x onerror=alert(3)&gt;</text>"), std::string::npos);
  EXPECT_NE(a.dom.find("<li class=\"all\">&lt;script&gt;alert(4)&lt;/script&gt;</li>"),
            std::string::npos);
  EXPECT_NE(a.dom.find("<h1>&lt;/title&gt;&lt;script&gt;alert(5)&lt;/script&gt;</h1>"),
            std::string::npos);
}

// The check of the net log is no formality: a page that asks for an image and a style sheet on
// another host has its requests seen (they fail, the network being off).
TEST_F(PaginaChromium, RichiestaFuoriPaginaSiVede) {
  const Apertura a =
      mostra("richiesta-esterna",
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
             "<link rel=\"stylesheet\" href=\"http://127.0.0.1:9/a.css\"></head>"
             "<body><p>prova</p><img src=\"http://127.0.0.1:9/x.png\"></body></html>",
             300);
  const auto richieste = richiesteDellaPagina(a.rete);
  EXPECT_NE(std::find(richieste.begin(), richieste.end(), "http://127.0.0.1:9/x.png"),
            richieste.end());
  EXPECT_NE(std::find(richieste.begin(), richieste.end(), "http://127.0.0.1:9/a.css"),
            richieste.end());
}

}  // namespace pagina_chromium_posix_test
}  // namespace lettore::rapporto
