// The status report: exact text for each kind of installation, the masked key, the receiver's
// verification against the test receiver, queue and log sections.
#include "lettore/comandi/stato.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lettore/base/impostazioni.h"
#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/processo.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"

namespace lettore {
namespace {

namespace fs = std::filesystem;
using prova::Ricevitore;

const std::string kChiave = "qr_AbCdEf" + std::string(34, 'K');

TEST(Stato, MascheraChiave) {
  struct Caso {
    std::string chiave;
    std::string mostrata;
  };
  const Caso casi[] = {
      {"", "…"},
      {"qr_123456", "…"},  // 9 bytes
      {"qr_1234567", "qr_123456…"},
      {kChiave, "qr_AbCdEf…"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.chiave);
    EXPECT_EQ(mascheraChiave(c.chiave), c.mostrata);
  }
}

struct Installazione {
  prova::CartellaTemporanea cartella;
  std::string config() const { return cartella / "lettore.json"; }
  void scrivi(const std::string& nome, const std::string& testo) const {
    std::ofstream(cartella.percorso() / percorsoDa(nome), std::ios::binary) << testo;
  }
  std::string rapporto(Esito* esito = nullptr) const {
    std::ostringstream uscita;
    Esito e = mostraStato(config(), uscita);
    EXPECT_TRUE(e) << e.error().messaggio();
    if (esito) *esito = e;
    return uscita.str();
  }
};

std::string intestazione(const std::string& config, const std::string& id) {
  return "Lettore Quorin " + std::string(impostazioni::versione) + "\nConfigurazione: " + config + "\nId lettore:     " + id + "\n";
}

TEST(Stato, SoloIdentificativo) {
  Installazione i;
  i.scrivi("lettore.json", R"({"id":"0123456789abcdef01234567"})");
  EXPECT_EQ(i.rapporto(), intestazione(i.config(), "0123456789abcdef01234567") +
                              "Invio:          non configurato\n"
                              "In coda:        0 letture\n");
  // A key without an address does not count; null values read as empty.
  i.scrivi("lettore.json", R"({"id":null,"invio":{"chiave":")" + kChiave + R"("}})");
  EXPECT_EQ(i.rapporto(), intestazione(i.config(), "") +
                              "Invio:          non configurato\n"
                              "In coda:        0 letture\n");
}

// User, protocols and level; the phrases never.
TEST(Stato, SnmpV3) {
  Installazione i;
  i.scrivi("lettore.json", R"({"id":"x","snmpv3":{"utente":"lettore","autenticazione":"SHA-256",)"
                           R"("frase_autenticazione":"segreto-1","cifratura":"AES",)"
                           R"("frase_cifratura":"segreto-2"}})");
  EXPECT_EQ(i.rapporto(), intestazione(i.config(), "x") +
                              "Invio:          non configurato\n"
                              "SNMPv3:         utente \"lettore\", autenticazione SHA-256, "
                              "cifratura AES, authPriv\n"
                              "In coda:        0 letture\n");
  i.scrivi("lettore.json", R"({"id":"x","snmpv3":{"utente":"solo","contesto":"c1"}})");
  EXPECT_NE(i.rapporto().find("SNMPv3:         utente \"solo\", contesto \"c1\", noAuthNoPriv\n"),
            std::string::npos);
}

TEST(Stato, ConfigurazioneMancanteONonValida) {
  Installazione i;
  std::ostringstream uscita;
  Esito e = mostraStato(i.config(), uscita);
  ASSERT_FALSE(e);
  // The hint names what this system uses to get rights: no elevation prompt on Linux.
  const bool linux = piattaforma::sistemaDelProgramma().starts_with("linux");
  EXPECT_EQ(e.error().messaggio(),
            "configurazione non leggibile (lettura di " + i.config() +
                ": file o cartella inesistente): il lettore è installato? " +
                (linux ? "riprova con «sudo lettore stato»"
                       : "serve un prompt dei comandi come amministratore"));
  EXPECT_EQ(uscita.str(), "");
  EXPECT_FALSE(fs::exists(i.config())) << "the report creates nothing";

  for (const char* testo : {"{", "", "[1]", R"({"id":5})", R"({"invio":"x"})"}) {
    SCOPED_TRACE(testo);
    i.scrivi("lettore.json", testo);
    std::ostringstream u;
    EXPECT_FALSE(mostraStato(i.config(), u));
    EXPECT_EQ(u.str(), "");
  }
}

TEST(Stato, CollegamentoSecondoIlRicevitore) {
  auto r = Ricevitore::avvia();
  ASSERT_TRUE(r);
  struct Caso {
    const char* nome;
    int stato;
    std::string corpo;
    std::string riga;
  };
  const Caso casi[] = {
      {"in attesa", 200, R"({"stato":"in_attesa","codice":"QR-7K4P"})",
       "Collegamento:   in attesa di aggancio da Quorin Office — codice QR-7K4P\n"},
      {"agganciato", 200, R"({"stato":"attivo","cliente":"Ditta Rossi"})",
       "Collegamento:   agganciato a Ditta Rossi\n"},
      {"chiave rifiutata", 401, "", "Collegamento:   chiave non riconosciuta dal ricevitore\n"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    r->risposta("/v1/verifica", {.stato = c.stato, .corpo = c.corpo});
    Installazione i;
    i.scrivi("lettore.json", R"({"id":"0123456789abcdef01234567","cliente":"Ditta Rossi",)"
                             R"("invio":{"indirizzo":")" + r->indirizzo() +
                                 R"(/","chiave":")" + kChiave + R"("}})");
    EXPECT_EQ(i.rapporto(), intestazione(i.config(), "0123456789abcdef01234567") +
                                "Cliente:        Ditta Rossi\n"
                                "Invio:          " + r->indirizzo() +
                                "/ (chiave qr_AbCdEf…)\n" + c.riga +
                                "Remota:         nessuna\n"
                                "Aggiornamenti:  spenti (nessuna chiave)\n"
                                "In coda:        0 letture\n");
  }
  const auto richieste = r->richieste();
  ASSERT_EQ(richieste.size(), 3u);
  EXPECT_EQ(richieste[0].metodo, "GET");
  EXPECT_EQ(richieste[0].percorso, "/v1/verifica");
}

TEST(Stato, RicevitoreIrraggiungibileOIndirizzoNonValido) {
  // A port that was just free: nothing listens there.
  std::string chiuso;
  {
    auto r = Ricevitore::avvia();
    ASSERT_TRUE(r);
    chiuso = r->indirizzo();
  }
  Installazione i;
  i.scrivi("lettore.json", R"({"id":"x","invio":{"indirizzo":")" + chiuso + R"(","chiave":")" +
                               kChiave + R"("}})");
  const std::string rapporto = i.rapporto();
  const std::string attesa = "Collegamento:   ricevitore non raggiungibile: ";
  EXPECT_NE(rapporto.find("\n" + attesa), std::string::npos) << rapporto;

  // An address the client refuses: no link line at all, and nothing sent.
  i.scrivi("lettore.json", R"({"id":"x","invio":{"indirizzo":"http://192.168.1.5","chiave":")" +
                               kChiave + R"("}})");
  EXPECT_EQ(i.rapporto(), intestazione(i.config(), "x") +
                              "Invio:          http://192.168.1.5 (chiave qr_AbCdEf…)\n"
                              "In coda:        0 letture\n");
}

TEST(Stato, CodaERegistro) {
  Installazione i;
  i.scrivi("lettore.json", R"({"id":"x"})");
  fs::create_directories(i.cartella.percorso() / "coda" / "scartate");
  for (const char* nome : {"20250304T081530Z_b.json.gz", "20250304T071530Z_a.json.gz",
                           "20250305T000000Z_c.json.gz", "20250101T000000Z_t.json.gz.tmp"})
    i.scrivi(std::string("coda/") + nome, "x");
  i.scrivi("coda/scartate/20240101T000000Z_s.json.gz", "x");

  struct Caso {
    const char* nome;
    std::string registro;
    std::string sezione;
  };
  std::string venti, ultime;
  for (int n = 1; n <= 20; ++n) {
    venti += "2025-03-04 08:00:" + std::to_string(10 + n) + " riga " + std::to_string(n) + "\n";
    if (n > 12) ultime += "  2025-03-04 08:00:" + std::to_string(10 + n) + " riga " +
                          std::to_string(n) + "\n";
  }
  const Caso casi[] = {
      {"venti righe", venti, "\nUltime righe del registro:\n" + ultime},
      {"tre righe con spazi attorno", "\n  uno\ndue\ntre \n\n",
       "\nUltime righe del registro:\n  uno\n  due\n  tre\n"},
      {"vuoto", "", "\nUltime righe del registro:\n  \n"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    i.scrivi("lettore.log", c.registro);
    EXPECT_EQ(i.rapporto(), intestazione(i.config(), "x") +
                                "Invio:          non configurato\n"
                                "In coda:        3 letture\n"
                                "                la più vecchia: 20250304T071530Z\n" +
                                c.sezione);
  }
}

}  // namespace
}  // namespace lettore
