// The TCP client connection against the platform's own listening socket: established, refused,
// deadlines, and bytes both ways. Runs under Wine too.
#include "lettore/piattaforma/tcp.h"

#include <gtest/gtest.h>

#include <array>

namespace lettore::piattaforma {
namespace {

using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

TEST(ConnessioneTcp, ConnessaScambiaByteEChiude) {
  // Port 0 lets the system pick a free port, so parallel runs do not collide.
  auto ascolto = AscoltoTcp::apri("127.0.0.1", 0);
  ASSERT_TRUE(ascolto) << ascolto.error().messaggio();
  auto c = ConnessioneTcp::avvia("127.0.0.1", ascolto->porta());
  ASSERT_TRUE(c) << c.error().messaggio();
  auto pronta = c->attendi(Orologio::now() + 5s);
  ASSERT_TRUE(pronta) << pronta.error().messaggio();
  EXPECT_TRUE(*pronta);
  // A deadline of now still gives true: the socket is checked once without waiting.
  EXPECT_TRUE(*c->attendi(Orologio::now()));  // asked again: still established

  auto accettata = ascolto->accetta(Orologio::now() + 5s);
  // Two layers: the first test is for an error, the second for a deadline that passed without a
  // connection.
  ASSERT_TRUE(accettata && *accettata);
  SocketTcp& lato = **accettata;

  std::array<std::uint8_t, 64> buffer{};
  // Nothing sent yet: the deadline passes.
  auto niente = c->ricevi(buffer, Orologio::now() + 50ms);
  // A timeout is a successful result without a value, distinct from both an error and a read of 0
  // bytes.
  ASSERT_TRUE(niente);
  EXPECT_FALSE(niente->has_value());

  ASSERT_TRUE(c->invia("ciao", Orologio::now() + 5s));
  auto n = lato.ricevi(buffer, Orologio::now() + 5s);
  ASSERT_TRUE(n && *n);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(**n)), "ciao");

  ASSERT_TRUE(lato.invia("risposta"));
  lato.chiudi();
  std::string ricevuto;
  // TCP keeps no message boundaries, so the answer may arrive in pieces; bytes sent before the
  // close are delivered before the 0.
  for (;;) {
    auto r = c->ricevi(buffer, Orologio::now() + 5s);
    ASSERT_TRUE(r && *r);
    if (**r == 0) break;  // the peer closed
    ricevuto.append(buffer.begin(), buffer.begin() + static_cast<long>(**r));
  }
  EXPECT_EQ(ricevuto, "risposta");
}

TEST(ConnessioneTcp, RifiutataENonValida) {
  std::uint16_t porta;
  {
    // The listener closes at the end of this block, leaving a port number on which nothing should
    // be listening.
    auto ascolto = AscoltoTcp::apri("127.0.0.1", 0);
    ASSERT_TRUE(ascolto);
    porta = ascolto->porta();
  }
  auto c = ConnessioneTcp::avvia("127.0.0.1", porta);
  // Starting succeeds even if the system refuses at once; the refusal comes out of attendi, with
  // the destination in its message.
  ASSERT_TRUE(c) << c.error().messaggio();
  auto r = c->attendi(Orologio::now() + 5s);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().messaggio().find("127.0.0.1:" + std::to_string(porta)), std::string::npos)
      << r.error().messaggio();

  // A host name is rejected at the start, without a lookup.
  EXPECT_FALSE(ConnessioneTcp::avvia("stampante.example", 631));
}

TEST(ConnessioneTcp, IPv6) {
  auto ascolto = AscoltoTcp::apri("::1", 0);
  // A machine without IPv6 loopback skips the test; once listening works, the client must connect
  // too.
  if (!ascolto) GTEST_SKIP() << "::1 non disponibile: " << ascolto.error().messaggio();
  auto c = ConnessioneTcp::avvia("::1", ascolto->porta());
  ASSERT_TRUE(c);
  auto pronta = c->attendi(Orologio::now() + 5s);
  ASSERT_TRUE(pronta) << pronta.error().messaggio();
  EXPECT_TRUE(*pronta);
}

}  // namespace
}  // namespace lettore::piattaforma
