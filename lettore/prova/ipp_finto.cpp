#include "lettore/prova/ipp_finto.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <thread>

#include "lettore/prova/richiesta_http.h"

namespace lettore::prova {

namespace {

std::string motivo(int stato) {
  switch (stato) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 426:
      return "Upgrade Required";
    case 500:
      return "Internal Server Error";
    default:
      return "Altro";
  }
}

}  // namespace

ipp::Valore testoIpp(std::string s, std::uint8_t tag) { return ipp::Valore{tag, std::move(s), {}}; }

ipp::Valore interoIpp(std::int64_t n, std::uint8_t tag) { return ipp::Valore{tag, n, {}}; }

void aggiungi(ipp::Messaggio& m, std::string nome, std::vector<ipp::Valore> valori,
              std::uint8_t gruppo) {
  m.attributi.push_back(ipp::Attributo{gruppo, std::move(nome), std::move(valori)});
}

ipp::Messaggio soloStato(std::uint16_t codice, bool versione11) {
  ipp::Messaggio m;
  m.versioneMaggiore = versione11 ? 1 : 2;
  m.versioneMinore = versione11 ? 1 : 0;
  m.codice = codice;
  aggiungi(m, "attributes-charset", {testoIpp("utf-8", ipp::tag::Charset)},
           ipp::gruppo::Operazione);
  aggiungi(m, "attributes-natural-language", {testoIpp("en", ipp::tag::Lingua)},
           ipp::gruppo::Operazione);
  return m;
}

ipp::Messaggio stampanteFinta(const std::vector<std::string>& allarmi,
                              const std::vector<std::string>& descrizioniAllarmi) {
  using namespace ipp;
  using ipp::Valore;  // not the SNMP one of the same name, where a file sees both
  Messaggio m = soloStato(SuccessoOk);
  aggiungi(m, "printer-make-and-model", {testoIpp("Finta Laser 300 Color")});
  aggiungi(m, "printer-device-id",
           {testoIpp("MFG:Hewlett-Packard;MDL:Finta Laser 300 Color;SERN:FNT0001 ;")});
  aggiungi(m, "printer-name", {testoIpp("finta", tag::Nome)});
  aggiungi(m, "printer-up-time", {interoIpp(7200)});
  aggiungi(m, "printer-state", {interoIpp(4, tag::Enum)});
  aggiungi(m, "printer-state-reasons",
           {testoIpp("toner-low-warning", tag::ParolaChiave),
            testoIpp("media-empty-report", tag::ParolaChiave)});
  aggiungi(m, "printer-impressions-completed", {interoIpp(1500)});
  Collezione col;
  col.membri.push_back(Membro{"monochrome", {interoIpp(1000)}});
  col.membri.push_back(Membro{"full-color", {interoIpp(500)}});
  aggiungi(m, "printer-impressions-completed-col", {Valore{tag::InizioCollezione, col, {}}});
  aggiungi(m, "printer-supply",
           {testoIpp("index=1;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;"
                     "level=8;colorantname=black;",
                     tag::Ottetti),
            testoIpp("index=2;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;"
                     "level=70;colorantname=cyan;",
                     tag::Ottetti)});
  aggiungi(m, "printer-supply-description", {testoIpp("Nero"), testoIpp("Ciano")});
  aggiungi(m, "printer-input-tray",
           {testoIpp("type=sheetFeedAutoRemovableTray;mediafeed=0;mediaxfeed=0;maxcapacity=250;"
                     "level=-3;status=0;name=Cassetto 1;unit=sheets;",
                     tag::Ottetti)});
  aggiungi(m, "printer-uri-supported", {testoIpp("ipp://127.0.0.1/ipp/print", tag::Uri)});
  if (!allarmi.empty()) {
    std::vector<Valore> v, d;
    for (const auto& a : allarmi) v.push_back(testoIpp(a, tag::Ottetti));
    for (const auto& a : descrizioniAllarmi) d.push_back(testoIpp(a));
    aggiungi(m, "printer-alert", std::move(v));
    if (!d.empty()) aggiungi(m, "printer-alert-description", std::move(d));
  }
  return m;
}

RispostaIppFinta risposta(const ipp::Messaggio& m) {
  const auto byte = ipp::codifica(m);
  return RispostaIppFinta{.corpo = std::string(byte.begin(), byte.end())};
}

std::unique_ptr<IppFinto> IppFinto::avvia(Gestore gestore, const std::string& host,
                                          std::uint16_t porta) {
  std::unique_ptr<IppFinto> f(new IppFinto());
  f->gestore_ = std::move(gestore);
  f->server_ = ServerProva::avvia(
      [p = f.get()](piattaforma::SocketTcp s, int numero, const std::atomic<bool>& fermo) {
        p->servi(std::move(s), numero, fermo);
      },
      host, porta);
  if (!f->server_) return nullptr;
  return f;
}

IppFinto::~IppFinto() { ferma(); }

std::vector<RichiestaIpp> IppFinto::richieste() const {
  std::lock_guard blocco(mutex_);
  return richieste_;
}

void IppFinto::ferma() {
  if (server_) server_->ferma();
}

void IppFinto::servi(piattaforma::SocketTcp s, int numero, const std::atomic<bool>& fermo) {
  LettoreHttp lettore(s, fermo);
  auto testa = lettore.testa();
  if (!testa) return;
  auto corpo = lettore.corpo(testa->lunghezzaCorpo());
  if (!corpo) return;
  RichiestaIpp r;
  r.connessione = numero;
  r.percorso = std::move(testa->percorso);
  r.corpo = std::move(*corpo);
  if (auto m = ipp::decodifica(
          std::span(reinterpret_cast<const std::uint8_t*>(r.corpo.data()), r.corpo.size())))
    r.messaggio = std::move(*m);
  {
    std::lock_guard blocco(mutex_);
    richieste_.push_back(r);
  }

  const RispostaIppFinta risposta = gestore_(r);
  std::string testo =
      "HTTP/1.1 " + std::to_string(risposta.stato) + " " + motivo(risposta.stato) + "\r\n";
  if (risposta.stato == 200) testo += "Content-Type: application/ipp\r\n";
  if (risposta.chunked) {
    testo += "Transfer-Encoding: chunked\r\n";
  } else if (!risposta.infinita || risposta.lunghezza) {
    testo +=
        "Content-Length: " + risposta.lunghezza.value_or(std::to_string(risposta.corpo.size())) +
        "\r\n";
  }
  testo += "Connection: close\r\n\r\n";
  if (risposta.chunked) {
    for (std::size_t i = 0; i < risposta.corpo.size(); i += risposta.blocco) {
      const std::string pezzo = risposta.corpo.substr(i, risposta.blocco);
      testo += fmt::format("{:x}\r\n", pezzo.size()) + pezzo + "\r\n";
    }
    if (!risposta.infinita) testo += "0\r\n\r\n";
  } else {
    testo += risposta.corpo;
  }
  if (risposta.chiudiDopo) testo.resize(std::min(testo.size(), *risposta.chiudiDopo));
  if (risposta.goccia.count() > 0) {
    for (char c : testo) {
      if (fermo || !s.invia(std::string_view(&c, 1))) return;
      std::this_thread::sleep_for(risposta.goccia);
    }
  } else if (!s.invia(testo)) {
    return;
  }
  if (risposta.infinita) {
    const std::string pezzo =
        risposta.chunked ? "400\r\n" + std::string(1024, 'x') + "\r\n" : std::string(16384, 'x');
    while (!fermo && s.invia(pezzo)) {
    }
  }
}

}  // namespace lettore::prova
