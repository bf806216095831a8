#include "lettore/comandi/stato.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/base/impostazioni.h"
#include "lettore/comandi/comandi.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/invio/aggiornamento.h"
#include "lettore/invio/client.h"
#include "lettore/invio/coda.h"
#include "lettore/invio/remota.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore {

namespace {

// "Proxy:" with the proxy the receiver is reached through, when one (or "diretto") is in play.
// Without a receiver address only the option or the configuration can name one.
void rigaProxy(const Invio& invio, const piattaforma::ImpostazioniHttp& http,
               std::ostream& uscita) {
  std::string testo;
  auto url = piattaforma::scomponiUrl(controllaIndirizzo(invio.Indirizzo).value_or(""));
  if (url) {
    auto scelta = piattaforma::scegliProxy(*url, http);
    testo = scelta ? scelta->descrizione() : scelta.error().messaggio();
  } else if (!http.proxy.empty()) {
    auto impostato = piattaforma::proxyImpostato(http);
    piattaforma::SceltaProxy scelta{http.fonteProxy, impostato ? *impostato : std::nullopt};
    testo = impostato ? scelta.descrizione() : impostato.error().messaggio();
  }
  if (!testo.empty()) uscita << "Proxy:          " << testo << "\n";
}

// False when address, key or proxy do not pass the client's checks (then no line, nothing sent).
bool rigaCollegamento(const Invio& invio, const piattaforma::ImpostazioniHttp& http,
                      std::ostream& uscita) {
  RegolazioniInvio regolazioni;
  regolazioni.http = http;
  auto client = nuovoClientInvio(invio.Indirizzo, invio.Chiave, std::move(regolazioni));
  if (!client) return false;
  auto risposta = client->verifica();
  if (!risposta) {
    uscita << "Collegamento:   " << risposta.error().messaggio() << "\n";
  } else if (risposta->inAttesa()) {
    uscita << "Collegamento:   in attesa di aggancio da Quorin Office — codice " << risposta->codice
           << "\n";
  } else {
    uscita << "Collegamento:   agganciato a " << risposta->cliente << "\n";
  }
  return true;
}

// What the receiver's settings in force are; read from remota.json only, nothing is asked.
void rigaRemota(const Configurazione& c, const std::string& cartella, std::ostream& uscita) {
  std::string testo;
  if (!c.ConfigurazioneRemota) {
    testo = "spenta";
  } else {
    RemotaLetta letta = caricaRemota(cartella);
    if (letta.nonLeggibile) {
      testo = "non leggibile";
    } else if (!letta.remota) {
      testo = "nessuna";
    } else {
      const std::tm ora = piattaforma::oraLocale(std::chrono::system_clock::to_time_t(
          std::chrono::time_point_cast<std::chrono::system_clock::duration>(
              letta.remota->ricevuta)));
      testo = fmt::format("ricevuta il {:04}-{:02}-{:02} {:02}:{:02} ({})", ora.tm_year + 1900,
                          ora.tm_mon + 1, ora.tm_mday, ora.tm_hour, ora.tm_min,
                          descriviChiavi(letta.remota->corpo, true));
    }
  }
  uscita << "Remota:         " << testo << "\n";
}

void righeRegistro(const std::string& cartella, std::ostream& uscita) {
  auto registro = leggiFile(testoDa(percorsoDa(cartella) / "lettore.log"));
  if (!registro) return;
  std::string_view testo = rifila(*registro);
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

Esito mostraStato(const std::string& percorso, std::ostream& uscita,
                  const std::string& proxyOpzione) {
  auto contenuto = leggiFile(percorso);
  if (!contenuto)
    return fallimento(Errore::avvolgi(
        "configurazione non leggibile (%w): il lettore è installato? " +
            piattaforma::comeAvereIPermessi("stato"),
        contenuto.error()));
  // Parsed without the loader: the report shows the file as it is and never creates or fills it.
  auto configurazione = analizzaConfigurazione(*contenuto);
  if (!configurazione) return fallimento(configurazione.error());
  const Configurazione& c = *configurazione;
  // A mistyped option is this command's error; a bad invio.proxy is reported in its line.
  piattaforma::ImpostazioniHttp http;
  http.impostaProxy(proxyOpzione, c.Invio.Proxy);
  if (!proxyOpzione.empty()) {
    if (auto p = piattaforma::proxyImpostato(http); !p) return fallimento(p.error());
  }

  uscita << fmt::format("{} {}\nConfigurazione: {}\nId lettore:     {}\n", impostazioni::prodotto,
                        impostazioni::versione, percorso, c.ID);
  if (!c.Cliente.empty()) uscita << "Cliente:        " << c.Cliente << "\n";
  if (!c.Invio.Indirizzo.empty()) {
    uscita << "Invio:          " << c.Invio.Indirizzo << " (chiave "
           << mascheraChiave(c.Invio.Chiave) << ")\n";
    rigaProxy(c.Invio, http, uscita);
    // Settings and updates come only through a client that can be built, as the scheduled
    // run's calls do.
    if (rigaCollegamento(c.Invio, http, uscita)) {
      rigaRemota(c, cartellaDi(percorso), uscita);
      uscita << "Aggiornamenti:  "
             << aggiornamento::descriviStato(cartellaDi(percorso),
                                             !chiaviAggiornamento(c).empty())
             << "\n";
    }
  } else {
    uscita << "Invio:          non configurato\n";
    rigaProxy(c.Invio, http, uscita);
  }

  if (c.SNMPv3) {
    // User, protocols and level; the pass phrases never.
    const ImpostazioniV3& v = *c.SNMPv3;
    std::string riga = fmt::format("SNMPv3:         utente \"{}\"", v.Utente);
    if (!v.Autenticazione.empty()) riga += ", autenticazione " + v.Autenticazione;
    if (!v.Cifratura.empty()) riga += ", cifratura " + v.Cifratura;
    if (!v.Contesto.empty()) riga += fmt::format(", contesto \"{}\"", v.Contesto);
    const char* livello = v.Autenticazione.empty() ? "noAuthNoPriv"
                          : v.Cifratura.empty()    ? "authNoPriv"
                                                   : "authPriv";
    uscita << riga << ", " << livello << "\n";
  }

  if (!c.Profili.empty()) {
    std::string modelli;
    for (const ProfiloSito& p : c.Profili) {
      if (!modelli.empty()) modelli += ", ";
      modelli += p.Modello;
    }
    uscita << fmt::format("Profili:        {} {} ({})\n", c.Profili.size(),
                          c.Profili.size() == 1 ? "modello" : "modelli", modelli);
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
