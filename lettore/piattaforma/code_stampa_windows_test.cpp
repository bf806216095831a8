// The spooler's printers and the Standard TCP/IP Port monitor's keys, read by the Windows code.
// Under Wine the test makes its own printers and port keys in the registry (the spooler lists a
// printer key that has "Name" and "Port" at once) and removes them afterwards. Wine also lists the
// host's CUPS queues, as CUPS:<queue> ports: only the test's own printers are asserted on.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lettore/piattaforma/code_stampa.h"
#include "lettore/scoperta/code_di_stampa.h"

namespace lettore {
namespace {

constexpr wchar_t kStampanti[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr wchar_t kPorte[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

// Keys made by the test under one parent, deleted with everything in them at the end.
class ChiaviDiProva {
 public:
  ~ChiaviDiProva() {
    for (const auto& [padre, nome] : fatte_) {
      HKEY p = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, padre.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                        &p) == ERROR_SUCCESS) {
        RegDeleteTreeW(p, nome.c_str());
        RegCloseKey(p);
      }
    }
  }

  // The key padre\nome with the given text values; false when the registry refused.
  bool crea(const std::wstring& padre, const std::wstring& nome,
            const std::vector<std::pair<std::wstring, std::wstring>>& valori) {
    HKEY k = nullptr;
    const std::wstring percorso = padre + L"\\" + nome;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, percorso.c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return false;
    fatte_.emplace_back(padre, nome);
    bool ok = true;
    for (const auto& [v, testo] : valori) {
      ok = ok && RegSetValueExW(k, v.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(testo.c_str()),
                                static_cast<DWORD>((testo.size() + 1) * sizeof(wchar_t))) ==
                     ERROR_SUCCESS;
    }
    RegCloseKey(k);
    return ok;
  }

  bool stampante(const std::wstring& nome, const std::wstring& porta) {
    return crea(kStampanti, nome, {{L"Name", nome}, {L"Port", porta}});
  }
  bool porta(const std::wstring& nome, const std::wstring& hostName, const std::wstring& ip) {
    return crea(kPorte, nome,
                {{L"HostName", hostName}, {L"IPAddress", ip}, {L"Protocol", L"1"}});
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> fatte_;
};

TEST(CodeStampaWindows, PorteDelleStampanti) {
  ChiaviDiProva chiavi;
  // The monitor's key wins over the address in the port's name.
  ASSERT_TRUE(chiavi.stampante(L"Lettore prova chiave", L"IP_127.0.0.9"));
  ASSERT_TRUE(chiavi.porta(L"IP_127.0.0.9", L"", L"127.0.31.19"));
  // No key: the name tells.
  ASSERT_TRUE(chiavi.stampante(L"Lettore prova nome", L"IP_127.0.31.21"));
  ASSERT_TRUE(chiavi.stampante(L"Lettore prova seconda porta", L"127.0.31.22_1"));
  // A port named by the technician, with the printer's host name in its key.
  ASSERT_TRUE(chiavi.stampante(L"Lettore prova host", L"ufficio_stampante_prova"));
  ASSERT_TRUE(chiavi.porta(L"ufficio_stampante_prova", L"localhost", L""));
  // Printer pooling: several ports, one of them with no address.
  ASSERT_TRUE(chiavi.stampante(L"Lettore prova pool", L"IP_127.0.31.23, LPT1:,127.0.31.24"));
  // The same printer through a second queue is one address.
  ASSERT_TRUE(chiavi.stampante(L"Lettore prova doppia", L"IP_127.0.31.21"));
  // Ports with no address, and a printer whose port field is missing (listed with a null port).
  for (const wchar_t* p : {L"FILE:", L"USB001", L"CUPS:finta-lettore", L"WSD-8d3c1e1f-0000"})
    ASSERT_TRUE(chiavi.stampante(std::wstring(L"Lettore prova ") + p, p));
  ASSERT_TRUE(chiavi.crea(kStampanti, L"Lettore prova senza porta",
                          {{L"Name", L"Lettore prova senza porta"}}));

  const std::vector<std::string> host = piattaforma::hostDelleCode();
  const std::vector<std::string> attesi = {"127.0.31.19", "127.0.31.21", "127.0.31.22",
                                           "localhost",   "127.0.31.23", "127.0.31.24"};
  for (const std::string& a : attesi)
    EXPECT_EQ(std::count(host.begin(), host.end(), a), 1) << a << " in " << ::testing::PrintToString(host);
  EXPECT_EQ(std::count(host.begin(), host.end(), "127.0.0.9"), 0);

  // Resolved as a scan takes them.
  const IndirizziDalleCode code = indirizziDalleCode();
  EXPECT_THAT(code.indirizzi, ::testing::IsSupersetOf({"127.0.31.19", "127.0.31.21",
                                                       "127.0.31.22", "127.0.0.1",
                                                       "127.0.31.23", "127.0.31.24"}));
  EXPECT_TRUE(code.nonRisolti.empty()) << ::testing::PrintToString(code.nonRisolti);
}

}  // namespace
}  // namespace lettore
