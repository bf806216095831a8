#include "lettore/ipp/ipp.h"

namespace lettore::ipp {

const std::vector<std::string>& attributiLettura() {
  static const std::vector<std::string> nomi = {
      "printer-make-and-model", "printer-device-id", "printer-name", "printer-location",
      "printer-info", "printer-up-time", "printer-state", "printer-state-reasons",
      "printer-impressions-completed", "printer-impressions-completed-col", "printer-supply",
      "printer-supply-description", "printer-alert", "printer-alert-description",
      "printer-input-tray", "printer-uri-supported"};
  return nomi;
}

Risultato<Messaggio> getPrinterAttributes(const std::string&, std::uint16_t,
                                          const std::vector<std::string>&, const Limiti&) {
  return fallimento("IPP: lettura non ancora disponibile");
}

bool richiedeTls(const Errore&) { return false; }

BnColore bnColoreDa(const Messaggio&) { return {}; }

Risultato<BnColore> leggiBnColore(const std::string& ip, std::uint16_t porta) {
  auto r = getPrinterAttributes(ip, porta, {"printer-impressions-completed-col"});
  if (!r) return fallimento(r.error());
  return bnColoreDa(*r);
}

}  // namespace lettore::ipp
