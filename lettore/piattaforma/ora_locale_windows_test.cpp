// Local time on Windows comes from the system's time zone, whatever a TZ variable tells the C
// runtime. Under Wine the system's zone itself follows TZ (Wine reads it as Linux does), so the
// Windows test run repeats these tests with TZ set to a zone name and to an offset form: the C
// runtime reads "Europe/Rome" as UTC, while the system clock shows Rome's time.
#include <windows.h>

#include <chrono>
#include <ctime>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/uscita/letture_salvate.h"

namespace lettore::piattaforma {
namespace {

std::string testo(const std::tm& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string testo(const SYSTEMTIME& s) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", s.wYear, s.wMonth, s.wDay, s.wHour,
                     s.wMinute, s.wSecond);
}

// Calls `f` between two readings of the system's local clock in the same second, so that what
// `f` computes from "now" must show that second; returns the clock's text.
template <typename F>
std::string nelloStessoSecondo(F f) {
  for (;;) {
    SYSTEMTIME prima{}, dopo{};
    GetLocalTime(&prima);
    f();
    GetLocalTime(&dopo);
    if (testo(prima) == testo(dopo)) return testo(prima);
  }
}

TEST(OraLocaleWindows, ComeLOrologioDelSistema) {
  SCOPED_TRACE("TZ=" + variabile("TZ"));
  std::string ora;
  std::string sistema = nelloStessoSecondo([&] { ora = testo(oraLocale(std::time(nullptr))); });
  EXPECT_EQ(ora, sistema);

  // The saved reading's name and the log line take the same clock.
  std::string nome;
  sistema = nelloStessoSecondo(
      [&] { nome = nomeLetturaSalvata(std::chrono::system_clock::now()); });
  EXPECT_EQ(nome, fmt::format("{}_{}{}{}.json", sistema.substr(0, 10), sistema.substr(11, 2),
                              sistema.substr(14, 2), sistema.substr(17, 2)));

  prova::CartellaTemporanea t;
  sistema = nelloStessoSecondo([&] { registra(testoDa(t.percorso()), "prova"); });
  auto registro = leggiFile(t / "lettore.log");
  ASSERT_TRUE(registro);
  EXPECT_EQ(*registro, sistema + " prova\n");
}

// Instants whose local time is known for the zones the Windows run sets in TZ, in winter and in
// summer; with any other TZ only the way back is checked.
TEST(OraLocaleWindows, ZoneNoteEInverso) {
  const std::string zona = variabile("TZ");
  SCOPED_TRACE("TZ=" + zona);
  struct Caso {
    std::time_t istante;
    const char* roma;
    int legaleRoma;
    const char* piuCinque;
  } casi[] = {
      {1768478400, "2026-01-15 13:00:00", 0, "2026-01-15 17:00:00"},  // 12:00 UTC
      {1784116800, "2026-07-15 14:00:00", 1, "2026-07-15 17:00:00"},  // 12:00 UTC
      {1798761599, "2027-01-01 00:59:59", 0, "2027-01-01 04:59:59"},  // 23:59:59 UTC
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.istante);
    const std::tm ora = oraLocale(c.istante);
    if (zona == "Europe/Rome") {
      EXPECT_EQ(testo(ora), c.roma);
      EXPECT_EQ(ora.tm_isdst, c.legaleRoma);
    } else if (zona == "XXX-5") {
      EXPECT_EQ(testo(ora), c.piuCinque);
      EXPECT_EQ(ora.tm_isdst, 0);
    }
    // Day of the week and of the year filled in as the C library does.
    const std::chrono::year_month_day data(std::chrono::year(ora.tm_year + 1900),
                                           std::chrono::month(ora.tm_mon + 1),
                                           std::chrono::day(ora.tm_mday));
    EXPECT_EQ(ora.tm_wday,
              static_cast<int>(std::chrono::weekday(std::chrono::sys_days(data)).c_encoding()));
    EXPECT_EQ(ora.tm_yday, (std::chrono::sys_days(data) -
                            std::chrono::sys_days(data.year() / std::chrono::January / 1))
                               .count());
    EXPECT_EQ(istanteLocale(ora), c.istante);
  }
  // Out-of-range fields carry over as mktime's do: the day before the first of March.
  std::tm fuori{};
  fuori.tm_year = 2026 - 1900;
  fuori.tm_mon = 2;
  fuori.tm_mday = 0;
  fuori.tm_hour = 12;
  fuori.tm_isdst = -1;
  EXPECT_EQ(testo(oraLocale(istanteLocale(fuori))), "2026-02-28 12:00:00");
  fuori.tm_mon = 14;  // March of the next year
  fuori.tm_mday = 1;
  EXPECT_EQ(testo(oraLocale(istanteLocale(fuori))), "2027-03-01 12:00:00");
}

}  // namespace
}  // namespace lettore::piattaforma
