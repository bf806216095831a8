#include "lettore/comandi/comandi.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "lettore/base/testo.h"
#include "lettore/base/impostazioni.h"
#include "lettore/uscita/json.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/comandi/invio_letture.h"
#include "lettore/comandi/pianificata.h"
#include "lettore/comandi/rapporto_modo.h"
#include "lettore/comandi/stato.h"
#include "lettore/diagnosi/diagnosi.h"
#include "lettore/installazione/guidata.h"
#include "lettore/invio/aggiornamento.h"
#include "lettore/installazione/installa.h"
#include "lettore/installazione/systemd.h"
#include "lettore/lettura/certificati.h"
#include "lettore/piattaforma/cartelle.h"
#include "lettore/mappa/mappa.h"
#include "lettore/scoperta/reti.h"
#include "lettore/scoperta/scansione.h"
#include "lettore/snmp/usm.h"
#include "lettore/uscita/tabella.h"

namespace lettore {
namespace {

// The separator goes in only once the text is non-empty, so none leads or trails: "a" and "b" with
// ", " give "a, b", and an empty list gives an empty string.
std::string unisci(const std::vector<std::string>& pezzi, std::string_view separatore) {
  std::string testo;
  for (const std::string& p : pezzi) {
    if (!testo.empty()) testo += separatore;
    testo += p;
  }
  return testo;
}

// Replaces the file's content, creating it when missing, with permissions 0644. A file that
// already exists keeps its permissions: the path may name a device (/dev/stdout) or a file that
// belongs to someone else, and a permission change must never fail a write that succeeded.
Esito scriviFile(const std::string& percorsoFile, const std::string& contenuto) {
  std::error_code ec;
  // Must be asked before the stream is opened, because opening creates a missing file and the
  // answer would then be true for a new one too.
  const bool esisteva = std::filesystem::exists(percorsoDa(percorsoFile), ec);
  // Cleared so that a value left by an earlier call is not reported as the reason for this
  // failure. The stream need not set errno, hence the generic I/O error as fallback below.
  errno = 0;
  std::ofstream f(percorsoDa(percorsoFile), std::ios::binary | std::ios::trunc);
  if (!f) {
    const int codice = errno != 0 ? errno : static_cast<int>(std::errc::io_error);
    return fallimento(
        piattaforma::erroreSistema(percorsoFile, std::error_code(codice, std::generic_category())));
  }
  f.write(contenuto.data(), static_cast<std::streamsize>(contenuto.size()));
  // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
  // tested next. Left to the destructor, it would go unnoticed and the write would count as done.
  f.close();
  if (!f) {
    const int codice = errno != 0 ? errno : static_cast<int>(std::errc::io_error);
    return fallimento(
        piattaforma::erroreSistema(percorsoFile, std::error_code(codice, std::generic_category())));
  }
  if (!esisteva) (void)piattaforma::impostaPermessi(percorsoFile, 0644);
  return {};
}

// The site's counter profiles for an interactive reading: those of the configuration file and
// nothing else of it. A file the technician may not read (the installed data folder is for
// administrators) leaves the reading without profiles, and says so.
Esito profiliInterattivi(Esecuzione& e) {
  auto letti = caricaProfili(e.opzioni.config);
  if (!letti) return fallimento(letti.error());
  if (letti->nonLetto) {
    e.contesto.errori << "Avviso: profili del sito non letti (" << letti->nonLetto->messaggio()
                      << ")\n";
  }
  e.configurazione.Profili = std::move(letti->profili);
  if (letti->remota && !letti->nonLetto) {
    const std::string cartella = cartellaDi(e.opzioni.config);
    RemotaLetta remota = caricaRemota(cartella);
    if (remota.nonLeggibile) {
      e.contesto.errori << "Avviso: configurazione remota non leggibile: "
                        << percorsoRemota(cartella) << ": " << *remota.nonLeggibile << "\n";
    } else if (remota.remota) {
      e.configurazione.Profili =
          unisciProfili(e.configurazione.Profili, remota.remota->corpo.valori.Profili);
    }
  }
  return {};
}

// The scheduled run takes the receiver's settings over those of its file, unless the file turns
// them off; an unreadable remota.json is logged and left aside until the next answer replaces it.
void applicaConfigurazioneRemota(Esecuzione& e) {
  if (!e.configurazione.ConfigurazioneRemota) return;
  e.remota = caricaRemota(e.cartellaRegistro);
  if (e.remota.nonLeggibile) {
    registra(e.cartellaRegistro, fmt::format("configurazione remota non leggibile: {}: {}",
                                             percorsoRemota(e.cartellaRegistro),
                                             *e.remota.nonLeggibile));
  } else if (e.remota.remota) {
    applicaRemota(*e.remota.remota, e.configurazione);
  }
}

// The printers read over TLS against certificati.json of the data folder, before the reading is
// shown, saved or queued: a changed certificate goes into the printer's errors and, the printer's
// address in front, into the log (esegui) or onto the error stream. Only esegui writes the file,
// and also when it was unreadable, so that a damaged file is reported once and not every hour.
// A reading without such printers leaves the file unread: nothing in it would be used.
void controllaFiducia(Esecuzione& e, Lettura& lettura, bool pianificata) {
  if (!lettura.Stampanti) return;
  const bool tls = std::any_of(lettura.Stampanti->begin(), lettura.Stampanti->end(),
                               [](const Stampante& s) { return s.Protocollo == "ipps"; });
  if (!tls) return;
  const std::string cartella = cartellaDi(e.opzioni.config);
  auto nota = [&](const std::string& riga) {
    if (pianificata)
      registra(cartella, riga);
    else
      e.contesto.errori << riga << "\n";
  };
  CertificatiLetti letti = caricaCertificati(cartella);
  if (letti.nonLeggibile) {
    nota(fmt::format("{}certificati non leggibili: {}: {}", pianificata ? "" : "Avviso: ",
                     percorsoCertificati(cartella), *letti.nonLeggibile));
  }
  const ControlloCertificati controllo =
      controllaCertificati(*lettura.Stampanti, letti.voci, lettura.Fine);
  for (const CambioCertificato& cambio : controllo.cambi)
    nota(fmt::format("{}: {}", cambio.IP, cambio.messaggio));
  if (!pianificata || !(controllo.modificati || letti.nonLeggibile)) return;
  // The reading goes on: a file that could not be written leaves the comparison as it was.
  if (auto scritto = salvaCertificati(cartella, letti.voci); !scritto)
    registra(cartella, "certificati non salvati: " + scritto.error().messaggio());
}

// The reading run of scansiona, leggi and esegui.
int letturaRete(Esecuzione& e) {
  Contesto& c = e.contesto;
  const bool pianificata = e.modo == "esegui";

  std::optional<std::vector<std::string>> reti = e.configurazione.Reti;
  if (!e.opzioni.rete.empty()) reti = dividi(e.opzioni.rete);
  std::vector<std::string> indirizzi;
  if (e.modo == "leggi") {
    if (e.posizionali.empty()) return fallisci(e, Errore("indica almeno un indirizzo"));
    reti.reset();
    indirizzi = e.posizionali;
  } else {
    indirizzi = e.configurazione.Indirizzi.value_or(std::vector<std::string>{});
    if (!reti || reti->empty()) reti = c.servizi.retiLocali();
    if (reti->empty() && indirizzi.empty()) {
      return fallisci(e, Errore("nessuna rete locale trovata: indica --rete"));
    }
  }

  // The printers the computer prints to join as single addresses (a network expanded from them
  // could reach far beyond the printer); the search line below names only what was given.
  std::vector<std::string> conCode = indirizzi;
  if (e.modo != "leggi" && e.configurazione.CodeDiStampa && !e.opzioni.senzaCode) {
    aggiungiCode(conCode, c.servizi.codeDiStampa, pianificata ? nullptr : &c.errori,
                 pianificata ? cartellaDi(e.opzioni.config) : std::string());
  }

  const std::vector<std::string> nessuna;
  auto lista = espandi(reti ? *reti : nessuna, conCode);
  if (!lista) return fallisci(e, lista.error());
  if (!pianificata) {
    if (auto profili = profiliInterattivi(e); !profili) return fallisci(e, profili.error());
  }

  if (!pianificata) {
    std::vector<std::string> cercate = reti ? *reti : nessuna;
    cercate.insert(cercate.end(), indirizzi.begin(), indirizzi.end());
    c.errori << fmt::format("Ricerca stampanti su {} ({} indirizzi)\n", unisci(cercate, ", "),
                            lista->size());
  }

  Lettura lettura;
  lettura.Formato = 1;
  lettura.PC = c.servizi.nomeHost();
  lettura.IDLettura = nuovoID() + nuovoID().substr(0, 8);
  lettura.Inizio = c.servizi.adesso();
  lettura.Lettore = std::string(impostazioni::versione);
  lettura.ID = e.configurazione.ID;
  lettura.Cliente = e.configurazione.Cliente;
  lettura.Reti = reti;
  std::vector<Stampante> stampanti = c.servizi.scansiona(*lista, !pianificata, e.configurazione);
  if (!stampanti.empty()) lettura.Stampanti = std::move(stampanti);
  lettura.Fine = c.servizi.adesso();
  controllaFiducia(e, lettura, pianificata);

  if (!pianificata) {
    if (lettura.Stampanti) {
      stampaTabella(*lettura.Stampanti, c.uscita);
    } else {
      c.uscita << "Nessuna stampante ha risposto. Verificare che SNMP sia attivo e la community "
                  "corretta.\n";
    }
  }

  if (!e.opzioni.json.empty()) {
    if (auto scritto = scriviFile(e.opzioni.json, jsonIndentato(lettura)); !scritto) {
      return fallisci(e, scritto.error());
    }
    c.errori << "Lettura salvata in " << e.opzioni.json << "\n";
  }

  if (pianificata) {
    std::function<void(clientInvio&)> dopoInvio;
    if (e.configurazione.ConfigurazioneRemota) {
      dopoInvio = [&e](clientInvio& client) {
        aggiornaRemota(client, e.cartellaRegistro, e.remota, e.contesto.servizi.adesso());
      };
    }
    // The Linux box's timer comes with its package; the Windows task is the program's own.
    std::function<Esito()> registraAttivita;
    if (!piattaforma::installazioneConSystemd()) {
      registraAttivita = [&e] {
        return registraDiNuovoAttivita(e.opzioni.config, SistemaInstallazione::reale());
      };
    }
    if (auto esito = concludiLetturaPianificata(cartellaDi(e.opzioni.config), e.configurazione,
                                                lettura, dopoInvio, registraAttivita);
        !esito)
      return fallisci(e, esito.error());
  }
  return 0;
}

// Sends the queued readings and prints the counts. `avvia` has already set the log folder for this
// mode, so each failure passed to `fallisci` is logged as well.
int invio(Esecuzione& e) {
  // The send run works with the file as written, without this command line's overrides.
  ConfigurazioneCaricata caricata = caricaConfigurazione(e.opzioni.config);
  if (caricata.errore) return fallisci(e, *caricata.errore);
  const Invio& ricevitore = caricata.configurazione.Invio;
  // Address and key are both needed; with either one missing the run stops before the queue is
  // touched.
  if (ricevitore.Indirizzo.empty() || ricevitore.Chiave.empty()) {
    return fallisci(
        e, Errore("invio non configurato: usare «lettore installa --indirizzo … --chiave …»"));
  }
  // The proxy is handed over separately because it comes from the command line, while the address
  // and the key come from the file just loaded.
  const EsitoInvio esito =
      lettore::invia(cartellaDi(e.opzioni.config), caricata.configurazione, e.opzioni.proxy);
  if (esito.inCorsoAltrove) {
    // Not a failure: the other process sends this queue, this run's readings included.
    e.contesto.uscita << kInvioInCorso << "\n";
    return 0;
  }
  if (!esito.esito) return fallisci(e, esito.esito.error());
  e.contesto.uscita << fmt::format("Inviate {} letture ({} già ricevute, {} scartate)\n",
                                   esito.inviate, esito.giaRicevute, esito.scartate);
  return 0;
}

// This mode gets no log folder from `avvia`, so a failure goes to the error stream and leaves no
// entry in the log.
int stato(Esecuzione& e) {
  if (auto esito = mostraStato(e.opzioni.config, e.contesto.uscita, e.opzioni.proxy); !esito)
    return fallisci(e, esito.error());
  return 0;
}

int diagnosi(Esecuzione& e) {
  if (e.posizionali.size() != 1) {
    return fallisci(e, Errore("indica l'indirizzo di una stampante"));
  }
  const std::string& indirizzo = e.posizionali.front();
  Servizi& servizi = e.contesto.servizi;
  // The lambda is not run here: it is passed on and reads the clock each time it is called.
  // `adesso` counts nanoseconds, while the system clock's own unit may be coarser, so the cast is
  // needed before `to_time_t` accepts the value.
  const OraLocale ora = [&servizi] {
    const auto adesso = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        servizi.adesso());
    return piattaforma::oraLocale(std::chrono::system_clock::to_time_t(adesso));
  };
  if (auto fatta = lettore::diagnosi(indirizzo, fileDiagnosi(indirizzo, e.opzioni.file),
                                     e.configurazione, e.contesto.errori, ora);
      !fatta) {
    return fallisci(e, fatta.error());
  }
  return 0;
}

int mappa(Esecuzione& e) {
  const Opzioni& o = e.opzioni;
  // The positional arguments and the counter values are checked together first; the profile flag
  // and the configuration path are filled in only on a request that passed.
  auto richiesta = richiestaMappa(e.posizionali, o.totale, o.bn, o.colore, o.scarto, o.json);
  if (!richiesta) return fallisci(e, richiesta.error());
  richiesta->salvaProfilo = o.salvaProfilo;
  richiesta->config = o.config;
  if (auto fatta = lettore::mappa(*richiesta, e.contesto.uscita, e.contesto.errori); !fatta) {
    return fallisci(e, fatta.error());
  }
  return 0;
}

// The guided installation runs on the dispatcher's scan, clock and host name, so that a test
// replacing those reaches it too; the rest of its world is the real one.
ServiziGuidata serviziGuidata(const Contesto& c, const Opzioni& o) {
  ServiziGuidata s = ServiziGuidata::reali();
  s.proxy = o.proxy;
  s.retiLocali = c.servizi.retiLocali;
  s.adesso = c.servizi.adesso;
  s.nomeHost = c.servizi.nomeHost;
  s.scansiona = c.servizi.scansiona;
  s.codeDiStampa = c.servizi.codeDiStampa;
  // A pointer to the caller's stream, not a copy: the context must outlive the returned services.
  s.errori = &c.errori;
  return s;
}

// Fills in the built-in receiver when no address was given. The installation with a key does not
// go through here and passes the address option on as it stands, empty or not.
std::string ricevitore(const Opzioni& o) {
  return o.indirizzo.empty() ? std::string(impostazioni::ricevitorePredefinito) : o.indirizzo;
}

// `lettore installa` on a Linux box: the same options and course as on Windows, with the
// service's folder and timer in place of the program folder and the scheduled task.
int installaSuLinux(Esecuzione& e) {
  SistemaSystemd servizio = SistemaSystemd::reale();
  servizio.uscita = &e.contesto.uscita;
  if (auto pronto = controllaSystemd(servizio, "installa"); !pronto) {
    return fallisci(e, pronto.error());
  }
  if (e.opzioni.chiave.empty()) {
    Esito fatto = installaConRegistrazione(e.opzioni.config, ricevitore(e.opzioni),
                                           e.contesto.uscita, std::cin,
                                           serviziGuidata(e.contesto, e.opzioni));
    if (!fatto) return fallisci(e, fatto.error());
    return 0;
  }
  SistemaInstallazione sistema = SistemaInstallazione::reale();
  sistema.uscita = &e.contesto.uscita;
  sistema.preparaCartella = [&servizio](const std::string& cartella) {
    return preparaCartellaSystemd(servizio, "installa", cartella);
  };
  if (auto pronta = preparaInstallazione(e.opzioni.config, e.opzioni.indirizzo, e.opzioni.chiave,
                                         sistema, e.opzioni.proxy);
      !pronta) {
    return fallisci(e, pronta.error());
  }
  if (auto fatta = lettore::installaSystemd(e.opzioni.config, false, servizio); !fatta) {
    return fallisci(e, fatta.error());
  }
  return 0;
}

int installa(Esecuzione& e) {
  if (piattaforma::installazioneConSystemd()) return installaSuLinux(e);
  if (!e.opzioni.chiave.empty()) {
    SistemaInstallazione sistema = SistemaInstallazione::reale();
    sistema.uscita = &e.contesto.uscita;
    if (auto pronta = preparaInstallazione(e.opzioni.config, e.opzioni.indirizzo,
                                           e.opzioni.chiave, sistema, e.opzioni.proxy);
        !pronta) {
      return fallisci(e, pronta.error());
    }
    if (auto fatta = lettore::installa(e.opzioni.config, false, sistema); !fatta) {
      return fallisci(e, fatta.error());
    }
    return 0;
  }
  // Typed at an administrator prompt: no elevation and no Enter to wait for.
  Esito fatto = installaConRegistrazione(e.opzioni.config, ricevitore(e.opzioni),
                                         e.contesto.uscita, std::cin, serviziGuidata(e.contesto, e.opzioni));
  if (!fatto) return fallisci(e, fatto.error());
  return 0;
}

int guidata(Esecuzione& e) {
  // Set here because `avvia` sets the log folder for "esegui" and "invia" only, and its call
  // without arguments reaches this function directly.
  e.cartellaRegistro = cartellaDi(e.opzioni.config);
  return lettore::guidata(e.opzioni.config, ricevitore(e.opzioni), e.contesto.uscita, std::cin,
                          serviziGuidata(e.contesto, e.opzioni));
}

int disinstalla(Esecuzione& e) {
  if (piattaforma::installazioneConSystemd()) {
    SistemaSystemd servizio = SistemaSystemd::reale();
    servizio.uscita = &e.contesto.uscita;
    if (auto fatta = disinstallaSystemd(servizio); !fatta) return fallisci(e, fatta.error());
    return 0;
  }
  SistemaInstallazione sistema = SistemaInstallazione::reale();
  sistema.uscita = &e.contesto.uscita;
  if (auto fatta = lettore::disinstalla(sistema); !fatta) return fallisci(e, fatta.error());
  return 0;
}

int versione(Esecuzione& e) {
  e.contesto.uscita << rigaVersione();
  return 0;
}

// Pairs a mode word with the function that runs it; the function's return value becomes the exit
// code.
struct Modo {
  std::string_view parola;
  int (*funzione)(Esecuzione&);
};

constexpr Modo modi[] = {
    {"scansiona", letturaRete},
    {"leggi", letturaRete},
    {"esegui", letturaRete},
    {"invia", invio},
    {"stato", stato},
    {"diagnosi", diagnosi},
    {"mappa", mappa},
    {"rapporto", modoRapporto},
    {"installa", installa},
    {"guidata", guidata},
    {"disinstalla", disinstalla},
    {"versione", versione},
    {"--version", versione},
    {"-v", versione},
};

// "PROTOCOLLO:frase", split at the first colon: the phrase may hold more.
Esito protocolloEFrase(std::string_view opzione, const std::string& testo, std::string& protocollo,
                       std::string& frase) {
  // An option that was not given is no error: both outputs keep the value they had. Otherwise
  // "P:una:frase" gives "P" and "una:frase".
  if (testo.empty()) return {};
  const std::size_t due = testo.find(':');
  if (due == std::string::npos)
    return fallimento(Errore(fmt::format("--{}: indicare PROTOCOLLO:frase", opzione)));
  protocollo = testo.substr(0, due);
  frase = testo.substr(due + 1);
  return {};
}

// Lays the command line over the configuration, changing just the fields whose option was given.
// It has to run after the file is loaded, since loading replaces the whole `configurazione`.
Esito applicaOpzioni(Esecuzione& e) {
  const Opzioni& o = e.opzioni;
  Configurazione& c = e.configurazione;
  // The test is on the text, not on the pieces: ", " is not empty, so it replaces the communities
  // with an empty list and does not keep the default.
  if (!o.community.empty()) c.Community = dividi(o.community);
  // Any one of these options starts a fresh set of SNMPv3 settings that replaces the configured
  // one as a whole, so nothing from the file is mixed in. Without a user name the set is refused.
  if (!o.utente.empty() || !o.auth.empty() || !o.priv.empty() || !o.contesto.empty()) {
    if (o.utente.empty())
      return fallimento(Errore("--auth, --priv e --contesto richiedono --utente"));
    ImpostazioniV3 v3;
    v3.Utente = o.utente;
    v3.Contesto = o.contesto;
    if (auto r = protocolloEFrase("auth", o.auth, v3.Autenticazione, v3.FraseAutenticazione); !r)
      return r;
    if (auto r = protocolloEFrase("priv", o.priv, v3.Cifratura, v3.FraseCifratura); !r) return r;
    // Used as a check only: the result is dropped and the texts themselves are stored, but a bad
    // protocol or phrase is reported now, before any printer is asked.
    auto k = usm::credenzialiDa({v3.Utente, v3.Autenticazione, v3.FraseAutenticazione,
                                 v3.Cifratura, v3.FraseCifratura, v3.Contesto});
    if (!k) {
      // Indexed by the number of the offending field, so the entries must follow the order of that
      // enumeration. Protocol and phrase are two fields of one option, hence the repeated names.
      static constexpr std::string_view opzioni[] = {"utente", "auth", "auth", "priv", "priv"};
      return fallimento(Errore(fmt::format("--{}: {}", opzioni[static_cast<int>(k.error().campo)],
                                           k.error().motivo)));
    }
    c.SNMPv3 = std::move(v3);
  }
  // Only the low 16 bits are kept: 70000 becomes 70000 - 65536 = 4464. Zero means the option was
  // not given and leaves the configured port.
  if (o.porta != 0) c.Porta = static_cast<std::uint16_t>(o.porta & 0xFFFF);
  if (o.attesa > 0) c.AttesaMs = o.attesa;
  // The scheduled run follows its configuration only; a stray option in the task must not change
  // what is collected.
  if (e.modo != "esegui") c.DatiGrezzi = o.grezzi;
  // Off only: the option can turn IPP off for a run, never on against "ipp": false. The scheduled
  // run, like --grezzi, keeps to its configuration.
  if (e.modo != "esegui" && o.senzaIpp) c.IPP = false;
  return {};
}

}  // namespace

Servizi Servizi::reali() {
  Servizi s;
  s.retiLocali = [] { return lettore::retiLocali(); };
  // The clock's own unit differs between standard libraries; the cast brings it to the nanoseconds
  // that `Tempo` counts.
  s.adesso = [] {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now());
  };
  s.nomeHost = [] { return piattaforma::nomeHost(); };
  s.scansiona = [](const std::vector<std::string>& indirizzi, bool interattiva,
                   const Configurazione& configurazione) {
    return lettore::scansiona(indirizzi, interattiva, configurazione);
  };
  s.codeDiStampa = [] { return indirizziDalleCode(); };
  return s;
}

int fallisci(Esecuzione& e, const Errore& errore) {
  if (!e.cartellaRegistro.empty()) registra(e.cartellaRegistro, "errore: " + errore.messaggio());
  e.contesto.errori << "Errore: " << errore.messaggio() << "\n";
  return 1;
}

int avvia(const std::vector<std::string>& argomenti, Contesto& contesto) {
  if (argomenti.empty()) {
    // A double-click: lettore.json of the default data folder and the built-in receiver.
    Esecuzione e{contesto, "guidata", opzioniPredefinite(), {}, predefinita(), "", {}};
    return guidata(e);
  }

  const std::string& modo = argomenti.front();
  const Opzioni predefinite = opzioniPredefinite();
  AnalisiOpzioni analisi =
      analizzaOpzioni(std::span<const std::string>(argomenti).subspan(1), predefinite);
  switch (analisi.esito) {
    case AnalisiOpzioni::Esito::aiuto:
      contesto.errori << riepilogoOpzioni(modo, predefinite);
      return 0;
    case AnalisiOpzioni::Esito::errore:
      contesto.errori << analisi.errore << "\n" << riepilogoOpzioni(modo, predefinite);
      return 2;
    case AnalisiOpzioni::Esito::pronto:
      break;
  }

  Esecuzione e{contesto, modo, std::move(analisi.opzioni), std::move(analisi.posizionali),
               predefinita(), "", {}};
  if (modo == "esegui" || modo == "invia") {
    e.cartellaRegistro = cartellaDi(e.opzioni.config);
    ConfigurazioneCaricata caricata = caricaConfigurazione(e.opzioni.config);
    if (caricata.errore) return fallisci(e, *caricata.errore);
    e.configurazione = std::move(caricata.configurazione);
    // Whatever a run cut short left (a download, the old program Windows would not let go) goes
    // before the run's own work, whether updates are on or not; the configuration says which,
    // so that a site without updates never gets their lock file.
    if (modo == "esegui")
      aggiornamento::riordina(piattaforma::percorsoEseguibile(), e.cartellaRegistro,
                              aggiornamento::accesi(chiaviAggiornamento(e.configurazione)));
    if (modo == "esegui") applicaConfigurazioneRemota(e);
  }
  if (auto applicate = applicaOpzioni(e); !applicate) return fallisci(e, applicate.error());

  for (const Modo& m : modi) {
    if (m.parola == modo) return m.funzione(e);
  }
  contesto.errori << testoUso();
  return 2;
}

std::string rigaVersione() {
  return fmt::format("{} {}\n", impostazioni::prodotto, impostazioni::versione);
}

namespace {

// What the help adds on a Linux box, where the Debian package made the service's folder; nothing
// elsewhere (Windows above all, whose help stays as it is).
std::string notaLinux() {
  const std::string servizio = piattaforma::cartellaServizio();
  std::error_code ec;
  if (servizio.empty() || !std::filesystem::is_directory(percorsoDa(servizio), ec)) return "";
  return fmt::format(
      "Con il pacchetto installato la cartella dati predefinita è {} (finché esiste),\n"
      "così «sudo lettore stato» e «sudo lettore invia» non chiedono --config;\n"
      "«sudo lettore installa» attiva il timer systemd lettore.timer, «sudo lettore disinstalla»\n"
      "lo disattiva.\n",
      servizio);
}

}  // namespace

std::string testoUso() {
  return fmt::format(
      "Lettore Quorin {} — contatori e consumabili delle stampanti di rete (SNMP e IPP, sola "
      "lettura)\n"
      "\n"
      "Uso:\n"
      "  lettore scansiona [--rete 192.168.1.0/24] [--community public] [--json file]\n"
      "        cerca le stampanti e mostra contatori, stato e consumabili\n"
      "  lettore leggi <ip> [<ip>...] [--json file]\n"
      "        legge le stampanti indicate\n"
      "  lettore diagnosi <ip> [--file diagnosi.txt]\n"
      "        salva tutti i valori SNMP della stampante, per verificare i contatori del "
      "produttore\n"
      "  lettore mappa <diagnosi.txt> [<dopo.txt>] [--totale N] [--bn N] [--colore N]\n"
      "                [--salva-profilo]\n"
      "        trova nella diagnosi gli oggetti SNMP che contengono i contatori del pannello;\n"
      "        con --salva-profilo ogni lettura di quel modello li userà\n"
      "  lettore esegui\n"
      "        lettura pianificata: usa la configurazione e salva la lettura nella cartella dati\n"
      "  lettore (doppio clic)\n"
      "        (Windows) procedura guidata: installa, cerca le stampanti e mostra il\n"
      "        codice da comunicare a Quorin Office per l'aggancio\n"
      "  lettore installa [--chiave {}…]\n"
      "        (Windows, prompt amministratore) installa la lettura automatica ogni ora\n"
      "        con invio a Quorin; senza --chiave si registra e mostra il codice;\n"
      "        resta visibile come attività pianificata «Quorin»\n"
      "  lettore disinstalla\n"
      "        rimuove l'attività pianificata (configurazione e letture restano)\n"
      "  lettore invia\n"
      "        invia subito le letture in coda\n"
      "  lettore stato\n"
      "        mostra collegamento, coda d'invio e ultime righe del registro\n"
      "  lettore rapporto [--giorni 31] [--file rapporto.html] [--json file] [--csv file]\n"
      "                  [--apri]\n"
      "        pagine per stampante e mese, contatori nel tempo e consumabili in esaurimento\n"
      "        dalle letture salvate; «lettore rapporto --apri» apre la pagina nel browser\n"
      "  lettore versione\n"
      "\n"
      "Cartella dati: {}\n{}",
      impostazioni::versione, impostazioni::prefissoChiave, cartellaDati(), notaLinux());
}

std::vector<std::string> dividi(std::string_view testo) {
  std::vector<std::string> pezzi;
  while (true) {
    const std::size_t virgola = testo.find(',');
    // With no comma left, `virgola` is npos and `substr` takes the whole rest, so the last piece
    // passes through the same trimming. "a, b,,c " gives "a", "b" and "c".
    if (std::string_view pezzo = rifila(testo.substr(0, virgola)); !pezzo.empty())
      pezzi.emplace_back(pezzo);
    if (virgola == std::string_view::npos) break;
    testo.remove_prefix(virgola + 1);
  }
  return pezzi;
}

std::string fileDiagnosi(const std::string& indirizzo, const std::string& file) {
  // A given name is used unchanged; the replacement below applies only to the name built from the
  // address, where "fe80::1" becomes "diagnosi-fe80--1.txt".
  if (!file.empty()) return file;
  std::string nome = indirizzo;
  // ":" too: an IPv6 address would otherwise name an alternate data stream on Windows.
  for (char& ch : nome) {
    if (ch == '.' || ch == ':') ch = '-';
  }
  return "diagnosi-" + nome + ".txt";
}

}  // namespace lettore
