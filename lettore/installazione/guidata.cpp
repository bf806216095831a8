#include "lettore/installazione/guidata.h"

#include <string>

#include <fmt/format.h>

#include "lettore/piattaforma/http.h"
#include "lettore/base/impostazioni.h"
#include "lettore/base/testo.h"
#include "lettore/piattaforma/registro.h"
#include "lettore/configurazione/configurazione.h"
#include "lettore/scoperta/reti.h"
#include "lettore/uscita/colonne.h"

namespace lettore {
namespace {

// Printer texts come from any device on the network: a control character (an escape sequence
// above all) must not reach the customer's console, where it could move the cursor or rewrite
// what the dialogue shows.
std::string visibile(std::string_view testo) {
  std::string s(testo);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return s;
}

// Filled with blanks on the right up to `larghezza` characters as the console shows them; a
// longer text is left whole.
std::string riempito(std::string testo, std::size_t larghezza) {
  const std::size_t n = caratteri(testo);
  if (n < larghezza) testo.append(larghezza - n, ' ');
  return testo;
}

// One answer line: up to a line feed, or what there is when the input ends.
std::string leggiRiga(std::ostream& uscita, std::istream& ingresso) {
  uscita.flush();
  std::string riga;
  std::getline(ingresso, riga);
  return riga;
}

void elencaStampanti(std::ostream& uscita, const std::vector<Stampante>& stampanti) {
  uscita << fmt::format("\n     Trovate {} {}:\n", stampanti.size(),
                        stampanti.size() == 1 ? "stampante" : "stampanti");
  for (const Stampante& st : stampanti) {
    const std::string matricola = st.Matricola.empty() ? "—" : visibile(st.Matricola);
    uscita << "     · " << riempito(visibile(nomeMacchina(st)), 34) << " matricola "
           << riempito(matricola, 18) << " " << visibile(st.IP) << "\n";
  }
}

// The course of a computer that already holds a key the receiver did not refuse: the program and
// the task are put in place again and the state at the receiver is shown; nothing else changes.
Esito aggiorna(const std::string& percorso, const Risultato<statoVerifica>& verifica,
               std::ostream& uscita, const ServiziGuidata& s) {
  // Ends with a line feed: the lines that may follow start at the left margin.
  uscita << "\n  Il lettore è già installato su questo computer: aggiorno il programma.\n";
  uscita.flush();
  if (Esito installato = s.installa(percorso, true); !installato) return installato;
  if (!verifica) {
    uscita << fmt::format(
        "  Quorin Office ora non risponde ({}): le letture restano in coda e partono appena torna "
        "raggiungibile.\n",
        verifica.error().messaggio());
  } else if (verifica->inAttesa()) {
    riquadroCodice(uscita, verifica->codice);
    uscita << fmt::format(
        "\n  Quorin Office non ha ancora collegato questa installazione: comunica il codice al "
        "{}.\n",
        impostazioni::assistenza);
  } else {
    uscita << fmt::format(
        "\n  Collegato a Quorin Office per: {}\n  Le letture partono da sole ogni ora. Non serve "
        "fare altro.\n",
        verifica->cliente);
  }
  return {};
}

}  // namespace

std::string nomeMacchina(const Stampante& stampante) {
  std::string modello(rifila(stampante.Modello));
  if (modello.empty()) modello = "stampante";
  if (!stampante.Marca.empty() &&
      minuscolo(modello).find(minuscolo(stampante.Marca)) == std::string::npos) {
    return stampante.Marca + " " + modello;
  }
  return modello;
}

void riquadroCodice(std::ostream& uscita, std::string_view codice) {
  const std::string testo = "Codice di installazione:   " + std::string(codice);
  std::string riga;
  for (std::size_t i = 0; i < caratteri(testo) + 6; ++i) riga += "─";
  uscita << "\n  ┌" << riga << "┐\n"
         << "  │   " << testo << "   │\n"
         << "  └" << riga << "┘\n";
}

void attendiInvio(std::ostream& uscita, std::istream& ingresso) {
  uscita << "\n  Premi Invio per chiudere questa finestra.";
  (void)leggiRiga(uscita, ingresso);
}

Risultato<Lettura> leggiRete(bool interattiva, const Configurazione& configurazione,
                             const ServiziGuidata& s, const std::string& cartellaRegistro) {
  std::vector<std::string> reti = configurazione.Reti.value_or(std::vector<std::string>{});
  if (reti.empty()) reti = s.retiLocali();
  const std::vector<std::string> indirizzi =
      configurazione.Indirizzi.value_or(std::vector<std::string>{});
  if (reti.empty() && indirizzi.empty()) {
    return fallimento("il computer non è collegato a nessuna rete locale");
  }
  std::vector<std::string> conCode = indirizzi;
  if (configurazione.CodeDiStampa)
    aggiungiCode(conCode, s.codeDiStampa, interattiva ? s.errori : nullptr, cartellaRegistro);
  auto lista = espandi(reti, conCode);
  if (!lista) return fallimento(lista.error());

  Lettura lettura;
  lettura.Formato = 1;
  lettura.IDLettura = nuovoID() + nuovoID().substr(0, 8);
  lettura.Lettore = std::string(impostazioni::versione);
  lettura.ID = configurazione.ID;
  lettura.Cliente = configurazione.Cliente;
  lettura.PC = s.nomeHost();
  lettura.Inizio = s.adesso();
  lettura.Reti = reti;
  std::vector<Stampante> stampanti = s.scansiona(*lista, interattiva, configurazione);
  if (!stampanti.empty()) lettura.Stampanti = std::move(stampanti);
  lettura.Fine = s.adesso();
  return lettura;
}

Esito installaConRegistrazione(const std::string& percorso, const std::string& indirizzo,
                               std::ostream& uscita, std::istream& ingresso,
                               const ServiziGuidata& s) {
  uscita << fmt::format("\n  Quorin Office — Lettore stampanti {}\n", impostazioni::versione)
         << "  Legge contatori, toner e avvisi delle stampanti di rete e li manda a Quorin Office.\n"
         << "  Non legge documenti, file o altri dati del computer.\n";
  uscita.flush();

  const std::string cartella = cartellaDi(percorso);
  if (Esito protetta = s.proteggiCartella(cartella); !protetta) return protetta;

  ConfigurazioneCaricata caricata = caricaConfigurazione(percorso);
  if (caricata.errore) {
    return fallimento(Errore::avvolgi("configurazione non leggibile: %w", *caricata.errore));
  }
  Configurazione configurazione = std::move(caricata.configurazione);

  // A technician's --proxy is for good: stored before the receiver is asked anything, so that
  // the hourly run goes the same way, on both courses below.
  if (!s.proxy.empty() && s.proxy != configurazione.Invio.Proxy) {
    piattaforma::ImpostazioniHttp http;
    http.impostaProxy(s.proxy, "");
    if (auto letto = piattaforma::proxyImpostato(http); !letto) return fallimento(letto.error());
    configurazione.Invio.Proxy = s.proxy;
    if (Esito scritta = salvaConfigurazione(percorso, configurazione); !scritta) return scritta;
  }

  if (!configurazione.Invio.Chiave.empty() && !configurazione.Invio.Indirizzo.empty()) {
    Risultato<statoVerifica> verifica = s.verifica(
        configurazione.Invio.Indirizzo, configurazione.Invio.Chiave, configurazione.Invio.Proxy);
    if (verifica || !verifica.error().e<ErroreChiave>()) {
      return aggiorna(percorso, verifica, uscita, s);
    }
    uscita << fmt::format("\n  L'installazione precedente non è più valida ({}): la rinnovo.\n",
                          verifica.error().messaggio());
    configurazione.Invio.Chiave.clear();
    configurazione.Invio.Codice.clear();
    configurazione.Cliente.clear();
  }

  // Each heading ends its line: the scan's progress (which begins with "\r" on the error stream)
  // and an error written there by the caller start on a line of their own instead of over it.
  uscita << "\n  1. Cerco le stampanti sulla rete…\n";
  uscita.flush();
  Risultato<Lettura> lettura = leggiRete(true, configurazione, s, cartella);
  if (!lettura) return fallimento(lettura.error());
  const std::vector<Stampante> stampanti =
      lettura->Stampanti.value_or(std::vector<Stampante>{});

  if (!stampanti.empty()) {
    elencaStampanti(uscita, stampanti);
  } else {
    uscita << "\n  Nessuna stampante ha risposto da questo computer.\n"
           << "  Il lettore va installato su un computer sempre acceso, nella stessa rete delle "
              "stampanti,\n"
           << "  e sulle stampanti deve essere attivo SNMP (di solito lo è).\n"
           << "\n  Installare comunque? Scrivi S e premi Invio per continuare, oppure solo Invio "
              "per annullare: ";
    const std::string risposta(rifila(leggiRiga(uscita, ingresso)));
    if (risposta.empty() || minuscola(risposta.front()) != 's') {
      return fallimento("annullata: nessuna stampante trovata");
    }
  }

  uscita << "\n  2. Mi collego a Quorin Office…\n";
  uscita.flush();
  Risultato<Registrazione> registrazione =
      s.registraLettore(indirizzo, configurazione.ID, lettura->PC, stampanti,
                        configurazione.Invio.Proxy);
  if (!registrazione) {
    // Only the text: the advice is for the customer, the cause is not inspected further up.
    return fallimento(
        fmt::format("{}. Controlla che il computer sia collegato a internet e riprova",
                    registrazione.error().messaggio()));
  }

  // From here on the receiver knows this computer: key and code are saved before anything else
  // can fail, so that a later run takes the installed course instead of enrolling twice.
  std::string salvato = indirizzo;
  while (!salvato.empty() && salvato.back() == '/') salvato.pop_back();
  configurazione.Invio.Indirizzo = salvato;
  configurazione.Invio.Chiave = registrazione->chiave;
  configurazione.Invio.Codice = registrazione->codice;
  if (Esito scritta = salvaConfigurazione(percorso, configurazione); !scritta) return scritta;

  // A first reading that cannot be queued must not stop the installation: the hourly run takes
  // another within the hour.
  (void)s.accoda(cartella, *lettura);
  registra(cartella, fmt::format("installazione registrata, codice {}, {} stampanti",
                                 registrazione->codice, stampanti.size()));

  // Ends with a line feed: "Fatto" stands on a line of its own.
  uscita << "\n  3. Installo la lettura automatica…\n";
  uscita.flush();
  if (Esito installato = s.installa(percorso, true); !installato) return installato;
  if (s.systemd) {
    uscita << "     Fatto: una lettura ogni ora (timer systemd «lettore.timer»).\n";
  } else {
    uscita << "     Fatto: una lettura ogni ora, senza finestre (attività pianificata «Quorin»).\n";
  }

  riquadroCodice(uscita, registrazione->codice);
  uscita << fmt::format("\n  Comunica questo codice a Quorin Office: {}.\n",
                        impostazioni::assistenza)
         << "  Appena Quorin lo collega, le letture cominciano ad arrivare da sole.\n"
         << "  Per rivedere il codice basta riaprire questo programma.\n"
         << "  Pagine stampate e consumabili di ogni stampante: «lettore rapporto --apri».\n";
  uscita.flush();
  return {};
}

int guidata(const std::string& percorso, const std::string& indirizzo, std::ostream& uscita,
            std::istream& ingresso, const ServiziGuidata& s) {
  if (!s.eAmministratore() && s.systemd) {
    // No elevation prompt on a Linux box: the technician starts it again through sudo.
    uscita << fmt::format(
        "\n  Lettore stampanti Quorin\n\n  Per installare servono i permessi di root.\n  "
        "Riapri il programma con «sudo lettore», oppure chiama Quorin Office: {}.\n",
        impostazioni::assistenza);
    attendiInvio(uscita, ingresso);
    return 1;
  }
  if (!s.eAmministratore()) {
    // The elevated copy needs the technician's proxy to reach the receiver; a value without
    // blanks or quotes goes on its command line as it is.
    std::string argomenti = "guidata";
    piattaforma::ImpostazioniHttp http;
    http.impostaProxy(s.proxy, "");
    if (!s.proxy.empty() && piattaforma::proxyImpostato(http) &&
        s.proxy.find_first_of("\" \t") == std::string::npos)
      argomenti += " --proxy " + s.proxy;
    Esito rilancio = s.rilanciaComeAmministratore(argomenti);
    if (rilancio) return 0;
    uscita << fmt::format(
        "\n  Lettore stampanti Quorin\n\n  Per installare servono i permessi di amministratore del "
        "computer: {}.\n  Riapri il programma e conferma la richiesta di Windows, oppure chiama "
        "Quorin Office: {}.\n",
        rilancio.error().messaggio(), impostazioni::assistenza);
    attendiInvio(uscita, ingresso);
    return 1;
  }

  Esito fatto = installaConRegistrazione(percorso, indirizzo, uscita, ingresso, s);
  if (!fatto) {
    registra(cartellaDi(percorso), "installazione guidata: " + fatto.error().messaggio());
    uscita << fmt::format(
        "\n  Installazione non completata: {}\n  Se il problema resta, chiama Quorin Office: {}.\n",
        fatto.error().messaggio(), impostazioni::assistenza);
    attendiInvio(uscita, ingresso);
    return 1;
  }
  attendiInvio(uscita, ingresso);
  return 0;
}

}  // namespace lettore
