#include "lettore/comandi/stato.h"

#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lettore/base/file_atomico.h"
#include "lettore/base/impostazioni.h"
#include "lettore/comandi/comandi.h"
#include "lettore/invio/client.h"
#include "lettore/invio/coda.h"

namespace lettore {

namespace {

using Json = nlohmann::ordered_json;

// The fields the report shows, read as the file has them: no defaults, nothing made up.
struct Letta {
  std::string id;
  std::string cliente;
  std::string indirizzo;
  std::string chiave;
};

bool ugualiSenzaMaiuscole(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto minuscola = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (minuscola(a[i]) != minuscola(b[i])) return false;
  }
  return true;
}

// The exact key, else the last one equal to it without regard to case, as the loader reads them.
const Json* membro(const Json& oggetto, std::string_view chiave) {
  if (auto it = oggetto.find(std::string(chiave)); it != oggetto.end()) return &*it;
  const Json* trovato = nullptr;
  for (auto it = oggetto.begin(); it != oggetto.end(); ++it)
    if (ugualiSenzaMaiuscole(it.key(), chiave)) trovato = &*it;
  return trovato;
}

Esito testo(const Json& oggetto, std::string_view chiave, std::string_view nome,
            std::string& campo) {
  const Json* v = membro(oggetto, chiave);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string())
    return fallimento(fmt::format("il campo \"{}\" deve essere un testo", nome));
  campo = v->get_ref<const std::string&>();
  return {};
}

Risultato<Letta> analizza(const std::string& contenuto) {
  if (contenuto.find_first_not_of(" \t\r\n") == std::string::npos)
    return fallimento("JSON non valido: il file è vuoto");
  const Json albero = Json::parse(contenuto, nullptr, false);
  if (albero.is_discarded()) return fallimento("JSON non valido");
  Letta l;
  if (albero.is_null()) return l;
  if (!albero.is_object()) return fallimento("il contenuto deve essere un oggetto JSON");
  if (auto e = testo(albero, "id", "id", l.id); !e) return fallimento(e.error());
  if (auto e = testo(albero, "cliente", "cliente", l.cliente); !e) return fallimento(e.error());
  if (const Json* invio = membro(albero, "invio"); invio != nullptr && !invio->is_null()) {
    if (!invio->is_object()) return fallimento("il campo \"invio\" deve essere un oggetto");
    if (auto e = testo(*invio, "indirizzo", "invio.indirizzo", l.indirizzo); !e)
      return fallimento(e.error());
    if (auto e = testo(*invio, "chiave", "invio.chiave", l.chiave); !e)
      return fallimento(e.error());
  }
  return l;
}

void rigaCollegamento(const Letta& c, std::ostream& uscita) {
  auto client = nuovoClientInvio(c.indirizzo, c.chiave);
  if (!client) return;
  auto risposta = client->verifica();
  if (!risposta) {
    uscita << "Collegamento:   " << risposta.error().messaggio() << "\n";
  } else if (risposta->inAttesa()) {
    uscita << "Collegamento:   in attesa di aggancio da Quorin Office — codice " << risposta->codice
           << "\n";
  } else {
    uscita << "Collegamento:   agganciato a " << risposta->cliente << "\n";
  }
}

void righeRegistro(const std::string& cartella, std::ostream& uscita) {
  auto registro = leggiFile(testoDa(percorsoDa(cartella) / "lettore.log"));
  if (!registro) return;
  constexpr std::string_view spazi = " \t\n\r\v\f";
  std::string_view testo = *registro;
  const std::size_t inizio = testo.find_first_not_of(spazi);
  testo = inizio == std::string_view::npos
              ? std::string_view()
              : testo.substr(inizio, testo.find_last_not_of(spazi) - inizio + 1);
  std::vector<std::string_view> righe;
  for (;;) {
    const std::size_t a_capo = testo.find('\n');
    righe.push_back(testo.substr(0, a_capo));
    if (a_capo == std::string_view::npos) break;
    testo.remove_prefix(a_capo + 1);
  }
  uscita << "\nUltime righe del registro:\n";
  for (std::size_t i = righe.size() > 8 ? righe.size() - 8 : 0; i < righe.size(); ++i)
    uscita << "  " << righe[i] << "\n";
}

}  // namespace

std::string mascheraChiave(std::string_view chiave) {
  if (chiave.size() < 10) return "…";
  return std::string(chiave.substr(0, 9)) + "…";
}

Esito mostraStato(const std::string& percorso, std::ostream& uscita) {
  auto contenuto = leggiFile(percorso);
  if (!contenuto)
    return fallimento(Errore::avvolgi(
        "configurazione non leggibile (%w): il lettore è installato? serve un prompt come "
        "amministratore",
        contenuto.error()));
  auto configurazione = analizza(*contenuto);
  if (!configurazione) return fallimento(configurazione.error());
  const Letta& c = *configurazione;

  uscita << fmt::format("{} {}\nConfigurazione: {}\nId lettore:     {}\n", impostazioni::prodotto,
                        impostazioni::versione, percorso, c.id);
  if (!c.cliente.empty()) uscita << "Cliente:        " << c.cliente << "\n";
  if (!c.indirizzo.empty()) {
    uscita << "Invio:          " << c.indirizzo << " (chiave " << mascheraChiave(c.chiave) << ")\n";
    rigaCollegamento(c, uscita);
  } else {
    uscita << "Invio:          non configurato\n";
  }

  const std::string cartella = cartellaDi(percorso);
  const std::vector<voceCoda> coda = elencoCoda(testoDa(percorsoDa(cartella) / "coda"));
  uscita << "In coda:        " << coda.size() << " letture\n";
  if (!coda.empty()) {
    const std::string& nome = coda.front().nome;
    uscita << "                la più vecchia: " << nome.substr(0, nome.find('_')) << "\n";
  }
  righeRegistro(cartella, uscita);
  return {};
}

}  // namespace lettore
