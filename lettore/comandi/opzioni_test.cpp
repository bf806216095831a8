#include "lettore/comandi/opzioni.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lettore {
namespace opzioni_test {

using Esito = AnalisiOpzioni::Esito;

AnalisiOpzioni analizza(const std::vector<std::string>& argomenti) {
  Opzioni iniziali;
  iniziali.config = "predefinita/lettore.json";
  return analizzaOpzioni(argomenti, iniziali);
}

TEST(Opzioni, PosizionaliERipetizioni) {
  struct Caso {
    const char* nome;
    std::vector<std::string> argomenti;
    std::vector<std::string> posizionali;
    std::string json;
    std::uint64_t porta;
  };
  const Caso casi[] = {
      {"nessun argomento", {}, {}, "", 0},
      {"posizionali prima, tra e dopo le opzioni",
       {"10.0.0.1", "--json", "out.json", "10.0.0.2", "-porta=7", "10.0.0.3"},
       {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
       "out.json",
       7},
      {"un trattino e valore separato", {"-json", "a.json"}, {}, "a.json", 0},
      {"due trattini e uguale", {"--json=b.json"}, {}, "b.json", 0},
      {"un trattino e uguale", {"-json=c.json"}, {}, "c.json", 0},
      {"uguale dentro il valore", {"--json=a=b.json"}, {}, "a=b.json", 0},
      {"valore vuoto dopo uguale", {"--json=x", "--json="}, {}, "", 0},
      {"l'ultimo valore vale", {"--porta", "1", "-porta=2", "--porta", "3"}, {}, "", 3},
      {"dopo -- un argomento con trattino è posizionale",
       {"--", "-strano", "--porta", "9", "--", "--json"},
       {"-strano", "--json"},
       "",
       9},
      {"-- alla fine", {"a", "--"}, {"a"}, "", 0},
      {"un trattino da solo è posizionale", {"-", "--json", "-"}, {"-"}, "-", 0},
      {"il valore separato può iniziare con un trattino", {"--json", "-x.json"}, {}, "-x.json", 0},
      {"porta oltre 16 bit resta intera", {"--porta", "70000"}, {}, "", 70000},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    AnalisiOpzioni a = analizza(c.argomenti);
    ASSERT_EQ(a.esito, Esito::pronto) << a.errore;
    EXPECT_EQ(a.posizionali, c.posizionali);
    EXPECT_EQ(a.opzioni.json, c.json);
    EXPECT_EQ(a.opzioni.porta, c.porta);
    EXPECT_EQ(a.opzioni.config, "predefinita/lettore.json");
  }
}

TEST(Opzioni, TipiDeiValori) {
  AnalisiOpzioni a = analizza({"--rete", "10.0.0.0/24, 10.0.1.0/24", "--community=a,b",
                               "--attesa", "-5", "--file", "d.txt", "--config", "x/l.json",
                               "--indirizzo", "https://r.example/", "--chiave", "qr_1",
                               "--porta=+161"});
  ASSERT_EQ(a.esito, Esito::pronto) << a.errore;
  EXPECT_EQ(a.opzioni.rete, "10.0.0.0/24, 10.0.1.0/24");
  EXPECT_EQ(a.opzioni.community, "a,b");
  EXPECT_EQ(a.opzioni.attesa, -5);
  EXPECT_EQ(a.opzioni.file, "d.txt");
  EXPECT_EQ(a.opzioni.config, "x/l.json");
  EXPECT_EQ(a.opzioni.indirizzo, "https://r.example/");
  EXPECT_EQ(a.opzioni.chiave, "qr_1");
  EXPECT_EQ(a.opzioni.porta, 161u);
}

TEST(Opzioni, Grezzi) {
  struct Caso {
    std::vector<std::string> argomenti;
    bool grezzi;
    std::vector<std::string> posizionali;
  };
  const Caso casi[] = {
      {{}, true, {}},
      {{"--grezzi=false"}, false, {}},
      {{"-grezzi=0"}, false, {}},
      {{"--grezzi=false", "--grezzi"}, true, {}},
      {{"--grezzi=false", "-grezzi=T"}, true, {}},
      // A boolean takes no separate value: "false" here is an address.
      {{"--grezzi=false", "--grezzi", "false"}, true, {"false"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(testing::PrintToString(c.argomenti));
    AnalisiOpzioni a = analizza(c.argomenti);
    ASSERT_EQ(a.esito, Esito::pronto) << a.errore;
    EXPECT_EQ(a.opzioni.grezzi, c.grezzi);
    EXPECT_EQ(a.posizionali, c.posizionali);
  }
}

TEST(Opzioni, AiutoEdErrori) {
  struct Caso {
    std::vector<std::string> argomenti;
    Esito esito;
    std::string errore;
  };
  const Caso casi[] = {
      {{"-h"}, Esito::aiuto, ""},
      {{"-help"}, Esito::aiuto, ""},
      {{"10.0.0.1", "--help"}, Esito::aiuto, ""},
      {{"--xyz"}, Esito::errore, "opzione non definita: --xyz"},
      {{"--xyz=1"}, Esito::errore, "opzione non definita: --xyz"},
      {{"--porta", "abc"}, Esito::errore, "valore \"abc\" non valido per l'opzione --porta (numero)"},
      {{"--porta=-1"}, Esito::errore, "valore \"-1\" non valido per l'opzione --porta (numero)"},
      {{"--porta=18446744073709551616"},
       Esito::errore,
       "valore \"18446744073709551616\" non valido per l'opzione --porta (numero)"},
      {{"--porta="}, Esito::errore, "valore \"\" non valido per l'opzione --porta (numero)"},
      {{"--attesa", "1.5"}, Esito::errore, "valore \"1.5\" non valido per l'opzione --attesa (intero)"},
      {{"--attesa=+-5"}, Esito::errore, "valore \"+-5\" non valido per l'opzione --attesa (intero)"},
      {{"--grezzi=boh"}, Esito::errore, "valore \"boh\" non valido per l'opzione --grezzi (sì/no)"},
      {{"--porta"}, Esito::errore, "l'opzione --porta richiede un valore"},
      {{"---porta=1"}, Esito::errore, "sintassi errata nell'opzione ---porta=1"},
      {{"-=x"}, Esito::errore, "sintassi errata nell'opzione -=x"},
      // Parsing stops at the first problem, whatever follows.
      {{"--xyz", "--help"}, Esito::errore, "opzione non definita: --xyz"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(testing::PrintToString(c.argomenti));
    AnalisiOpzioni a = analizza(c.argomenti);
    EXPECT_EQ(a.esito, c.esito);
    EXPECT_EQ(a.errore, c.errore);
  }
}

TEST(Opzioni, Riepilogo) {
  Opzioni predefinite;
  predefinite.config = "/dati/lettore.json";
  EXPECT_EQ(riepilogoOpzioni("scansiona", predefinite),
            "Opzioni di scansiona:\n"
            "  --rete testo\n"
            "        reti da scandire, separate da virgola (predefinito: reti locali)\n"
            "  --senza-code[=true|false]\n"
            "        non aggiungere le stampanti delle code di stampa del computer (valore "
            "predefinito: false)\n"
            "  --community testo\n"
            "        community SNMP, separate da virgola (predefinito: public)\n"
            "  --utente testo\n"
            "        utente SNMPv3: prova SNMPv3 prima delle community\n"
            "  --auth testo\n"
            "        autenticazione SNMPv3 come PROTOCOLLO:frase (MD5, SHA, SHA-256, SHA-384, "
            "SHA-512)\n"
            "  --priv testo\n"
            "        cifratura SNMPv3 come PROTOCOLLO:frase (DES, AES, AES-192, AES-256)\n"
            "  --contesto testo\n"
            "        contesto SNMPv3 (predefinito: nessuno)\n"
            "  --porta numero\n"
            "        porta SNMP (predefinito 161)\n"
            "  --attesa intero\n"
            "        attesa massima per risposta in millisecondi\n"
            "  --json testo\n"
            "        salva la lettura (con mappa: i candidati; con rapporto: i dati) in questo file "
            "JSON\n"
            "  --file testo\n"
            "        file della diagnosi (con rapporto: la pagina HTML)\n"
            "  --grezzi[=true|false]\n"
            "        includi i dati del produttore (valore predefinito: true)\n"
            "  --senza-ipp[=true|false]\n"
            "        solo SNMP: nessuna lettura IPP e nessuna connessione alla porta 631 (valore "
            "predefinito: false)\n"
            "  --config testo\n"
            "        file di configurazione (valore predefinito: \"/dati/lettore.json\")\n"
            "  --indirizzo testo\n"
            "        indirizzo del ricevitore Quorin (https://…)\n"
            "  --chiave testo\n"
            "        chiave del cliente fornita da Quorin\n"
            "  --proxy testo\n"
            "        proxy verso il ricevitore: http://host:porta, "
            "http://utente:password@host:porta o \"diretto\" (installa e guidata lo salvano)\n"
            "  --totale numero\n"
            "        mappa: contatore totale del pannello, o pagine stampate tra le due diagnosi\n"
            "  --bn numero\n"
            "        mappa: contatore bianco e nero del pannello, o pagine in bianco e nero "
            "stampate\n"
            "  --colore numero\n"
            "        mappa: contatore colore del pannello, o pagine a colori stampate\n"
            "  --scarto numero\n"
            "        mappa: pagine di differenza ammesse tra pannello e oggetto (valore "
            "predefinito: 20)\n"
            "  --salva-profilo[=true|false]\n"
            "        mappa: salva gli oggetti trovati come profilo del modello nella configurazione "
            "(--config) (valore predefinito: false)\n"
            "  --giorni intero\n"
            "        rapporto: giorni del periodo, da 1 a 3660 (valore predefinito: 31)\n"
            "  --csv testo\n"
            "        rapporto: salva le pagine per stampante e mese in questo file CSV\n"
            "  --apri[=true|false]\n"
            "        rapporto: apre la pagina nel browser predefinito (valore predefinito: "
            "false)\n");
}

TEST(Opzioni, ConfigPredefinitaNellaCartellaDati) {
  const std::string config = opzioniPredefinite().config;
  ASSERT_GE(config.size(), std::string("lettore.json").size());
  EXPECT_EQ(config.substr(config.size() - 12), "lettore.json");
}

}  // namespace
}  // namespace lettore
