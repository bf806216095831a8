// What a print queue's device URI or a Windows port says about the printer's address.
#include "lettore/piattaforma/code_stampa.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lettore {
namespace {

using ::testing::ElementsAre;

TEST(CodeStampa, HostDaURI) {
  struct Caso {
    const char* uri;
    std::optional<std::string> host;
  };
  const Caso casi[] = {
      {"socket://192.168.5.20:9100", "192.168.5.20"},
      {"socket://192.168.5.20", "192.168.5.20"},
      {"ipp://127.0.0.10:631/ipp/print", "127.0.0.10"},
      {"ipps://stampante.ufficio.example/ipp/print", "stampante.ufficio.example"},
      {"http://127.0.0.12:8080/printer", "127.0.0.12"},
      {"https://127.0.0.12/printer", "127.0.0.12"},
      {"lpd://127.0.0.11/queue1", "127.0.0.11"},
      {"LPD://Stampante-3/coda", "Stampante-3"},
      // User information (CUPS strips it, a configuration file may still hold it) and options.
      {"socket://utente:parola@127.0.0.14:9100", "127.0.0.14"},
      {"ipp://utente@127.0.0.13?waitjob=false", "127.0.0.13"},
      {"socket://192.168.5.20:9100?contimeout=30", "192.168.5.20"},
      {"socket://192.168.005.020:9100", "192.168.5.20"},
      {"socket://stampante%2Dsala:9100", "stampante-sala"},
      {"  socket://127.0.0.9:9100  ", "127.0.0.9"},
      // No network printer, or none the scan can read.
      {"usb://HP/LaserJet%20500?serial=ABC123", std::nullopt},
      {"smb://mario:segreto@server/stampante", std::nullopt},
      {"dnssd://HP%20LaserJet%20500._ipp._tcp.local./?uuid=1234-5678", std::nullopt},
      {"file:/dev/null", std::nullopt},
      {"cups-pdf:/", std::nullopt},
      {"socket://[::1]:9100", std::nullopt},
      {"socket://[fe80::1%25eth0]:9100", std::nullopt},
      {"socket://:9100", std::nullopt},
      {"socket:127.0.0.9", std::nullopt},
      {"socket://", std::nullopt},
      {"", std::nullopt},
      {"nessunoschema", std::nullopt},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(hostDaURI(c.uri), c.host);
  }
}

TEST(CodeStampa, IndirizzoNelNomeDellaPorta) {
  struct Caso {
    const char* porta;
    std::optional<std::string> ip;
  };
  const Caso casi[] = {
      {"IP_192.168.5.20", "192.168.5.20"},
      {"ip_192.168.5.20", "192.168.5.20"},
      {"192.168.5.20", "192.168.5.20"},
      {"192.168.5.20_1", "192.168.5.20"},
      {"IP_192.168.5.20_12", "192.168.5.20"},
      {"192.168.5.20_", std::nullopt},
      {"192.168.5.20_a", std::nullopt},
      {"192.168.5.256", std::nullopt},
      {"192.168.5", std::nullopt},
      {"192.168.5.20.1", std::nullopt},
      {"IP_", std::nullopt},
      {"ufficio_stampante", std::nullopt},
      {"WSD-3b3e1f3a-7c5e-4c2a-9f5b-0e6c2f7a1d11", std::nullopt},
      {"USB001", std::nullopt},
      {"LPT1:", std::nullopt},
      {"FILE:", std::nullopt},
      {"CUPS:sock9", std::nullopt},
      {"PORTPROMPT:", std::nullopt},
      {"nul:", std::nullopt},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.porta);
    EXPECT_EQ(ipv4DaNomePorta(c.porta), c.ip);
  }
}

TEST(CodeStampa, HostDaPortaPreferisceLaChiaveDelMonitor) {
  struct Caso {
    PortaStampante porta;
    std::optional<std::string> host;
  };
  const Caso casi[] = {
      // The monitor's key wins over the name: a port renamed after the printer moved.
      {{"IP_192.168.5.20", "", "127.0.0.9"}, "127.0.0.9"},
      {{"IP_192.168.5.20", "stampante-ufficio.example", ""}, "stampante-ufficio.example"},
      {{"ufficio_stampante", "stampante-ufficio.example", "127.0.0.7"},
       "stampante-ufficio.example"},
      {{"ufficio_stampante", "  ", "127.0.0.7"}, "127.0.0.7"},
      {{"ufficio_stampante", "127.000.0.7", ""}, "127.0.0.7"},
      // No key: the name.
      {{"IP_127.0.0.9", "", ""}, "127.0.0.9"},
      {{"127.0.0.10_1", "", ""}, "127.0.0.10"},
      {{"ufficio_stampante", "", ""}, std::nullopt},
      {{"CUPS:sock9", "", ""}, std::nullopt},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.porta.nome + " " + c.porta.hostName + " " + c.porta.ipAddress);
    EXPECT_EQ(hostDaPorta(c.porta), c.host);
  }
}

TEST(CodeStampa, NomiPorte) {
  EXPECT_THAT(nomiPorte("IP_127.0.0.9"), ElementsAre("IP_127.0.0.9"));
  EXPECT_THAT(nomiPorte("IP_127.0.0.9, IP_127.0.0.10,,LPT1: "),
              ElementsAre("IP_127.0.0.9", "IP_127.0.0.10", "LPT1:"));
  EXPECT_THAT(nomiPorte(""), ElementsAre());
  EXPECT_THAT(nomiPorte(" , "), ElementsAre());
}

TEST(CodeStampa, Ipv4Puntato) {
  EXPECT_EQ(ipv4Puntato("10.0.0.1"), "10.0.0.1");
  EXPECT_EQ(ipv4Puntato("010.000.000.001"), "10.0.0.1");
  EXPECT_EQ(ipv4Puntato("255.255.255.255"), "255.255.255.255");
  for (const char* no : {"", "1.2.3", "1.2.3.4.", ".1.2.3", "1..2.3", "1.2.3.256", "1.2.3.0001",
                         "+1.2.3.4", "1.2.3.4 ", "a.b.c.d", "::1", "localhost"}) {
    SCOPED_TRACE(no);
    EXPECT_EQ(ipv4Puntato(no), std::nullopt);
  }
}

}  // namespace
}  // namespace lettore
