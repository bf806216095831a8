/*
 * Lays the site's profile over a reading: the model already stored in the Stampante selects the
 * first matching profile, its distinct objects are asked for together, and each counter whose list
 * gives a valid sum is overwritten. The model must therefore be filled in, and the vendor's
 * counters written, before contatoriDelSito runs. The OID check is a separate step that the
 * reading path does not repeat.
 */
#include "lettore/lettura/profili_sito.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "lettore/base/testo.h"
#include "lettore/lettura/profili.h"
#include "lettore/snmp/valori.h"

namespace lettore {

bool stessoModello(std::string_view a, std::string_view b) {
  return minuscolo(rifila(a)) == minuscolo(rifila(b));
}

const ProfiloSito* profiloSitoDi(std::span<const ProfiloSito> profili, std::string_view modello) {
  for (const ProfiloSito& p : profili) {
    if (stessoModello(p.Modello, modello)) return &p;
  }
  return nullptr;
}

Esito controllaOIDProfilo(std::string_view oid) {
  // The reading looks the answers up by the agent's own spelling of the OID: a leading dot, a
  // leading zero or an arc beyond 32 bits would never match one.
  std::size_t archi = 0;
  // The first arc is remembered because it limits the second: 1.40 fails, while 2.999 passes.
  std::uint32_t primo = 0;
  std::string_view resto = oid;
  for (;;) {
    const std::size_t punto = resto.find('.');
    const std::string_view arco = resto.substr(0, punto);
    std::uint32_t n = 0;
    // An unsigned parse takes no sign or blank and stops at the first foreign character, so
    // comparing fine with the end also rejects "3 "; ec catches 4294967296.
    auto [fine, ec] = std::from_chars(arco.data(), arco.data() + arco.size(), n);
    if (arco.empty() || ec != std::errc() || fine != arco.data() + arco.size() ||
        (arco.size() > 1 && arco.front() == '0')) {
      return fallimento("non è un OID numerico");
    }
    if (archi == 0) primo = n;
    if ((archi == 0 && n > 2) || (archi == 1 && primo < 2 && n >= 40)) {
      return fallimento("non è un OID numerico");
    }
    if (++archi > 128) return fallimento("non è un OID numerico");
    if (punto == std::string_view::npos) break;
    // After a trailing dot the rest is empty, and the next pass rejects the empty arc.
    resto.remove_prefix(punto + 1);
  }
  if (archi < 2) return fallimento("non è un OID numerico");
  return {};
}

void contatoriDelSito(sessione& s, Stampante& st, std::span<const ProfiloSito> profili,
                      const NotaErrore& nota) {
  const ProfiloSito* profilo = profiloSitoDi(profili, st.Modello);
  if (profilo == nullptr) return;
  std::vector<std::string> oid;
  for (const auto* lista : {&profilo->BN, &profilo->Colore, &profilo->Totale}) {
    for (const std::string& o : *lista) {
      // An object named in two lists is requested once but still counts in both sums.
      if (std::find(oid.begin(), oid.end(), o) == oid.end()) oid.push_back(o);
    }
  }
  if (oid.empty()) return;
  MappaParziale valori = s.leggi(oid);
  if (valori.errore) {
    nota("contatori del sito", valori.errore);
    return;
  }
  // The same rule as the vendor's profiles: every object present, an integer, not negative.
  const auto somma = [&valori](const std::vector<std::string>& lista)
      -> std::optional<std::int64_t> {
    // No value rather than 0, so the counter keeps what it had.
    if (lista.empty()) return std::nullopt;
    std::int64_t totale = 0;
    for (const std::string& o : lista) {
      auto [n, ok] = intero(valori.mappa, o);
      if (!ok || n < 0 || __builtin_add_overflow(totale, n, &totale)) return std::nullopt;
    }
    return totale;
  };
  // The three sums stand alone: one that fails leaves the other two counters unaffected.
  if (auto bn = somma(profilo->BN)) {
    st.Contatori.BN = *bn;
    st.Contatori.FonteBnColore = "profilo";
  }
  if (auto colore = somma(profilo->Colore)) {
    st.Contatori.Colore = *colore;
    st.Contatori.FonteBnColore = "profilo";
  }
  if (auto totale = somma(profilo->Totale)) {
    st.Contatori.Totale = *totale;
    st.Contatori.Fonte = "profilo";
  }
}

}  // namespace lettore
