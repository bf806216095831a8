// HTTPS against a real TLS server on loopback (python3's ssl module) with a self-signed
// certificate made by openssl at test time: the certificate must be refused, so the receiver
// counts as unreachable.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "lettore/invio/client.h"
#include "lettore/invio/registrazione.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/prova/ricevitore.h"
#include "lettore/prova/snmpsim_posix.h"

// POSIX leaves this declaration to the program; `posix_spawnp` needs it to hand the environment on
// to python3.
extern char** environ;

namespace lettore {
namespace {

using namespace std::chrono_literals;

// Port 0 lets the system pick a free port, which the script prints as its first line; the flush
// matters because output to a pipe is buffered. POST is answered like GET, so both calls of the
// test would get a 200 if the certificate were accepted.
constexpr const char* kServitore = R"(import http.server, ssl, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        b = b'{"stato":"agganciato"}'
        self.send_response(200)
        self.send_header('Content-Length', str(len(b)))
        self.end_headers()
        self.wfile.write(b)
    do_POST = do_GET
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
c.load_cert_chain(sys.argv[1], sys.argv[2])
s.socket = c.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.serve_forever()
)";

// The TLS server as a child process, stopped on destruction.
class ServitoreTls {
 public:
  ~ServitoreTls() {
    // The guard matters: `kill` with -1 would signal every process the user may signal. Waiting
    // afterwards reaps the child, so no zombie is left.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Empty on success, else why it could not start.
  std::string avvia(const prova::CartellaTemporanea& cartella) {
    std::string cert = cartella / "cert.pem", chiave = cartella / "chiave.pem";
    // The certificate names the very address the client calls, so its being self-signed is what
    // remains to object to. `-nodes` leaves the key unencrypted, since nobody could type a
    // passphrase for the script.
    std::string comando = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout '" + chiave +
                          "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(comando.c_str()) != 0) return "openssl req non riuscito";
    std::string script = cartella / "servitore.py";
    // The temporary stream closes with this statement, so the script is fully written before
    // python3 opens it.
    std::ofstream(script) << kServitore;
    int tubo[2];
    if (pipe(tubo) != 0) return "pipe";
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    // The child's standard output becomes the write end of the pipe, the way the port number comes
    // back.
    posix_spawn_file_actions_adddup2(&azioni, tubo[1], 1);
    posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&azioni, tubo[0]);
    std::vector<std::string> arg = {"python3", script, cert, chiave};
    std::vector<char*> argv;
    // The pointers lead into the strings of `arg`, which must therefore stay alive and unchanged
    // until the spawn; a null pointer ends the list.
    for (auto& a : arg) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "python3", &azioni, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    // The parent has to give up its own write end. Otherwise a child that dies before printing
    // would bring no end of file, and the read loop below would block forever.
    close(tubo[1]);
    if (rc != 0) {
      close(tubo[0]);
      // After a failed spawn the value of `pid_` is not defined; resetting it keeps the destructor
      // from signalling an unrelated process.
      pid_ = -1;
      return "python3 non avviato";
    }
    std::string riga;
    char c;
    while (read(tubo[0], &c, 1) == 1 && c != '\n') riga += c;
    close(tubo[0]);
    // If the child ended without printing, `riga` is empty, `atoi` gives 0 and the caller gets the
    // reason text.
    porta_ = std::atoi(riga.c_str());
    return porta_ > 0 ? "" : "il servitore TLS non ha indicato la porta";
  }
  std::string indirizzo() const { return "https://127.0.0.1:" + std::to_string(porta_); }

 private:
  pid_t pid_ = -1;
  int porta_ = 0;
};

TEST(ClientReale, CertificatoAutofirmatoRifiutato) {
  if (!prova::programmaPresente("openssl") || !prova::programmaPresente("python3"))
    GTEST_SKIP() << "servono openssl e python3";
  prova::CartellaTemporanea cartella;
  ServitoreTls servitore;
  std::string motivo = servitore.avvia(cartella);
  // A server that cannot start says nothing about the client, so the test is skipped and does not
  // fail.
  if (!motivo.empty()) GTEST_SKIP() << motivo;

  RegolazioniInvio reg;
  reg.http.ambiente = [](const char*) { return std::string(); };
  reg.http.totale = 10s;
  auto c = nuovoClientInvio(servitore.indirizzo(), "qr_" + std::string(40, 'a'), reg);
  ASSERT_TRUE(c.has_value());
  auto v = c->verifica();
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().messaggio(), "ricevitore non raggiungibile: certificato del server non valido");

  // Registration goes through the same transport settings and must refuse the certificate too;
  // only the front of the message differs.
  auto e = registraLettore(servitore.indirizzo(), "id", "pc", {}, reg.http);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().messaggio(), "Quorin Office non raggiungibile: certificato del server non valido");
}

// libcurl sends our headers only to the receiver, inside the tunnel: the key never reaches the
// proxy. (Wine's WinHTTP copies them onto the CONNECT, so this is checked here only.)
TEST(ProxyDaAmbienteCurl, LaChiaveNonArrivaAlProxy) {
  // The plain test receiver plays the proxy and records what it is asked. It opens no tunnel,
  // which is where the 502 in the expected message comes from.
  auto proxy = prova::Ricevitore::avvia();
  ASSERT_TRUE(proxy);
  RegolazioniInvio reg;
  std::string indirizzoProxy = proxy->indirizzo();
  // Holds `indirizzoProxy` by reference, so that string must outlive the client.
  reg.http.ambiente = [&](const char* nome) {
    return std::string(nome) == "HTTPS_PROXY" ? indirizzoProxy : std::string();
  };
  // The top-level name "invalid" is reserved and does not resolve, so the call cannot reach a real
  // host even without the proxy.
  auto c = nuovoClientInvio("https://ricevitore.invalid", "qr_" + std::string(40, 'a'), reg);
  ASSERT_TRUE(c.has_value());
  auto v = c->verifica();
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().messaggio(),
            "ricevitore non raggiungibile: il proxy ha rifiutato la connessione (502)");
  auto q = proxy->richieste();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].metodo, "CONNECT");
  // Missing headers compare equal to `nullopt`. An empty Authorization header would already fail
  // the check.
  EXPECT_EQ(q[0].intestazione("Authorization"), std::nullopt);
  EXPECT_EQ(q[0].intestazione("Content-Encoding"), std::nullopt);
}

}  // namespace
}  // namespace lettore
