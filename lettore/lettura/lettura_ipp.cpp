#include "lettore/lettura/lettura_ipp.h"

namespace lettore::ipp {

bool eStampanteIpp(const Messaggio&) { return false; }

Stampante stampanteDa(const Messaggio&, const std::string& ip, Tempo lettaIl) {
  Stampante s;
  s.IP = ip;
  s.LettaIl = lettaIl;
  s.Protocollo = "ipp";
  return s;
}

Risultato<std::optional<Stampante>> leggiStampante(const std::string& ip, std::uint16_t porta) {
  auto r = getPrinterAttributes(ip, porta, attributiLettura());
  if (!r) return fallimento(r.error());
  return std::optional<Stampante>();
}

}  // namespace lettore::ipp
