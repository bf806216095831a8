#include "lettore/installazione/installa.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "lettore/base/testo.h"
#include "lettore/piattaforma/disco.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/installazione/attivita.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

// What a command said, as quoted in messages: without the blank lines and spaces around it.
std::string uscitaPulita(const piattaforma::EsitoComando& esito) {
  return std::string(rifila(esito.uscita));
}

std::string cartellaDelFile(const std::string& percorso) {
  const fs::path cartella = percorsoDa(percorso).parent_path();
  return cartella.empty() ? std::string(".") : testoDa(cartella);
}

void eliminaTaskPrecedente(const SistemaInstallazione& s) {
  (void)s.esegui("schtasks", {"/Delete", "/F", "/TN", std::string(nomeAttivitaPrecedente)});
}

std::string programmaInstallato(const std::string& cartella) {
  return testoDa(percorsoDa(cartella) / "lettore.exe");
}

Risultato<AzioneAttivita> azione(const std::string& programma,
                                 const std::string& percorsoConfigurazione,
                                 const SistemaInstallazione& sistema) {
  auto cartella = sistema.cartellaSistema();
  if (!cartella) return fallimento(cartella.error());
  return azioneAttivita(*cartella, programma, percorsoConfigurazione);
}

Esito registra(const AzioneAttivita& azione, const SistemaInstallazione& sistema) {
  eliminaTaskPrecedente(sistema);
  const std::string definizione = utf16ConBOM(xmlAttivita(azione, sistema.adesso()));
  // Destroying `file` deletes it, whichever way this function returns from here on.
  auto file = sistema.fileTemporaneo(fileDefinizione, definizione);
  if (!file) return fallimento(file.error());
  const piattaforma::EsitoComando creata = sistema.esegui(
      "schtasks", {"/Create", "/F", "/TN", std::string(nomeAttivita), "/XML", file->percorso()});
  if (!creata.riuscito()) {
    return fallimento(fmt::format("pianificazione non riuscita: {}", uscitaPulita(creata)));
  }
  return {};
}

}  // namespace

SistemaInstallazione SistemaInstallazione::reale() {
  SistemaInstallazione s;
  s.esegui = [](const std::string& comando, const std::vector<std::string>& argomenti) {
    return piattaforma::eseguiComando(comando, argomenti);
  };
  s.cartellaProgrammi = [] { return piattaforma::cartellaProgrammi(); };
  s.cartellaSistema = [] { return piattaforma::cartellaSistema(); };
  s.percorsoEseguibile = [] { return piattaforma::percorsoEseguibile(); };
  s.fileTemporaneo = [](std::string_view nome, std::string_view contenuto) {
    return piattaforma::scriviFileTemporaneo(nome, contenuto);
  };
  s.adesso = [] { return std::chrono::system_clock::now(); };
  s.verifica = [](clientInvio& client) { return client.verifica(); };
  s.uscita = &std::cout;
  return s;
}

Risultato<std::string> cartellaProgramma(const SistemaInstallazione& sistema) {
  auto programmi = sistema.cartellaProgrammi();
  if (!programmi) return fallimento(programmi.error());
  return testoDa(percorsoDa(*programmi) / "Quorin" / "Lettore");
}

Esito installa(const std::string& percorsoConfigurazione, bool silenzioso) {
  return installa(percorsoConfigurazione, silenzioso, SistemaInstallazione::reale());
}

Esito installa(const std::string& percorsoConfigurazione, bool silenzioso,
               const SistemaInstallazione& sistema) {
  auto cartella = cartellaProgramma(sistema);
  if (!cartella) return fallimento(cartella.error());
  const std::string destinazione = programmaInstallato(*cartella);
  // Checked before anything is copied: a path the task cannot hold stops the installation whole.
  auto azioneDelTask = azione(destinazione, percorsoConfigurazione, sistema);
  if (!azioneDelTask) return fallimento(azioneDelTask.error());

  const std::string eseguibile = sistema.percorsoEseguibile();
  if (eseguibile.empty()) return fallimento("percorso del programma in esecuzione non trovato");

  if (auto creata = creaCartelle(*cartella); !creata) {
    return fallimento(
        Errore::avvolgi("serve un prompt dei comandi come amministratore: %w", creata.error()));
  }

  // Run again from the installed copy (to re-register the task), the program must not copy
  // itself onto itself.
  if (minuscolo(eseguibile) != minuscolo(destinazione)) {
    if (auto copiato = copia(eseguibile, destinazione); !copiato) {
      return fallimento(Errore::avvolgi(
          "copia del programma non riuscita (lettura in corso? riprovare tra un minuto): %w",
          copiato.error()));
    }
  }

  ConfigurazioneCaricata caricata = caricaConfigurazione(percorsoConfigurazione);
  if (caricata.errore) return fallimento(*caricata.errore);
  const Configurazione& configurazione = caricata.configurazione;

  if (auto registrata = registra(*azioneDelTask, sistema); !registrata) return registrata;

  (void)sistema.esegui("schtasks", {"/Run", "/TN", std::string(nomeAttivita)});

  if (!silenzioso) {
    *sistema.uscita << fmt::format(
        "Lettore installato in {}\nAttività pianificata «Quorin»: lettura ogni ora e invio a "
        "{}\nConfigurazione: {} (id {})\n",
        destinazione, configurazione.Invio.Indirizzo, percorsoConfigurazione, configurazione.ID);
    *sistema.uscita << "Prima lettura avviata ora. Controllo: lettore stato\n";
  }
  return {};
}

Esito registraDiNuovoAttivita(const std::string& percorsoConfigurazione,
                              const SistemaInstallazione& sistema) {
  auto cartella = cartellaProgramma(sistema);
  if (!cartella) return fallimento(cartella.error());
  // A copy run from elsewhere (a technician's folder) has no task of its own to change.
  auto comeConfronto = [](const std::string& percorso) {
    return minuscolo(testoDa(percorsoDa(percorso).lexically_normal()));
  };
  if (comeConfronto(sistema.percorsoEseguibile()) !=
      comeConfronto(programmaInstallato(*cartella)))
    return {};
  std::error_code ec;
  const fs::path assoluto = fs::absolute(percorsoDa(percorsoConfigurazione), ec);
  auto azioneDelTask = azione(programmaInstallato(*cartella),
                              ec ? percorsoConfigurazione : testoDa(assoluto), sistema);
  if (!azioneDelTask) return fallimento(azioneDelTask.error());
  return registra(*azioneDelTask, sistema);
}

Esito disinstalla() { return disinstalla(SistemaInstallazione::reale()); }

Esito disinstalla(const SistemaInstallazione& sistema) {
  eliminaTaskPrecedente(sistema);
  const piattaforma::EsitoComando rimossa =
      sistema.esegui("schtasks", {"/Delete", "/F", "/TN", std::string(nomeAttivita)});
  if (!rimossa.riuscito()) {
    return fallimento(fmt::format("rimozione non riuscita: {}", uscitaPulita(rimossa)));
  }
  *sistema.uscita << "Attività «Quorin» rimossa. Configurazione, letture e coda restano in "
                  << cartellaDati() << "\n";
  return {};
}

Esito proteggiCartella(const std::string& cartella) {
  return proteggiCartella(cartella, SistemaInstallazione::reale());
}

Esito proteggiCartella(const std::string& cartella, const SistemaInstallazione& sistema) {
  if (auto creata = creaCartelle(cartella); !creata) return fallimento(creata.error());

  const piattaforma::EsitoComando protetta =
      sistema.esegui("icacls", {cartella, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F",
                                "*S-1-5-32-544:(OI)(CI)F", "/C", "/Q"});
  if (!protetta.riuscito()) {
    return fallimento(fmt::format("impossibile proteggere la cartella {}: {}", cartella,
                                  uscitaPulita(protetta)));
  }

  // Files made before the folder was protected keep their own entries (and owner): they are
  // handed to the administrators and made to inherit the folder's entries.
  std::error_code ec;
  const bool haContenuto = !fs::is_empty(percorsoDa(cartella), ec) && !ec;
  if (haContenuto) {
    const std::string tutto = testoDa(percorsoDa(cartella) / "*");
    (void)sistema.esegui("takeown", {"/F", tutto, "/A", "/R"});
    const piattaforma::EsitoComando reimpostata =
        sistema.esegui("icacls", {tutto, "/reset", "/T", "/C", "/Q"});
    if (!reimpostata.riuscito()) {
      *sistema.uscita << fmt::format(
          "Attenzione: permessi non reimpostati su alcuni file in {}: {}\n", cartella,
          uscitaPulita(reimpostata));
    }
  }
  return {};
}

Esito preparaInstallazione(const std::string& percorsoConfigurazione, const std::string& indirizzo,
                           const std::string& chiave) {
  return preparaInstallazione(percorsoConfigurazione, indirizzo, chiave,
                              SistemaInstallazione::reale());
}

Esito preparaInstallazione(const std::string& percorsoConfigurazione, const std::string& indirizzo,
                           const std::string& chiave, const SistemaInstallazione& sistema,
                           const std::string& proxy) {
  const std::string cartella = cartellaDelFile(percorsoConfigurazione);
  if (auto protetta = sistema.preparaCartella ? sistema.preparaCartella(cartella)
                                              : proteggiCartella(cartella, sistema);
      !protetta) {
    return protetta;
  }
  ConfigurazioneCaricata caricata = caricaConfigurazione(percorsoConfigurazione);
  if (caricata.errore) {
    return fallimento(Errore::avvolgi("configurazione non leggibile: %w", *caricata.errore));
  }
  Configurazione configurazione = std::move(caricata.configurazione);

  if (indirizzo.empty()) return fallimento("indicare sia --indirizzo sia --chiave");
  RegolazioniInvio regolazioni;
  regolazioni.http.impostaProxy(proxy, configurazione.Invio.Proxy);
  auto client = nuovoClientInvio(indirizzo, chiave, std::move(regolazioni));
  if (!client) return fallimento(client.error());
  if (!proxy.empty()) configurazione.Invio.Proxy = proxy;

  auto stato = sistema.verifica(*client);
  if (!stato) {
    if (stato.error().e<ErroreChiave>()) return fallimento(stato.error());
    *sistema.uscita << fmt::format(
        "Attenzione: {}.\nL'installazione prosegue: le letture restano in coda e partono quando "
        "il ricevitore risponde.\n",
        stato.error().messaggio());
  } else if (stato->inAttesa()) {
    *sistema.uscita << fmt::format(
        "Collegamento verificato: in attesa di aggancio (codice {})\n", stato->codice);
    configurazione.Invio.Codice = stato->codice;
  } else {
    *sistema.uscita << fmt::format("Collegamento verificato: {}\n", stato->cliente);
    configurazione.Cliente = stato->cliente;
  }

  configurazione.Invio.Indirizzo = client->indirizzo();
  configurazione.Invio.Chiave = client->chiave();
  return salvaConfigurazione(percorsoConfigurazione, configurazione);
}

Esito copia(const std::string& origine, const std::string& destinazione) {
  // Read whole, the source is closed before anything else can fail.
  auto contenuto = leggiFile(origine);
  if (!contenuto) return fallimento(contenuto.error());

  // The copy must stay runnable: it keeps the source's executable bits (no-op on Windows).
  unsigned modo = 0644;
  std::error_code ec;
  const fs::perms permessi = fs::status(percorsoDa(origine), ec).permissions();
  if (!ec) modo |= static_cast<unsigned>(permessi) & 0111;

  const std::string nuovo = destinazione + ".nuovo";
  if (auto scritto = piattaforma::scriviSuDisco(nuovo, *contenuto, modo, nuovo); !scritto) {
    fs::remove(percorsoDa(nuovo), ec);
    return scritto;
  }
  // A program in use cannot be replaced on Windows: the ".nuovo" copy then waits for the next try.
  return piattaforma::rinomina(nuovo, destinazione, destinazione);
}

}  // namespace lettore
