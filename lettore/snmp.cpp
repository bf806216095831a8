// Placeholder until the SNMP client lands.
#include "lettore/snmp.h"

namespace lettore {
// Empty but complete here, because the constructor, the defaulted moves and the destructor of
// sessione may destroy the unique_ptr's target, and deleting it needs the full definition.
class ClientSNMP {};
std::optional<Valore> valore(const ValoreClient&, std::string_view, std::uint8_t) { return {}; }
std::string testo(std::span<const std::uint8_t>) { return ""; }
Risultato<sessione> sessione::apri(const std::string&, std::uint16_t, const std::string&,
                                   const std::string&, std::chrono::milliseconds, int) {
  // Opening fails every time, so a caller gets an error to report and not a session whose reads
  // all come back empty.
  return fallimento("client SNMP non ancora disponibile");
}
sessione::sessione(std::unique_ptr<ClientSNMP> c) : client_(std::move(c)) {}
sessione::sessione(sessione&&) noexcept = default;
sessione& sessione::operator=(sessione&&) noexcept = default;
sessione::~sessione() = default;
void sessione::chiudi() {}
MappaParziale sessione::leggi(const std::vector<std::string>&) { return {}; }
std::optional<std::vector<std::uint8_t>> sessione::leggiByte(const std::string&) { return {}; }
MappaParziale sessione::percorri(const std::string&, std::int64_t) { return {}; }
bool sessione::v1() const { return false; }
std::int64_t sessione::scambi() const { return 0; }
}  // namespace lettore
