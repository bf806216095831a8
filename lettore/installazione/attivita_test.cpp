#include "lettore/installazione/attivita.h"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "lettore/piattaforma/piattaforma.h"

namespace lettore {
namespace {

// A local time, as the clock would give it at that moment in this computer's zone.
std::chrono::system_clock::time_point oraLocale(int anno, int mese, int giorno, int ore,
                                                int minuti, int secondi) {
  std::tm t{};
  t.tm_year = anno - 1900;
  t.tm_mon = mese - 1;
  t.tm_mday = giorno;
  t.tm_hour = ore;
  t.tm_min = minuti;
  t.tm_sec = secondi;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(piattaforma::istanteLocale(t));
}

TEST(Attivita, DocumentoCompletoConPercorsiDaProteggere) {
  // Half a minute before midnight: the start lands two minutes later, on the next day.
  const std::string xml =
      xmlAttivita({R"(C:\Program Files\A&B <x>\cmd.exe)", R"(/c "C:\Dati & l'ufficio\l.json")"},
                  oraLocale(2025, 3, 5, 23, 59, 30));
  const std::string atteso =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo>\n"
      "    <Author>Quorin Office</Author>\n"
      "    <Description>Quorin Office - lettura dei contatori e dei consumabili delle stampanti di "
      "rete (SNMP, sola lettura) e invio a Quorin Office. Non legge altri dati del computer. Info: "
      "800 000 000 - assistenza@quorin.example</Description>\n"
      "    <URI>\\Quorin</URI>\n"
      "  </RegistrationInfo>\n"
      "  <Triggers>\n"
      "    <TimeTrigger>\n"
      "      <StartBoundary>2025-03-06T00:01:30</StartBoundary>\n"
      "      <Enabled>true</Enabled>\n"
      "      <RandomDelay>PT10M</RandomDelay>\n"
      "      <Repetition>\n"
      "        <Interval>PT1H</Interval>\n"
      "        <StopAtDurationEnd>false</StopAtDurationEnd>\n"
      "      </Repetition>\n"
      "    </TimeTrigger>\n"
      "  </Triggers>\n"
      "  <Principals>\n"
      "    <Principal id=\"Sistema\">\n"
      "      <UserId>S-1-5-18</UserId>\n"
      "      <RunLevel>LeastPrivilege</RunLevel>\n"
      "    </Principal>\n"
      "  </Principals>\n"
      "  <Settings>\n"
      "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
      "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
      "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
      "    <StartWhenAvailable>true</StartWhenAvailable>\n"
      "    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>\n"
      "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
      "    <Enabled>true</Enabled>\n"
      "    <Hidden>false</Hidden>\n"
      "    <ExecutionTimeLimit>PT30M</ExecutionTimeLimit>\n"
      "    <Priority>7</Priority>\n"
      "  </Settings>\n"
      "  <Actions Context=\"Sistema\">\n"
      "    <Exec>\n"
      "      <Command>C:\\Program Files\\A&amp;B &lt;x&gt;\\cmd.exe</Command>\n"
      "      <Arguments>/c &quot;C:\\Dati &amp; l'ufficio\\l.json&quot;</Arguments>\n"
      "    </Exec>\n"
      "  </Actions>\n"
      "</Task>\n";
  EXPECT_EQ(xml, atteso);
}

TEST(Attivita, InizioDueMinutiDopoInOraLocale) {
  const std::string xml = xmlAttivita({"p", "c"}, oraLocale(2026, 12, 31, 9, 5, 7));
  EXPECT_NE(xml.find("<StartBoundary>2026-12-31T09:07:07</StartBoundary>"), std::string::npos);
}

TEST(Attivita, AzioneCheRimetteAlSuoPostoIlVecchioProgramma) {
  auto a = azioneAttivita(R"(C:\Windows\system32)",
                          R"(C:\Program Files\Quorin\Lettore\lettore.exe)",
                          R"(C:\ProgramData\Quorin\Lettore\lettore.json)");
  ASSERT_TRUE(a) << a.error().messaggio();
  EXPECT_EQ(a->comando, R"(C:\Windows\system32\cmd.exe)");
  EXPECT_EQ(a->argomenti,
            R"(/d /v:off /s /c "(if not exist "C:\Program Files\Quorin\Lettore\lettore.exe" )"
            R"(move /y "C:\Program Files\Quorin\Lettore\lettore.exe.vecchio" )"
            R"("C:\Program Files\Quorin\Lettore\lettore.exe" >nul) & )"
            R"("C:\Program Files\Quorin\Lettore\lettore.exe" esegui --config )"
            R"("C:\ProgramData\Quorin\Lettore\lettore.json"")");
}

// What cmd reads between double quotes is refused in either path; everything else stays as it is
// (under Wine, AttivitaWindows runs such paths through the real cmd).
TEST(Attivita, PercorsiCheCmdLeggerebbeRifiutati) {
  struct Caso {
    const char* nome;
    std::string percorso;
    bool accettato;
  };
  const Caso casi[] = {
      {"segni che cmd tra virgolette lascia stare", R"(C:\A & B (x86) | <c> ^d !e! 'f';g,h=i)",
       true},
      {"accenti", "C:\\Città\\Là giù", true},
      {"variabile", "C:\\%ProgramData%\\l.json", false},
      {"un solo segno di percentuale", "C:\\100%\\l.json", false},
      {"virgolette", "C:\\a\" & calc & \"\\l.json", false},
      {"a capo", "C:\\a\nb", false},
      {"ritorno a capo", "C:\\a\rb", false},
      {"tabulazione", "C:\\a\tb", false},
      {"DEL", "C:\\a\x7f" "b", false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    for (bool comeProgramma : {true, false}) {
      auto a = comeProgramma ? azioneAttivita("C:\\W", c.percorso, "C:\\c.json")
                             : azioneAttivita("C:\\W", "C:\\p.exe", c.percorso);
      if (c.accettato) {
        ASSERT_TRUE(a) << a.error().messaggio();
        EXPECT_NE(a->argomenti.find("\"" + c.percorso + "\""), std::string::npos);
      } else {
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().messaggio(),
                  "percorso non adatto all'attività pianificata (contiene %, \" o un carattere "
                  "di controllo): " +
                      c.percorso);
      }
    }
  }
}

TEST(Attivita, TestiComeTestoXml) {
  struct Caso {
    const char* nome;
    std::string percorso;
    std::string atteso;
  };
  const Caso casi[] = {
      {"accenti e spazi intatti", "C:\\Città\\Là giù", "C:\\Città\\Là giù"},
      {"apostrofo intatto", "l'ufficio", "l'ufficio"},
      {"tutti i caratteri riservati", "<&>\"", "&lt;&amp;&gt;&quot;"},
      {"entità già scritta protetta di nuovo", "&amp;", "&amp;amp;"},
      {"fuori dal piano di base", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"byte isolato non valido", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"sequenza troncata alla fine", "a\xE2\x82", "a\xEF\xBF\xBD"},
      {"sequenza troncata prima di un carattere", "\xE2\x82<", "\xEF\xBF\xBD&lt;"},
      {"forma troppo lunga", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogato codificato", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"oltre U+10FFFF", "\xF4\x90\x80\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string xml = xmlAttivita({c.percorso, "-- " + c.percorso});
    EXPECT_NE(xml.find("<Command>" + c.atteso + "</Command>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Arguments>-- " + c.atteso + "</Arguments>"), std::string::npos);
  }
}

TEST(Attivita, Utf16ConBOM) {
  struct Caso {
    const char* nome;
    std::string testo;
    std::string atteso;
  };
  using namespace std::string_literals;
  const Caso casi[] = {
      {"vuoto: solo il BOM", "", "\xFF\xFE"s},
      {"ASCII e a capo finale", "a\n", "\xFF\xFE" "a\0\r\0\n\0"s},
      {"righe interne", "a\nb\n", "\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0"s},
      {"due byte in UTF-8", "è", "\xFF\xFE\xE8\x00"s},
      {"tre byte in UTF-8", "—", "\xFF\xFE\x14\x20"s},
      {"coppia di surrogati", "\xF0\x9F\x98\x80", "\xFF\xFE\x3D\xD8\x00\xDE"s},
      {"ultimo carattere", "\xF4\x8F\xBF\xBF", "\xFF\xFE\xFF\xDB\xFF\xDF"s},
      {"UTF-8 non valido", "\xFF", "\xFF\xFE\xFD\xFF"s},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(utf16ConBOM(c.testo), c.atteso);
  }
}

TEST(Attivita, DocumentoCodificatoRigheCrLf) {
  const std::string byte = utf16ConBOM(xmlAttivita({"C:\\p.exe", "C:\\c.json"}));
  ASSERT_GE(byte.size(), 2u);
  EXPECT_EQ(byte.substr(0, 2), "\xFF\xFE");
  ASSERT_EQ(byte.size() % 2, 0u);
  std::u16string unita;
  for (std::size_t i = 2; i < byte.size(); i += 2) {
    unita += static_cast<char16_t>(static_cast<unsigned char>(byte[i]) |
                                   (static_cast<unsigned char>(byte[i + 1]) << 8));
  }
  EXPECT_TRUE(unita.ends_with(u"</Task>\r\n"));
  for (std::size_t i = 0; i < unita.size(); ++i) {
    if (unita[i] == u'\n') {
      ASSERT_TRUE(i > 0 && unita[i - 1] == u'\r') << "a capo " << i;
    }
  }
  EXPECT_TRUE(unita.starts_with(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task "));
}

}  // namespace
}  // namespace lettore
