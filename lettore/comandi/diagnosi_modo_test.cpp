// The dump as a mode: the dispatcher hands the address, --file and the options to the dump, the
// time comes from the run's clock, and a failure ends the run through the common exit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/comandi/comandi.h"
#include "lettore/diagnosi/diagnosi.h"
#include "lettore/prova/agente_finto.h"
#include "lettore/prova/cartella_temporanea.h"

namespace lettore {
namespace diagnosi_modo_test {

using namespace std::chrono_literals;
using prova::AgenteFinto;

// Builds the four values the fake agent serves in each test. The assertions depend on them: the
// count gives the "(4 valori)" in the confirmation message, and 12345 is the counter the v3 test
// looks for in the saved dump, so adding or changing a row means updating those checks.
AgenteFinto::Valori stampante() {
  return {
      {"1.3.6.1.2.1.1.1.0", prova::ottetti("RICOH MP C2099")},
      {"1.3.6.1.2.1.1.2.0", prova::oid("1.3.6.1.4.1.367.1.1")},
      {"1.3.6.1.2.1.43.5.1.1.17.1", prova::ottetti("E175M930123")},
      {"1.3.6.1.2.1.43.10.2.1.4.1.1", prova::contatore32(12345)},
  };
}

// Progress lines expected on the error stream, in reading order. The first test compares the whole
// stream, so a section added, renamed or moved in the dump must be changed here too; the disk-full
// test repeats the last line literally.
constexpr std::string_view kProgresso =
    "Lettura Sistema...\n"
    "Lettura Dispositivi (Host Resources)...\n"
    "Lettura Printer MIB...\n"
    "Lettura Ramo privato del produttore...\n";

TEST(DiagnosiModo, OpzioniOraEdErrore) {
  auto agente = AgenteFinto::avvia(stampante());
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string file = t / "modo.txt";
  const std::string porta = std::to_string(agente->porta());
  // A fixed instant, 13:07:09 UTC on 5 March 2025, so that the date in the header can be
  // predicted.
  const Tempo adesso = std::chrono::sys_days(std::chrono::year(2025) / 3 / 5) + 13h + 7min + 9s;
  {
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    c.servizi.adesso = [&] { return adesso; };
    // Two communities are passed as a comma-separated list. The header checked below must name
    // "public", the one that answered, not "nessuna", the first in the list.
    EXPECT_EQ(avvia({"diagnosi", "127.0.0.1", "--porta", porta, "--community", "nessuna,public",
                     "--attesa", "200", "--file", file},
                    c),
              0);
    // With --file the normal output stays empty: the dump goes to the file, while progress and
    // confirmation go to the error stream.
    EXPECT_EQ(uscita.str(), "");
    EXPECT_EQ(errori.str(),
              std::string(kProgresso) + "Diagnosi salvata in " + file + " (4 valori)\n");
    auto letto = leggiFile(file);
    ASSERT_TRUE(letto);
    const std::string& testo = *letto;
    EXPECT_NE(testo.find("\n# Stampante 127.0.0.1, SNMP v2c, community \"public\"\n"),
              std::string::npos);
    // The header shows local time, so the expected text goes through the same conversion. A
    // literal "13:07:09" would match only on machines whose zone is UTC.
    const std::string data =
        dataDiagnosi(piattaforma::oraLocale(std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(adesso))));
    EXPECT_NE(testo.find("\n# Data " + data + "\n"), std::string::npos) << testo;
  }
  {
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    // The only community given gets no answer. The exact comparison below also shows that the run
    // stops before printing the first progress line.
    EXPECT_EQ(avvia({"diagnosi", "127.0.0.1", "--porta", porta, "--community", "nessuna",
                     "--attesa", "50", "--file", file},
                    c),
              1);
    EXPECT_EQ(errori.str(),
              "Errore: 127.0.0.1 non risponde a SNMP con le community indicate\n");
  }
}

// Over v3 the header names the user and the level, never a phrase; a v3 refusal with no
// community answering is the error's reason; a malformed option is refused before any packet.
TEST(DiagnosiModo, SnmpV3) {
  prova::ComportamentoFinto comp;
  comp.community = "public";
  usm::Credenziali k;
  k.utente = "lettore";
  k.autenticazione = usm::Autenticazione::SHA;
  k.fraseAutenticazione = "segreto:autenticazione";
  k.cifratura = usm::Cifratura::AES;
  k.fraseCifratura = "segreto-cifratura";
  comp.v3 = k;
  auto agente = AgenteFinto::avvia(stampante(), comp);
  ASSERT_NE(agente, nullptr);
  prova::CartellaTemporanea t;
  const std::string file = t / "v3.txt";
  const std::string porta = std::to_string(agente->porta());
  // These options must match the credentials set on the agent above. The cipher is written "aes"
  // in lower case, so a successful run also shows that its name is accepted in that form.
  const std::vector<std::string> v3 = {"diagnosi", "127.0.0.1", "--porta", porta, "--attesa",
                                       "200", "--file", file, "--utente", "lettore",
                                       // split at the first colon: the phrase keeps the second
                                       "--auth", "SHA:segreto:autenticazione", "--priv",
                                       "aes:segreto-cifratura"};
  {
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    EXPECT_EQ(avvia(v3, c), 0) << errori.str();
    auto letto = leggiFile(file);
    ASSERT_TRUE(letto);
    EXPECT_NE(letto->find("\n# Stampante 127.0.0.1, SNMP v3, utente \"lettore\", authPriv\n"),
              std::string::npos)
        << *letto;
    // Both phrases begin with "segreto", so this one search covers the authentication and the
    // encryption phrase.
    EXPECT_EQ(letto->find("segreto"), std::string::npos);
    EXPECT_NE(letto->find("12345"), std::string::npos);
    // With v3 answering, no request may use a community version. This must run before the next
    // block, since the agent's list also keeps the requests of later runs.
    for (const auto& r : agente->richieste()) EXPECT_EQ(r.versione, 3);
  }
  {
    // The agent now answers v3 with a wrong-digest report and no longer knows the community
    // "public". Both routes fail, so the message must carry both halves: no community answered,
    // and v3 was refused with its reason. The changes to comp take effect through imposta.
    comp.guastoV3 = prova::GuastoV3::Report;
    comp.reportV3 = usm::Report::DigestErrato;
    comp.community = "altra";
    agente->imposta(comp);
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    EXPECT_EQ(avvia(v3, c), 1);
    EXPECT_NE(errori.str().find("127.0.0.1 non risponde a SNMP con le community indicate e "
                                "rifiuta SNMPv3: SNMPv3: autenticazione dell'utente \"lettore\" "
                                "rifiutata (digest errato)"),
              std::string::npos)
        << errori.str();
    EXPECT_EQ(errori.str().find("segreto"), std::string::npos);
  }
  struct Caso {
    std::vector<std::string> opzioni;
    const char* errore;
  };
  // Each row breaks one rule and is otherwise well formed, so the message can come only from that
  // rule. "12345678" has exactly the 8 characters required and passes the length check, while
  // "corta" has 5 and fails it.
  const Caso casi[] = {
      {{"--utente", "u", "--auth", "SHA"}, "Errore: --auth: indicare PROTOCOLLO:frase\n"},
      {{"--auth", "SHA:12345678"}, "Errore: --auth, --priv e --contesto richiedono --utente\n"},
      {{"--utente", "u", "--auth", "SHA-224:12345678"},
       "Errore: --auth: protocollo di autenticazione SHA-224 non supportato: usare MD5, SHA, "
       "SHA-256, SHA-384 o SHA-512\n"},
      {{"--utente", "u", "--auth", "SHA:corta"},
       "Errore: --auth: la frase di autenticazione deve avere almeno 8 caratteri\n"},
      {{"--utente", "u", "--priv", "AES:12345678"},
       "Errore: --priv: la cifratura richiede anche un protocollo di autenticazione\n"},
  };
  // The agent has already logged the requests of the two runs above, so the count is taken here
  // and compared after the loop. An equal count shows that no refused option led to a request.
  const std::size_t prima = agente->richieste().size();
  for (const auto& caso : casi) {
    std::vector<std::string> argomenti = {"diagnosi", "127.0.0.1", "--porta", porta};
    argomenti.insert(argomenti.end(), caso.opzioni.begin(), caso.opzioni.end());
    std::ostringstream uscita, errori;
    Contesto c{uscita, errori};
    EXPECT_EQ(avvia(argomenti, c), 1);
    EXPECT_EQ(errori.str(), caso.errore);
  }
  EXPECT_EQ(agente->richieste().size(), prima);
}

// A dump that cannot be written must not pass for a saved one: /dev/full accepts the file's
// creation and fails every write with "no space left".
TEST(DiagnosiModo, DiscoPienoTerminaConErrore) {
  // The device does not exist on every platform; without it the test is skipped rather than
  // failed.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full assente";
  auto agente = AgenteFinto::avvia(stampante());
  ASSERT_NE(agente, nullptr);
  std::ostringstream uscita, errori;
  Contesto c{uscita, errori};
  EXPECT_EQ(avvia({"diagnosi", "127.0.0.1", "--porta", std::to_string(agente->porta()),
                   "--file", "/dev/full"},
                  c),
            1);
  EXPECT_EQ(uscita.str(), "");
  // The error follows the last progress line, so the write failure is reported after the final
  // section has been announced. Only the end of the stream is compared, which is why the
  // confirmation message needs its own search below.
  EXPECT_TRUE(errori.str().ends_with(
      "Lettura Ramo privato del produttore...\n"
      "Errore: scrittura di /dev/full: spazio su disco esaurito\n"))
      << errori.str();
  EXPECT_EQ(errori.str().find("Diagnosi salvata"), std::string::npos);
}

}  // namespace
}  // namespace lettore
