// banco_ipp: one reading of a printer over IPP as a whole process, the stand-in that
// scripts/bench-ipp.sh sets against one run of ipptool: start-up, connection, request, answer,
// the record a reading makes of it, exit. Nothing is printed on success.
//
//   banco_ipp <ip> <porta>
// Exit status 0 when a printer answered, 1 when the exchange failed or the answer is not a
// printer's, 2 on a bad command line.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "lettore/lettura/lettura_ipp.h"

int main(int argc, char** argv) {
  std::uint16_t porta = 0;
  const std::string_view testo = argc == 3 ? argv[2] : "";
  const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), porta);
  if (argc != 3 || errore != std::errc() || fine != testo.data() + testo.size() || porta == 0) {
    std::fprintf(stderr, "uso: banco_ipp <ip> <porta>\n");
    return 2;
  }
  auto r = lettore::ipp::leggiStampante(argv[1], porta);
  if (!r) {
    std::fprintf(stderr, "banco_ipp: %s\n", r.error().messaggio().c_str());
    return 1;
  }
  return r->has_value() ? 0 : 1;
}
