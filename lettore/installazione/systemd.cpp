/*
 * Turns the hourly timer on and off through systemctl; commands, the rights check and changes of
 * owner go through the SistemaSystemd the caller passes in. Installing takes two calls:
 * preparaCartellaSystemd runs the checks and readies the data folder, then installaSystemd loads
 * the configuration, hands the files over and calls systemctl. installaSystemd does not repeat the
 * checks, so it counts on the first call having succeeded, while disinstallaSystemd runs them
 * itself. A failed step ends the sequence, except the start of the first run, and steps already
 * done are not undone.
 */
#include "lettore/installazione/systemd.h"

#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "lettore/base/impostazioni.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;

// What systemctl said, as quoted in messages: without the blank lines and spaces around it.
std::string uscitaSystemctl(const piattaforma::EsitoComando& esito) {
  constexpr std::string_view spazi = " \t\r\n\v\f";
  const std::string& t = esito.uscita;
  const std::size_t inizio = t.find_first_not_of(spazi);
  // Empty or blank output has nothing to quote, so the message falls back on the status, such as
  // "uscita 1". Returning here also keeps npos out of the substr below.
  if (inizio == std::string::npos) {
    return esito.avviato ? fmt::format("uscita {}", esito.stato) : "systemctl non avviato";
  }
  // Both positions are inclusive, hence the + 1: "\nab\n" gives 1 and 2, so two characters are
  // taken.
  return t.substr(inizio, t.find_last_not_of(spazi) - inizio + 1);
}

piattaforma::EsitoComando eseguiSystemctl(const SistemaSystemd& s,
                                          std::vector<std::string> argomenti) {
  // A copy, so the shared options stay as they are for the next call; they must come before the
  // verb.
  std::vector<std::string> tutti = s.opzioniSystemctl;
  tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
  return s.esegui(s.systemctl, tutti);
}

// The error_code overload does not throw: a path that cannot be examined counts as absent.
bool esisteSulDisco(const std::string& percorso) {
  std::error_code ec;
  return fs::exists(percorsoDa(percorso), ec);
}

}  // namespace

std::string SistemaSystemd::configurazione() const {
  return testoDa(percorsoDa(cartellaDati) / "lettore.json");
}

SistemaSystemd SistemaSystemd::reale() {
  SistemaSystemd s;
  s.esegui = [](const std::string& comando, const std::vector<std::string>& argomenti) {
    return piattaforma::eseguiComando(comando, argomenti);
  };
  s.eAmministratore = [] { return piattaforma::eAmministratore(); };
  s.cedi = [](const std::string& percorso) {
    return piattaforma::cediA(percorso, std::string(utenteServizio));
  };
  // An empty answer keeps the default folder set in the struct.
  if (std::string cartella = piattaforma::cartellaServizio(); !cartella.empty()) {
    s.cartellaDati = cartella;
  }
  s.uscita = &std::cout;
  return s;
}

Esito controllaSystemd(const SistemaSystemd& s, std::string_view modo) {
  // The space goes in only with a mode: "installa" gives «sudo lettore installa», an empty one
  // «sudo lettore».
  if (!s.eAmministratore()) {
    return fallimento(fmt::format("servono i permessi di root: riprova con «sudo lettore{}{}»",
                                  modo.empty() ? "" : " ", modo));
  }
  if (!esisteSulDisco(s.systemdAttivo)) {
    return fallimento(
        fmt::format("systemd non è in esecuzione (manca {}): il timer non può essere attivato",
                    s.systemdAttivo));
  }
  const fs::path unita = percorsoDa(s.cartellaUnita);
  // One missing unit is enough to stop, though the message names both.
  if (!esisteSulDisco(testoDa(unita / unitaServizio)) ||
      !esisteSulDisco(testoDa(unita / unitaTimer))) {
    return fallimento(
        fmt::format("{} e {} non sono in {}: installa prima il pacchetto (sudo apt install "
                    "./lettore_{}_….deb)",
                    unitaServizio, unitaTimer, s.cartellaUnita, impostazioni::versione));
  }
  return {};
}

// The folders are compared as text after normalising: "/var/lib/./lettore" matches
// "/var/lib/lettore", but a symbolic link to it does not.
Esito preparaCartellaSystemd(const SistemaSystemd& s, std::string_view modo,
                             const std::string& cartella) {
  if (auto pronto = controllaSystemd(s, modo); !pronto) return pronto;
  // lettore.service names its configuration: one written anywhere else would never be read.
  if (percorsoDa(cartella).lexically_normal() != percorsoDa(s.cartellaDati).lexically_normal()) {
    return fallimento(
        fmt::format("il servizio legge la configurazione {}: togli --config", s.configurazione()));
  }
  if (!esisteSulDisco(s.cartellaDati)) {
    if (auto creata = creaCartelle(s.cartellaDati); !creata) return creata;
  }
  // Also applied to a folder that was already there, so an earlier, wider mode is narrowed too.
  if (auto permessi = piattaforma::impostaPermessi(s.cartellaDati, 0700); !permessi) {
    return permessi;
  }
  return s.cedi(s.cartellaDati);
}

Esito installaSystemd(const std::string& percorsoConfigurazione, bool silenzioso,
                      const SistemaSystemd& s) {
  // Loaded first, so a configuration with an error stops the installation before the handover and
  // before systemctl is called.
  ConfigurazioneCaricata caricata = caricaConfigurazione(percorsoConfigurazione);
  if (caricata.errore) return fallimento(*caricata.errore);
  const Configurazione& configurazione = caricata.configurazione;

  // Everything root wrote here (the configuration, the first reading's queue, the log) becomes
  // the service's: it runs as that account and must be able to rewrite them.
  if (auto permessi = piattaforma::impostaPermessi(percorsoConfigurazione, 0600); !permessi) {
    return permessi;
  }
  if (auto ceduta = s.cedi(s.cartellaDati); !ceduta) return ceduta;
  // Handed over by its own path as well, since nothing here checks that it lies inside the data
  // folder.
  if (auto ceduta = s.cedi(percorsoConfigurazione); !ceduta) return ceduta;

  // Comes after the handover, because the timer may start the service as soon as it is active.
  // "enable" makes it return at boot, "--now" starts it at once.
  const piattaforma::EsitoComando attivato =
      eseguiSystemctl(s, {"enable", "--now", std::string(unitaTimer)});
  if (!attivato.riuscito()) {
    return fallimento(
        fmt::format("attivazione del timer non riuscita: {}", uscitaSystemctl(attivato)));
  }
  // A reading may take minutes: systemd is asked to start it and is not waited for.
  (void)eseguiSystemctl(s, {"--no-block", "start", std::string(unitaServizio)});

  // s.uscita must be set unless silenzioso is true.
  if (!silenzioso) {
    *s.uscita << fmt::format(
        "Lettore installato in {}\nTimer systemd «{}»: lettura ogni ora e invio a {}\n"
        "Configurazione: {} (id {})\n",
        s.programma, unitaTimer, configurazione.Invio.Indirizzo, percorsoConfigurazione,
        configurazione.ID);
    *s.uscita << "Prima lettura avviata ora. Controllo: sudo lettore stato\n";
  }
  return {};
}

Esito disinstallaSystemd(const SistemaSystemd& s) {
  if (auto pronto = controllaSystemd(s, "disinstalla"); !pronto) return pronto;
  // Only the timer is named, so a reading already under way is not stopped.
  const piattaforma::EsitoComando rimosso =
      eseguiSystemctl(s, {"disable", "--now", std::string(unitaTimer)});
  if (!rimosso.riuscito()) {
    return fallimento(fmt::format("rimozione non riuscita: {}", uscitaSystemctl(rimosso)));
  }
  *s.uscita << fmt::format("Timer «{}» disattivato. Configurazione, letture e coda restano in {}\n",
                           unitaTimer, s.cartellaDati);
  return {};
}

}  // namespace lettore
