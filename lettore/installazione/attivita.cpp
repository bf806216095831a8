#include "lettore/installazione/attivita.h"

#include <cstdint>
#include <ctime>

#include <fmt/format.h>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore {
namespace {

// Stands in for malformed input, and is itself a valid character that both encoders can write.
constexpr char32_t sostituto = 0xFFFD;

// Reads one character from the front of `testo` and drops the bytes it took. A malformed
// sequence gives U+FFFD and drops its maximal valid prefix (at least one byte), the usual way of
// replacing bad UTF-8, so one stray byte never swallows the character after it.
char32_t prossimoCarattere(std::string_view& testo) {
  // `testo` must not be empty, as its first byte is read unchecked; both callers loop until it is.
  const auto b0 = static_cast<std::uint8_t>(testo[0]);
  if (b0 < 0x80) {
    testo.remove_prefix(1);
    return b0;
  }
  int seguenti = 0;
  char32_t c = 0;
  std::uint8_t minimo = 0x80, massimo = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    seguenti = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    seguenti = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) minimo = 0xA0;  // overlong
    if (b0 == 0xED) massimo = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    seguenti = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) minimo = 0x90;  // overlong
    if (b0 == 0xF4) massimo = 0x8F;  // beyond U+10FFFF
  } else {
    // A continuation byte without a lead, C0, C1 or F5 to FF: no valid sequence starts this way,
    // so just this byte goes.
    testo.remove_prefix(1);
    return sostituto;
  }
  std::size_t usati = 1;
  for (int i = 0; i < seguenti; ++i) {
    // The text ends inside the sequence: E2 82 at the end gives one U+FFFD for both bytes.
    if (usati >= testo.size()) {
      testo.remove_prefix(usati);
      return sostituto;
    }
    const auto b = static_cast<std::uint8_t>(testo[usati]);
    // The narrowed range applies to the second byte alone. ED A0 80 fails at A0, above 9F, so ED
    // is dropped by itself; A0 and 80 then fail as leads, three U+FFFD in all.
    const std::uint8_t basso = i == 0 ? minimo : 0x80, alto = i == 0 ? massimo : 0xBF;
    // The byte that does not fit is left in place: E2 82 followed by "<" gives U+FFFD, and the
    // next call returns "<", which still gets escaped.
    if (b < basso || b > alto) {
      testo.remove_prefix(usati);
      return sostituto;
    }
    // Each further byte adds six bits: E2 80 94 goes from 2 to 0x80 to 0x2014.
    c = (c << 6) | (b & 0x3F);
    ++usati;
  }
  testo.remove_prefix(usati);
  return c;
}

// Expects a valid character, as prossimoCarattere returns; it checks nothing itself. U+FFFD
// becomes EF BF BD.
void aggiungiUtf8(std::string& uscita, char32_t c) {
  if (c < 0x80) {
    uscita += static_cast<char>(c);
  } else if (c < 0x800) {
    uscita += static_cast<char>(0xC0 | (c >> 6));
    uscita += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    uscita += static_cast<char>(0xE0 | (c >> 12));
    uscita += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    uscita += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    uscita += static_cast<char>(0xF0 | (c >> 18));
    uscita += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    uscita += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    uscita += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An action's text as XML text. The apostrophe stays: the texts only ever stand in element text.
std::string testoXml(std::string_view testo) {
  std::string uscita;
  uscita.reserve(testo.size());
  while (!testo.empty()) {
    const char32_t c = prossimoCarattere(testo);
    // The text is escaped in one pass and existing entities are not recognised, so "&amp;" becomes
    // "&amp;amp;" and reads back as the original path.
    switch (c) {
      case U'&': uscita += "&amp;"; break;
      case U'<': uscita += "&lt;"; break;
      case U'>': uscita += "&gt;"; break;
      case U'"': uscita += "&quot;"; break;
      default: aggiungiUtf8(uscita, c);
    }
  }
  return uscita;
}

// Local time without zone: the Task Scheduler then reads it as the computer's local time.
std::string inizio(std::chrono::system_clock::time_point adesso) {
  // The two minutes are added before the split into fields, so 23:59:30 carries over into the next
  // day, month or year.
  const std::time_t t = std::chrono::system_clock::to_time_t(adesso + std::chrono::minutes(2));
  const std::tm ora = piattaforma::oraLocale(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", ora.tm_year + 1900, ora.tm_mon + 1,
                     ora.tm_mday, ora.tm_hour, ora.tm_min, ora.tm_sec);
}

}  // namespace

Risultato<AzioneAttivita> azioneAttivita(const std::string& cartellaSistema,
                                         const std::string& programma,
                                         const std::string& configurazione) {
  // Between double quotes cmd still expands %name% and ends the quoted text at the next quote; a
  // control character would end or split the line. A path with one of them is refused rather
  // than escaped: cmd has no escape that works inside quotes on its command line.
  for (const std::string* percorso : {&programma, &configurazione}) {
    for (char c : *percorso) {
      if (c == '%' || c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        return fallimento(fmt::format(
            "percorso non adatto all'attività pianificata (contiene %, \" o un carattere di "
            "controllo): {}",
            *percorso));
    }
  }
  AzioneAttivita azione;
  // A Windows path whatever system builds it (the installation's tests run on Linux too).
  azione.comando = cartellaSistema + "\\cmd.exe";
  // /s: cmd drops the first and the last quote of what follows /c and runs the rest as written.
  // The parentheses end the `if` before the `&`, which would otherwise belong to it.
  azione.argomenti = fmt::format(
      "/d /v:off /s /c \"(if not exist \"{0}\" move /y \"{0}.vecchio\" \"{0}\" >nul) & \"{0}\" "
      "esegui --config \"{1}\"\"",
      programma, configurazione);
  return azione;
}

std::string xmlAttivita(const AzioneAttivita& azione,
                        std::chrono::system_clock::time_point adesso) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo>\n"
      "    <Author>Quorin Office</Author>\n"
      "    <Description>Quorin Office - lettura dei contatori e dei consumabili delle stampanti di "
      "rete (SNMP, sola lettura) e invio a Quorin Office. Non legge altri dati del computer. Info: "
      "{}</Description>\n"
      "    <URI>\\Quorin</URI>\n"
      "  </RegistrationInfo>\n"
      "  <Triggers>\n"
      "    <TimeTrigger>\n"
      "      <StartBoundary>{}</StartBoundary>\n"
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
      "      <Command>{}</Command>\n"
      "      <Arguments>{}</Arguments>\n"
      "    </Exec>\n"
      "  </Actions>\n"
      "</Task>\n",
      impostazioni::assistenza, inizio(adesso), testoXml(azione.comando),
      testoXml(azione.argomenti));
}

std::string utf16ConBOM(std::string_view testo) {
  std::string uscita = "\xFF\xFE";
  // Two bytes for each input byte cover everything except line feeds, which take four; the string
  // then simply grows.
  uscita.reserve(2 + testo.size() * 2);
  // Writes one 16-bit unit, low byte first. Larger characters must be split before they come here.
  auto unita = [&uscita](char32_t u) {
    uscita += static_cast<char>(u & 0xFF);
    uscita += static_cast<char>((u >> 8) & 0xFF);
  };
  while (!testo.empty()) {
    const char32_t c = prossimoCarattere(testo);
    if (c == U'\n') {
      unita(U'\r');
      unita(U'\n');
    } else if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
      // 0x200, give DE00.
      unita(0xD800 + ((c - 0x10000) >> 10));
      unita(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      // Never a lone surrogate, since the decoder refuses encoded ones.
      unita(c);
    }
  }
  return uscita;
}

}  // namespace lettore
