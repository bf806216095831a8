// ricevitore_prova: the test receiver as a program, for the demo and the benchmarks. Listens on
// 127.0.0.1 and answers the protocol the way a linked installation's receiver does:
//   POST /v1/letture      201 (202 {"codice"} with --in-attesa)
//   GET  /v1/verifica     200 {"cliente","stato","codice"} ("in_attesa" with --in-attesa)
//   POST /v1/registrazione 201 {"chiave","codice"}
//   GET  /v1/configurazione with --configurazione FILE: 200 with the file's bytes as they are at
//        that moment and an ETag of them, 304 when If-None-Match names that ETag; 404 without
//        the option or when the file cannot be read
// With --cartella it writes there what it received: richieste.txt (one line per request: number,
// method, path, body bytes, TCP connection), connessioni.txt (the number of TCP connections so
// far) and each upload body as letture/NNNNNN.json.gz (not with --senza-corpi).
// With --aggiornamento DIR it offers updates: GET /v1/aggiornamento?... answers DIR/risposta.json
// (204 when it is missing), GET /v1/aggiornamento/<file> serves DIR/<file>.
//
//   ricevitore_prova [--porta N] [--cartella DIR] [--in-attesa] [--senza-corpi]
//                    [--configurazione FILE] [--aggiornamento DIR]
// The first line on the standard output is the port it listens on. Runs until killed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "lettore/prova/ricevitore.h"

namespace {

namespace fs = std::filesystem;
using lettore::prova::RichiestaRicevuta;
using lettore::prova::RispostaFinta;

std::optional<std::string> leggiTutto(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::string dati((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return dati;
}

// A file name the update folder may serve: no separators, no "." or "..".
bool nomeServibile(std::string_view nome) {
  if (nome.empty() || nome.size() > 100 || nome == "." || nome == "..") return false;
  for (char c : nome)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

void scriviFile(const fs::path& p, const std::string& dati, bool aggiungi) {
  std::ofstream f(p, std::ios::binary | (aggiungi ? std::ios::app : std::ios::trunc));
  f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
}

// A strong tag of the bytes (FNV-1a, 64 bits): it changes whenever the file does.
std::string etagDi(const std::string& dati) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : dati) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("\"{:016x}\"", h);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t porta = 0;
  std::string cartella;
  bool inAttesa = false;
  bool salvaCorpi = true;
  std::string configurazione;
  std::string aggiornamenti;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--porta" && i + 1 < argc) {
      porta = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (a == "--cartella" && i + 1 < argc) {
      cartella = argv[++i];
    } else if (a == "--in-attesa") {
      inAttesa = true;
    } else if (a == "--aggiornamento" && i + 1 < argc) {
      aggiornamenti = argv[++i];
    } else if (a == "--senza-corpi") {
      salvaCorpi = false;
    } else if (a == "--configurazione" && i + 1 < argc) {
      configurazione = argv[++i];
    } else {
      std::fprintf(stderr,
                   "uso: ricevitore_prova [--porta N] [--cartella DIR] [--in-attesa] "
                   "[--senza-corpi] [--configurazione FILE] [--aggiornamento DIR]\n");
      return 2;
    }
  }
  if (!cartella.empty()) {
    std::error_code ec;
    fs::create_directories(fs::path(cartella) / "letture", ec);
  }
  auto r = lettore::prova::Ricevitore::avvia("127.0.0.1", porta);
  if (!r) {
    std::fprintf(stderr, "ricevitore_prova: impossibile ascoltare su 127.0.0.1:%u\n", porta);
    return 1;
  }
  std::mutex mutex;
  long numero = 0;
  std::ofstream registro;
  int connessioniScritte = 0;
  lettore::prova::Ricevitore* ricevitore = r.get();
  r->gestore([&](const RichiestaRicevuta& q) -> RispostaFinta {
    RispostaFinta risposta;
    std::error_code ec;
    if (q.metodo == "POST" && q.percorso == "/v1/letture") {
      risposta = inAttesa ? RispostaFinta{.stato = 202, .corpo = R"({"codice":"QR-7K4P-2M9X"})"}
                          : RispostaFinta{.stato = 201, .corpo = R"({"esito":"ricevuta"})"};
    } else if (q.metodo == "GET" && q.percorso == "/v1/verifica") {
      risposta.stato = 200;
      risposta.corpo = inAttesa
                           ? R"({"cliente":"","stato":"in_attesa","codice":"QR-7K4P-2M9X"})"
                           : R"({"cliente":"Studio Rossi","stato":"agganciato","codice":"QR-7K4P-2M9X"})";
    } else if (q.metodo == "GET" && q.percorso == "/v1/configurazione" && !configurazione.empty()) {
      std::optional<std::string> dati = leggiTutto(configurazione);
      if (!dati) {
        risposta.stato = 404;
        risposta.corpo = R"({"errore":"configurazione assente"})";
      } else if (const std::string etag = etagDi(*dati); q.intestazione("If-None-Match") == etag) {
        risposta.stato = 304;
        risposta.intestazioni = {{"ETag", etag}};
      } else {
        risposta.stato = 200;
        risposta.corpo = std::move(*dati);
        risposta.intestazioni = {{"ETag", etag}};
      }
    } else if (q.metodo == "POST" && q.percorso == "/v1/registrazione") {
      risposta.stato = 201;
      risposta.corpo = R"({"chiave":"qr_)" + std::string(40, 'a') + R"(","codice":"QR-7K4P-2M9X"})";
    } else if (!aggiornamenti.empty() && q.metodo == "GET" &&
               (q.percorso == "/v1/aggiornamento" || q.percorso.starts_with("/v1/aggiornamento?"))) {
      if (auto corpo = leggiTutto(fs::path(aggiornamenti) / "risposta.json")) {
        risposta.stato = 200;
        risposta.corpo = std::move(*corpo);
        risposta.intestazioni.emplace_back("Content-Type", "application/json");
      } else {
        risposta.stato = 204;
      }
    } else if (std::string_view nome = std::string_view(q.percorso).substr(
                   std::min(q.percorso.size(), std::string_view("/v1/aggiornamento/").size()));
               !aggiornamenti.empty() && q.metodo == "GET" &&
               q.percorso.starts_with("/v1/aggiornamento/") && nomeServibile(nome) &&
               fs::is_regular_file(fs::path(aggiornamenti) / std::string(nome), ec)) {
      risposta.stato = 200;
      risposta.corpo = leggiTutto(fs::path(aggiornamenti) / std::string(nome)).value_or("");
      risposta.intestazioni.emplace_back("Content-Type", "application/octet-stream");
    } else {
      risposta.stato = 404;
      risposta.corpo = R"({"errore":"percorso sconosciuto"})";
    }
    if (!cartella.empty()) {
      std::lock_guard blocco(mutex);
      ++numero;
      fs::path base(cartella);
      // One open log for the whole run, flushed per line, so that a benchmark measures the
      // client rather than our file opening.
      if (!registro.is_open()) registro.open(base / "richieste.txt", std::ios::binary | std::ios::app);
      registro << fmt::format("{} {} {} {} {}\n", numero, q.metodo, q.percorso, q.corpo.size(),
                              q.connessione)
               << std::flush;
      if (int n = ricevitore->connessioni(); n != connessioniScritte) {
        scriviFile(base / "connessioni.txt", fmt::format("{}\n", n), false);
        connessioniScritte = n;
      }
      if (q.percorso == "/v1/letture" && salvaCorpi)
        scriviFile(base / "letture" / fmt::format("{:06}.json.gz", numero), q.corpo, false);
    }
    return risposta;
  });
  std::printf("%u\n", r->porta());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
