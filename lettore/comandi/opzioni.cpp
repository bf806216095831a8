#include "lettore/comandi/opzioni.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "lettore/configurazione/configurazione.h"

namespace lettore {
namespace {

// The member an option writes to; its alternative is also the option's type.
using Campo = std::variant<std::string Opzioni::*, std::uint64_t Opzioni::*,
                           std::int64_t Opzioni::*, bool Opzioni::*>;

struct Definizione {
  std::string_view nome;
  Campo campo;
  std::string_view aiuto;
};

// In the order the summary shows them.
constexpr Definizione definizioni[] = {
    {"rete", &Opzioni::rete, "reti da scandire, separate da virgola (predefinito: reti locali)"},
    {"senza-code", &Opzioni::senzaCode,
     "non aggiungere le stampanti delle code di stampa del computer"},
    {"community", &Opzioni::community, "community SNMP, separate da virgola (predefinito: public)"},
    {"utente", &Opzioni::utente, "utente SNMPv3: prova SNMPv3 prima delle community"},
    {"auth", &Opzioni::auth,
     "autenticazione SNMPv3 come PROTOCOLLO:frase (MD5, SHA, SHA-256, SHA-384, SHA-512)"},
    {"priv", &Opzioni::priv, "cifratura SNMPv3 come PROTOCOLLO:frase (DES, AES, AES-192, AES-256)"},
    {"contesto", &Opzioni::contesto, "contesto SNMPv3 (predefinito: nessuno)"},
    {"porta", &Opzioni::porta, "porta SNMP (predefinito 161)"},
    {"attesa", &Opzioni::attesa, "attesa massima per risposta in millisecondi"},
    {"json", &Opzioni::json, "salva la lettura (con mappa: i candidati; con rapporto: i dati) in questo file JSON"},
    {"file", &Opzioni::file, "file della diagnosi (con rapporto: la pagina HTML)"},
    {"grezzi", &Opzioni::grezzi, "includi i dati del produttore"},
    {"senza-ipp", &Opzioni::senzaIpp,
     "solo SNMP: nessuna lettura IPP e nessuna connessione alla porta 631"},
    {"config", &Opzioni::config, "file di configurazione"},
    {"indirizzo", &Opzioni::indirizzo, "indirizzo del ricevitore Quorin (https://…)"},
    {"chiave", &Opzioni::chiave, "chiave del cliente fornita da Quorin"},
    {"proxy", &Opzioni::proxy,
     "proxy verso il ricevitore: http://host:porta, http://utente:password@host:porta o "
     "\"diretto\" (installa e guidata lo salvano)"},
    {"totale", &Opzioni::totale,
     "mappa: contatore totale del pannello, o pagine stampate tra le due diagnosi"},
    {"bn", &Opzioni::bn,
     "mappa: contatore bianco e nero del pannello, o pagine in bianco e nero stampate"},
    {"colore", &Opzioni::colore,
     "mappa: contatore colore del pannello, o pagine a colori stampate"},
    {"scarto", &Opzioni::scarto, "mappa: pagine di differenza ammesse tra pannello e oggetto"},
    {"salva-profilo", &Opzioni::salvaProfilo,
     "mappa: salva gli oggetti trovati come profilo del modello nella configurazione (--config)"},
    {"giorni", &Opzioni::giorni, "rapporto: giorni del periodo, da 1 a 3660"},
    {"csv", &Opzioni::csv, "rapporto: salva le pagine per stampante e mese in questo file CSV"},
    {"apri", &Opzioni::apri, "rapporto: apre la pagina nel browser predefinito"},
};

const Definizione* cerca(std::string_view nome) {
  for (const Definizione& d : definizioni) {
    if (d.nome == nome) return &d;
  }
  return nullptr;
}

bool eBooleana(const Definizione& d) { return std::holds_alternative<bool Opzioni::*>(d.campo); }

template <class T>
std::optional<T> numeroIntero(std::string_view testo) {
  // from_chars takes no "+"; a leading plus is still an ordinary way to write a number.
  if (testo.size() > 1 && testo.front() == '+') {
    testo.remove_prefix(1);
    if (testo.front() == '-') return std::nullopt;  // "+-5" is no number
  }
  T valore{};
  auto [fine, ec] = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
  if (testo.empty() || ec != std::errc() || fine != testo.data() + testo.size()) {
    return std::nullopt;
  }
  return valore;
}

std::optional<bool> booleano(std::string_view testo) {
  for (std::string_view v : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (testo == v) return true;
  }
  for (std::string_view v : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (testo == v) return false;
  }
  return std::nullopt;
}

// Stores `testo` into the option's member; false when it does not parse for the option's type.
bool assegna(const Definizione& d, Opzioni& o, std::string_view testo) {
  struct Visitatore {
    Opzioni& o;
    std::string_view testo;
    bool operator()(std::string Opzioni::*m) const {
      o.*m = std::string(testo);
      return true;
    }
    bool operator()(std::uint64_t Opzioni::*m) const {
      auto v = numeroIntero<std::uint64_t>(testo);
      if (v) o.*m = *v;
      return v.has_value();
    }
    bool operator()(std::int64_t Opzioni::*m) const {
      auto v = numeroIntero<std::int64_t>(testo);
      if (v) o.*m = *v;
      return v.has_value();
    }
    bool operator()(bool Opzioni::*m) const {
      auto v = booleano(testo);
      if (v) o.*m = *v;
      return v.has_value();
    }
  };
  return std::visit(Visitatore{o, testo}, d.campo);
}

std::string_view nomeTipo(const Definizione& d) {
  switch (d.campo.index()) {
    case 0: return "testo";
    case 1: return "numero";
    case 2: return "intero";
    default: return "sì/no";
  }
}

// The default as the summary shows it, or empty when there is nothing worth showing.
std::string predefinito(const Definizione& d, const Opzioni& o) {
  struct Visitatore {
    const Opzioni& o;
    std::string operator()(std::string Opzioni::*m) const {
      return (o.*m).empty() ? std::string() : fmt::format("\"{}\"", o.*m);
    }
    std::string operator()(std::uint64_t Opzioni::*m) const {
      return o.*m == 0 ? std::string() : std::to_string(o.*m);
    }
    std::string operator()(std::int64_t Opzioni::*m) const {
      return o.*m == 0 ? std::string() : std::to_string(o.*m);
    }
    std::string operator()(bool Opzioni::*m) const { return o.*m ? "true" : "false"; }
  };
  return std::visit(Visitatore{o}, d.campo);
}

}  // namespace

Opzioni opzioniPredefinite() {
  Opzioni o;
  // Through char8_t so that a non-ASCII data folder survives on Windows, where a plain narrow
  // string would be read in the ANSI code page.
  const std::string cartella = cartellaDati();
  std::filesystem::path p(std::u8string(cartella.begin(), cartella.end()));
  p /= u8"lettore.json";
  const std::u8string testo = p.u8string();
  o.config.assign(testo.begin(), testo.end());
  return o;
}

AnalisiOpzioni analizzaOpzioni(std::span<const std::string> argomenti, Opzioni iniziali) {
  AnalisiOpzioni a;
  a.opzioni = std::move(iniziali);
  auto errore = [&a](std::string messaggio) {
    a.esito = AnalisiOpzioni::Esito::errore;
    a.errore = std::move(messaggio);
    return a;
  };

  for (std::size_t i = 0; i < argomenti.size(); ++i) {
    std::string_view arg = argomenti[i];
    if (arg == "--") {
      if (i + 1 < argomenti.size()) a.posizionali.push_back(argomenti[++i]);
      continue;
    }
    if (arg.size() < 2 || arg.front() != '-') {
      a.posizionali.push_back(std::string(arg));
      continue;
    }
    std::string_view nome = arg.substr(arg[1] == '-' ? 2 : 1);
    if (nome.empty() || nome.front() == '-' || nome.front() == '=') {
      return errore(fmt::format("sintassi errata nell'opzione {}", arg));
    }
    std::optional<std::string_view> valore;
    if (auto uguale = nome.find('='); uguale != std::string_view::npos) {
      valore = nome.substr(uguale + 1);
      nome = nome.substr(0, uguale);
    }
    const Definizione* d = cerca(nome);
    if (d == nullptr) {
      if (nome == "h" || nome == "help") {
        a.esito = AnalisiOpzioni::Esito::aiuto;
        return a;
      }
      return errore(fmt::format("opzione non definita: --{}", nome));
    }
    if (!valore) {
      if (eBooleana(*d)) {
        valore = "true";
      } else if (i + 1 < argomenti.size()) {
        valore = argomenti[++i];
      } else {
        return errore(fmt::format("l'opzione --{} richiede un valore", nome));
      }
    }
    if (!assegna(*d, a.opzioni, *valore)) {
      return errore(fmt::format("valore \"{}\" non valido per l'opzione --{} ({})", *valore, nome,
                                nomeTipo(*d)));
    }
  }
  return a;
}

std::string riepilogoOpzioni(std::string_view nome, const Opzioni& predefinite) {
  std::string testo = fmt::format("Opzioni di {}:\n", nome);
  for (const Definizione& d : definizioni) {
    if (eBooleana(d)) {
      testo += fmt::format("  --{}[=true|false]\n", d.nome);
    } else {
      testo += fmt::format("  --{} {}\n", d.nome, nomeTipo(d));
    }
    const std::string valore = predefinito(d, predefinite);
    if (valore.empty()) {
      testo += fmt::format("        {}\n", d.aiuto);
    } else {
      testo += fmt::format("        {} (valore predefinito: {})\n", d.aiuto, valore);
    }
  }
  return testo;
}

}  // namespace lettore
