// Local days and months under other zones and across daylight-saving changes, and --apri through
// xdg-open on PATH: the C library follows TZ once told to read it again (prova::FusoOrario), so
// both can be set here.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lettore/comandi/comandi.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/fuso_orario_posix.h"
#include "lettore/prova/letture_prova.h"
#include "lettore/rapporto/rapporto.h"

namespace lettore {
namespace rapporto_posix_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prova::istante;

// Italy's rule: CET, CEST from the last Sunday of March at 02:00 to the last of October at 03:00.
// Zones as POSIX rules: no zone files needed.
constexpr const char* kRoma = "CET-1CEST,M3.5.0,M10.5.0/3";

// PATH for the length of a test, given back as it was.
class Path {
 public:
  explicit Path(const std::string& valore) {
    if (const char* v = std::getenv("PATH")) prima_ = v;
    ::setenv("PATH", valore.c_str(), 1);
  }
  ~Path() {
    if (prima_)
      ::setenv("PATH", prima_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> prima_;
};

// One printer whose total counter rises by `salite[i]` at instant `quando[i]` (from 0 before).
rapporto::FiguraStampante figura(const std::vector<std::pair<std::string, std::int64_t>>& punti,
                                 const std::string& ora) {
  prova::CartellaTemporanea t;
  std::int64_t totale = 0;
  for (const auto& [quando, salita] : punti) {
    totale += salita;
    const Tempo i = istante(quando);
    EXPECT_TRUE(
        salvaLettura(testoDa(t.percorso()), 0,
                     prova::letturaProva(i, {prova::stampanteProva("127.0.0.1", "A", i, totale)})));
  }
  auto r = rapporto::calcola(testoDa(t.percorso()), 3660, istante(ora), "0.5.0");
  EXPECT_TRUE(r && r->Stampanti.size() == 1);
  return r && r->Stampanti.size() == 1 ? r->Stampanti[0] : rapporto::FiguraStampante{};
}

std::vector<std::pair<std::string, std::int64_t>> perPeriodo(
    const std::vector<rapporto::Periodo>& v) {
  std::vector<std::pair<std::string, std::int64_t>> r;
  for (const auto& p : v) r.emplace_back(p.Quando, p.Pagine.Totale.value_or(-1));
  return r;
}

TEST(RapportoOraLocale, GiorniEMesiNelFusoDelComputer) {
  struct Caso {
    const char* zona;
    std::vector<std::pair<std::string, std::int64_t>> punti;
    std::vector<std::pair<std::string, std::int64_t>> giorni, mesi;
  };
  const Caso casi[] = {
      // Clocks forward on 29 March 2026 at 02:00 CET: the day has 23 hours.
      {kRoma,
       {{"2026-03-28T22:30:00Z", 0},    // 23:30 CET, 28 March
        {"2026-03-28T23:30:00Z", 1},    // 00:30 CET, 29 March
        {"2026-03-29T01:30:00Z", 1},    // 03:30 CEST, 29 March
        {"2026-03-29T21:59:00Z", 2},    // 23:59 CEST, 29 March
        {"2026-03-29T22:01:00Z", 4},    // 00:01 CEST, 30 March
        {"2026-03-31T21:59:00Z", 8},    // 23:59, 31 March
        {"2026-03-31T22:01:00Z", 16}},  // 00:01, 1 April
       {{"2026-03-29", 4}, {"2026-03-30", 4}, {"2026-03-31", 8}, {"2026-04-01", 16}},
       {{"2026-03", 16}, {"2026-04", 16}}},
      // 1 April 02:00 UTC is still 31 March in New York, and 1 April in UTC.
      {"EST5EDT,M3.2.0,M11.1.0",
       {{"2026-03-31T12:00:00Z", 0}, {"2026-04-01T02:00:00Z", 5}, {"2026-04-01T05:00:00Z", 7}},
       {{"2026-03-31", 5}, {"2026-04-01", 7}},
       {{"2026-03", 5}, {"2026-04", 7}}},
      {"UTC0",
       {{"2026-03-31T12:00:00Z", 0}, {"2026-04-01T02:00:00Z", 5}, {"2026-04-01T05:00:00Z", 7}},
       {{"2026-04-01", 12}},
       {{"2026-04", 12}}},
      // East of Greenwich by 14 hours the UTC evening is the next morning.
      {"<+14>-14",
       {{"2026-04-30T09:00:00Z", 0}, {"2026-04-30T11:00:00Z", 3}},
       {{"2026-05-01", 3}},
       {{"2026-05", 3}}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.zona);
    prova::FusoOrario fuso(c.zona);
    const auto f = figura(c.punti, "2026-06-01T00:00:00Z");
    EXPECT_EQ(perPeriodo(f.AlGiorno), c.giorni);
    EXPECT_EQ(perPeriodo(f.AlMese), c.mesi);
  }
}

// Clocks back on 25 October 2026 at 03:00 CEST: the local day has 25 hours, and every hour's
// rise is on it.
TEST(RapportoOraLocale, GiornoDiVentiCinqueOre) {
  prova::FusoOrario fuso(kRoma);
  std::vector<std::pair<std::string, std::int64_t>> punti;
  const Tempo inizio = istante("2026-10-24T20:30:00Z");
  for (int h = 0; h <= 28; ++h) punti.emplace_back(json::tempo(inizio + std::chrono::hours(h)), 1);
  const auto f = figura(punti, "2026-11-01T00:00:00Z");
  // 20:30Z and 21:30Z are 22:30 and 23:30 of 24 October (the first has no rise); 22:30Z on 24
  // October to 22:30Z on 25 October are 25 hourly readings of 25 October; then two of 26 October.
  EXPECT_EQ(perPeriodo(f.AlGiorno), (std::vector<std::pair<std::string, std::int64_t>>{
                                        {"2026-10-24", 1}, {"2026-10-25", 25}, {"2026-10-26", 2}}));
  EXPECT_EQ(f.Pagine.Totale, 28);
}

// The forecast's date is a local date too, and the line of the period's ends.
TEST(RapportoOraLocale, DateLocaliDelPeriodoEDellaPrevisione) {
  prova::FusoOrario fuso("JST-9");
  prova::CartellaTemporanea t;
  for (int d = 0; d < 3; ++d) {
    // 20:00 UTC is 05:00 of the next day in Tokyo.
    const Tempo i = istante("2026-05-01T20:00:00Z") + std::chrono::days(d);
    Stampante s = prova::stampanteProva("127.0.0.1", "A", i, 100);
    s.Consumabili = {prova::consumabileProva("Toner", "nero", 30 - 10 * d)};
    ASSERT_TRUE(salvaLettura(testoDa(t.percorso()), 0, prova::letturaProva(i, {s})));
  }
  std::ostringstream uscita, errori;
  Contesto c{uscita, errori};
  c.servizi.adesso = [] { return istante("2026-05-03T21:00:00Z"); };
  ASSERT_EQ(avvia({"rapporto", "--config", t / "lettore.json", "--giorni", "2"}, c), 0)
      << errori.str();
  EXPECT_EQ(uscita.str(), "Rapporto: " + (t / "rapporto.html") +
                              " (1 stampanti, 2 letture dal 2026-05-02 al 2026-05-04)\n");
  auto r = rapporto::calcola(testoDa(t.percorso()), 31, istante("2026-05-03T21:00:00Z"), "0.5.0");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Stampanti.size(), 1u);
  // 30, 20, 10 at 05:00 of 2, 3 and 4 May: 0 at 05:00 of 5 May, Tokyo time.
  EXPECT_EQ(r->Stampanti[0].Consumabili[0].EsaurimentoPrevisto, "2026-05-05");
  EXPECT_EQ(r->Stampanti[0].Consumabili[0].GiorniRimasti, 0);
}

// --apri hands the page's absolute path to xdg-open from PATH; without one the page is still
// made and the technician told where it is.
TEST(RapportoApri, XdgOpenSulPath) {
  prova::CartellaTemporanea t;
  fs::create_directories(t.percorso() / "bin");
  const std::string finto = t / "bin/xdg-open";
  // Shell built-ins only: PATH holds nothing else.
  const std::string aperto = t / "bin/aperto";
  std::ofstream(finto) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << aperto << ".tmp'\n"
                       << "read -r riga < '" << aperto << ".tmp' && printf '%s\\n' \"$riga\" > '"
                       << aperto << "'\n";
  ::chmod(finto.c_str(), 0755);
  const fs::path prima = fs::current_path();
  fs::current_path(t.percorso());
  {
    Path path(t / "bin");
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    EXPECT_EQ(avvia({"rapporto", "--config", t / "lettore.json", "--file", "r.html", "--apri"}, c),
              0)
        << errori.str();
    EXPECT_EQ(errori.str(), "");
    // It runs on its own; the line is there once the file is not empty.
    std::error_code ec;
    auto vuoto = [&] {
      const auto n = fs::file_size(t.percorso() / "bin/aperto", ec);
      return ec || n == 0;
    };
    for (int i = 0; i < 400 && vuoto(); ++i) std::this_thread::sleep_for(50ms);
    std::ifstream aperto(t.percorso() / "bin/aperto");
    std::stringstream s;
    s << aperto.rdbuf();
    EXPECT_EQ(s.str(), (t / "r.html") + "\n");
  }
  {
    Path path(t / "vuota");
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    EXPECT_EQ(avvia({"rapporto", "--config", t / "lettore.json", "--file", "r.html", "--apri"}, c),
              0);
    EXPECT_EQ(errori.str(), "xdg-open non trovato: aprire a mano r.html\n");
    EXPECT_TRUE(uscita.str().starts_with("Rapporto: r.html (0 stampanti"));
  }
  fs::current_path(prima);
}

}  // namespace rapporto_posix_test
}  // namespace lettore
