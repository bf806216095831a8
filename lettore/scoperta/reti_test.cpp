/*
 * Checks the expansion of networks into addresses and the choice of local networks, using tables
 * of inputs with their exact expected results. Nothing here touches the real interfaces: the
 * `retiLocali` cases pass hand-built interface lists to the overload that takes one, with `v4` and
 * `su` shortening their construction. Comparisons are on whole vectors, so order and duplicates
 * count as much as content. A trace in each loop names the failing case.
 */
#include "lettore/scoperta/reti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lettore {
namespace {

using piattaforma::IndirizzoInterfaccia;
using piattaforma::Interfaccia;

// Both ends are included: 1 to 254 gives 254 addresses.
std::vector<std::string> intervallo(const std::string& prefisso, int da, int a) {
  std::vector<std::string> v;
  for (int i = da; i <= a; ++i) v.push_back(prefisso + std::to_string(i));
  return v;
}

TEST(Espandi, ReteInIndirizziOrdinati) {
  struct Caso {
    const char* nome;
    std::vector<std::string> reti;
    std::vector<std::string> indirizzi;
    std::vector<std::string> atteso;
  };
  // A /24 leaves out .0 and .255, its network and broadcast addresses.
  std::vector<std::string> rete24 = intervallo("192.168.1.", 1, 254);
  std::vector<std::string> conSingoli = rete24;
  conSingoli.push_back("192.168.2.7");
  const Caso casi[] = {
      {"una /24", {"192.168.1.0/24"}, {}, rete24},
      {"indirizzo non di rete e spazi", {"  192.168.1.77/24\t"}, {}, rete24},
      {"/30 senza rete e broadcast", {"10.0.0.4/30"}, {}, {"10.0.0.5", "10.0.0.6"}},
      {"/31 intera", {"10.0.0.4/31"}, {}, {"10.0.0.4", "10.0.0.5"}},
      {"/32 un indirizzo", {"10.0.0.4/32"}, {}, {"10.0.0.4"}},
      {"singoli dopo le reti, una volta sola",
       {"192.168.1.0/24"},
       {"192.168.1.50", " 192.168.2.7 ", "192.168.2.7", "", "   "},
       conSingoli},
      {"reti sovrapposte", {"10.0.0.4/31", "10.0.0.0/29"}, {},
       {"10.0.0.4", "10.0.0.5", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.6"}},
      {"singoli non verificati", {}, {"stampante-ufficio", "10.0.0.1"},
       {"stampante-ufficio", "10.0.0.1"}},
      {"niente", {}, {}, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = espandi(c.reti, c.indirizzi);
    ASSERT_TRUE(r) << r.error().messaggio();
    EXPECT_EQ(*r, c.atteso);
  }
}

TEST(Espandi, Rete20ConQuattromilaIndirizzi) {
  auto r = espandi({"10.0.0.0/20"}, {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 4094u);
  EXPECT_EQ(r->front(), "10.0.0.1");
  EXPECT_EQ((*r)[255], "10.0.1.0");
  EXPECT_EQ(r->back(), "10.0.15.254");
}

TEST(Espandi, RetiRifiutate) {
  struct Caso {
    std::vector<std::string> reti;
    std::string messaggio;
  };
  const Caso casi[] = {
      {{"10.0.0.0/19"}, "rete 10.0.0.0/19 troppo ampia (massimo /20)"},
      {{" 10.0.0.0/8"}, "rete  10.0.0.0/8 troppo ampia (massimo /20)"},
      {{"192.168.1.10"}, "rete non valida \"192.168.1.10\""},
      {{"192.168.1.0/33"}, "rete non valida \"192.168.1.0/33\""},
      {{"192.168.1.0/"}, "rete non valida \"192.168.1.0/\""},
      {{"192.168.1.0/-1"}, "rete non valida \"192.168.1.0/-1\""},
      {{"192.168.1.0/24/2"}, "rete non valida \"192.168.1.0/24/2\""},
      {{"192.168.1/24"}, "rete non valida \"192.168.1/24\""},
      {{"192.168.001.0/24"}, "rete non valida \"192.168.001.0/24\""},
      {{"192.168.256.0/24"}, "rete non valida \"192.168.256.0/24\""},
      {{"uffi\"cio\\ 1\t/24"}, "rete non valida \"uffi\\\"cio\\\\ 1\\t/24\""},
      {{"rete\x01\xff"}, "rete non valida \"rete\\x01\\xff\""},
      {{"città\u00a0/24"}, "rete non valida \"città\\u00a0/24\""},
      // The size test comes first, so a wide IPv6 network is called too wide...
      {{"fe80::/64"}, "rete fe80::/64 troppo ampia (massimo /20)"},
      // ...and a narrow one never reaches the IPv4-only expansion.
      {{"fe80::1/120"}, "rete non valida \"fe80::1/120\""},
      {{"::ffff:10.0.0.0/124"}, "rete non valida \"::ffff:10.0.0.0/124\""},
      {{"fe80:::1/120"}, "rete non valida \"fe80:::1/120\""},
      // A bad network after good ones fails the whole call.
      {{"10.0.0.0/24", "10.0.1.0/24", "x/24"}, "rete non valida \"x/24\""},
  };
  for (const auto& c : casi) {
    // The offending network is the last of its list in every case, so it names the case.
    SCOPED_TRACE(c.reti.back());
    // The valid single address shows that good input elsewhere does not rescue the call.
    auto r = espandi(c.reti, {"10.0.0.1"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messaggio(), c.messaggio);
  }
}

// Builds the mask bit by bit from the left: /25 fills three bytes with 255 and then sets 0x80 in
// the fourth. `prefisso` must lie between 0 and 32, or the index leaves the four bytes.
IndirizzoInterfaccia v4(std::vector<std::uint8_t> ip, int prefisso) {
  std::vector<std::uint8_t> maschera(4, 0);
  for (int i = 0; i < prefisso; ++i) maschera[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return {std::move(ip), std::move(maschera)};
}

// An interface that is up and not loopback; cases needing other flags spell the structure out.
Interfaccia su(std::string nome, std::vector<IndirizzoInterfaccia> indirizzi) {
  return {std::move(nome), true, false, std::move(indirizzi)};
}

TEST(RetiLocali, SceltaDalleInterfacce) {
  std::vector<std::uint8_t> mappato = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3};
  std::vector<std::uint8_t> mascheraMappata(16, 0xff);
  mascheraMappata[15] = 0xf0;
  // A unique local IPv6 address: private, yet still left out because it is not IPv4.
  std::vector<std::uint8_t> ipv6 = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  struct Caso {
    const char* nome;
    std::vector<Interfaccia> interfacce;
    std::vector<std::string> atteso;
  };
  const Caso casi[] = {
      {"/16 ristretta alla sua /24", {su("eth0", {v4({172, 16, 5, 9}, 16)})}, {"172.16.5.0/24"}},
      {"/24", {su("eth0", {v4({192, 168, 1, 20}, 24)})}, {"192.168.1.0/24"}},
      {"/25 resta /25", {su("eth0", {v4({192, 168, 1, 130}, 25)})}, {"192.168.1.128/25"}},
      {"/32", {su("eth0", {v4({10, 4, 4, 4}, 32)})}, {"10.4.4.4/32"}},
      {"maschera con buchi vale 0",
       {su("eth0", {{{10, 9, 8, 7}, {255, 0, 255, 0}}})},
       {"10.9.8.0/24"}},
      {"senza maschera", {su("eth0", {{{10, 9, 8, 7}, {}}})}, {}},
      {"IPv4 mappato", {su("eth0", {{mappato, mascheraMappata}})}, {"10.1.2.0/28"}},
      {"IPv6", {su("eth0", {{ipv6, std::vector<std::uint8_t>(16, 0xff)}})}, {}},
      {"pubblici e link-local",
       {su("eth0", {v4({8, 8, 8, 8}, 24), v4({169, 254, 3, 4}, 16), v4({172, 32, 0, 1}, 24),
                    v4({11, 0, 0, 1}, 24), v4({192, 169, 0, 1}, 24)})},
       {}},
      {"nomi di tunnel",
       {su("Tailscale", {v4({10, 0, 1, 1}, 24)}), su("OpenVPN TAP-Windows6", {v4({10, 0, 2, 1}, 24)}),
        su("utun2", {v4({10, 0, 3, 1}, 24)}), su("UTUN3", {v4({10, 0, 4, 1}, 24)}),
        su("my-VPN", {v4({10, 0, 5, 1}, 24)}), su("Ethernet utun", {v4({10, 0, 6, 1}, 24)})},
       {"10.0.6.0/24"}},
      {"spenta e loopback",
       {{"eth0", false, false, {v4({10, 0, 1, 1}, 24)}},
        {"lo", true, true, {v4({10, 0, 2, 1}, 24)}},
        su("eth1", {v4({10, 0, 3, 1}, 24)})},
       {"10.0.3.0/24"}},
      {"doppioni nella prima posizione",
       {su("eth0", {v4({192, 168, 1, 20}, 24), v4({10, 0, 0, 1}, 8)}),
        su("wlan0", {v4({10, 0, 0, 50}, 24), v4({192, 168, 1, 21}, 24)})},
       {"192.168.1.0/24", "10.0.0.0/24"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(retiLocali(c.interfacce), c.atteso);
  }
}

}  // namespace
}  // namespace lettore
