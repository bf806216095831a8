// The time axis of the page's charts in local time, with the zone set for the test (POSIX rules,
// no zone files needed): labels at local midnights and a day's bar over its local day, also on
// the day a clock turns back.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lettore/prova/fuso_orario_posix.h"
#include "lettore/prova/sito_esempio.h"
#include "lettore/rapporto/pagina.h"

namespace lettore::rapporto {
namespace pagina_posix_test {

using std::chrono::hours;

// 2026-10-24 12:00 UTC; Rome's clocks turn back from 03:00 CEST to 02:00 CET on 25 October.
const Tempo kDal = Tempo(std::chrono::seconds(1792843200));

Rapporto treGiorni() {
  Rapporto r;
  r.Dal = kDal;
  r.Al = kDal + hours(72);
  r.GeneratoIl = r.Al;
  r.Giorni = 3;
  r.Letture = 73;
  FiguraStampante s;
  s.Chiave = "ip:10.0.0.1";
  s.IP = "10.0.0.1";
  for (int h = 0; h <= 72; ++h) s.Contatore.push_back({kDal + hours(h), 1000 + 10 * h, {}, {}});
  s.Prima = r.Dal;
  s.Ultima = r.Al;
  s.Letture = 73;
  prova::contaPagine(s);
  r.Stampanti.push_back(s);
  return r;
}

TEST(PaginaPosix, AsseDelTempoInOraLocale) {
  // The plot spans x 66 to 748 over the 72 hours: 682/72 units an hour.
  struct Caso {
    const char* tz;
    std::vector<std::string> attesi;
  };
  const Caso casi[] = {
      // Midnights at 22:00 UTC (CEST), then at 23:00 UTC (CET); the 25-hour day's bar is centred
      // at 10:30 UTC.
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       {"x=\"160.7\" y=\"188\">25 ott<", "x=\"397.5\" y=\"188\">26 ott<",
        "x=\"624.9\" y=\"188\">27 ott<", "<path d=\"M279.1 170V", "Generato il 27/10/2026 13:00"}},
      {"UTC0",
       {"x=\"179.7\" y=\"188\">25 ott<", "x=\"407\" y=\"188\">26 ott<", "<path d=\"M293.3 170V",
        "Generato il 27/10/2026 12:00"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.tz);
    prova::FusoOrario fuso(c.tz);
    const std::string p = paginaHtml(treGiorni());
    const std::string pagine = p.substr(p.find("<svg data-grafico=\"pagine\""));
    for (const std::string& atteso : c.attesi)
      EXPECT_NE((atteso.rfind("Generato", 0) == 0 ? p : pagine).find(atteso), std::string::npos)
          << atteso;
  }
}

}  // namespace pagina_posix_test
}  // namespace lettore::rapporto
