#include "lettore/prova/sito_esempio.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lettore/piattaforma/piattaforma.h"

namespace lettore::prova {
namespace sito_esempio {

using rapporto::FiguraConsumabile;
using rapporto::FiguraStampante;
using rapporto::Pagine;
using rapporto::PuntoContatore;
using std::chrono::hours;

std::string giorno(Tempo t) { return rapporto::giornoLocale(t); }

// The same numbers on every run and every system.
class Caso {
 public:
  explicit Caso(std::uint32_t seme) : stato_(seme) {}
  double uno() {
    stato_ = stato_ * 1664525u + 1013904223u;
    return static_cast<double>(stato_ >> 8) / static_cast<double>(1u << 24);
  }

 private:
  std::uint32_t stato_;
};

// How one printer works and when it answers.
struct Lavoro {
  double perOra = 0;       // pages an office hour
  double quotaColore = 0;  // 0: a black-and-white printer
  bool ancheFestivi = false;
  std::int64_t partenza = 0;
  std::optional<Tempo> azzeramento;            // the counter starts again from a few pages
  std::optional<Tempo> dal;                    // first answer (default: the period's start)
  std::optional<Tempo> fino;                   // last answer (default: now)
  std::vector<std::pair<Tempo, Tempo>> buchi;  // hours it did not answer
};

Lavoro lavoro(double perOra, double quotaColore, std::int64_t partenza) {
  Lavoro l;
  l.perOra = perOra;
  l.quotaColore = quotaColore;
  l.partenza = partenza;
  return l;
}

// Hourly readings of the site from `inizio` to `ora`.
std::vector<Tempo> letture(Tempo inizio, Tempo ora) {
  std::vector<Tempo> t;
  for (Tempo q = inizio; q <= ora; q += hours(1)) t.push_back(q);
  return t;
}

void simula(FiguraStampante& s, const Lavoro& l, const std::vector<Tempo>& sito, Caso& caso) {
  std::int64_t bn = l.partenza, colore = l.quotaColore > 0 ? l.partenza / 3 : 0;
  bool azzerato = false;
  bool vista = false;
  for (const Tempo& t : sito) {
    const std::tm o = piattaforma::oraLocale(t);
    const bool feriale = o.tm_wday >= 1 && o.tm_wday <= 5;
    const bool ufficio = o.tm_hour >= 8 && o.tm_hour < 18;
    if ((feriale || l.ancheFestivi) && ufficio) {
      const double pranzo = o.tm_hour == 13 ? 0.3 : 1.0;
      const auto pagine = static_cast<std::int64_t>(
          std::llround(l.perOra * pranzo * (0.2 + 1.6 * caso.uno()) * (feriale ? 1.0 : 0.25)));
      const auto aColori = static_cast<std::int64_t>(
          std::llround(static_cast<double>(pagine) * l.quotaColore * (0.5 + caso.uno())));
      colore += std::min(aColori, pagine);
      bn += pagine - std::min(aColori, pagine);
    }
    if (l.azzeramento && !azzerato && t >= *l.azzeramento) {
      azzerato = true;
      bn = 37;
      colore = l.quotaColore > 0 ? 12 : 0;
    }
    bool risponde = (!l.dal || t >= *l.dal) && (!l.fino || t <= *l.fino);
    for (const auto& [da, a] : l.buchi) risponde = risponde && !(t >= da && t < a);
    if (!risponde) {
      if (vista) ++s.Mancate;
      continue;
    }
    if (!vista) s.Prima = t;
    vista = true;
    s.Ultima = t;
    ++s.Letture;
    PuntoContatore p;
    p.Quando = t;
    p.Totale = bn + colore;
    p.BN = bn;
    if (l.quotaColore > 0) p.Colore = colore;
    s.Contatore.push_back(p);
  }
  if (vista && s.Ultima < sito.back()) s.AssenteDa = s.Ultima + hours(1);
  contaPagine(s);
}

FiguraConsumabile consumabile(const char* descrizione, const char* colore, const char* tipo,
                              std::optional<std::int64_t> percentuale, Tempo ora,
                              std::optional<std::int64_t> giorni, const char* stato = "ok") {
  FiguraConsumabile f;
  f.Descrizione = descrizione;
  f.Colore = colore;
  f.Tipo = tipo;
  f.Percentuale = percentuale;
  f.Stato = stato;
  f.GiorniRimasti = giorni;
  if (giorni) f.EsaurimentoPrevisto = giorno(ora + hours(24 * *giorni + 12));
  return f;
}

FiguraStampante stampante(const char* ip, const char* mac, const char* marca, const char* modello,
                          const char* matricola, const char* nome, const char* posizione) {
  FiguraStampante s;
  s.IP = ip;
  s.MAC = mac;
  s.Marca = marca;
  s.Modello = modello;
  s.Matricola = matricola;
  s.Nome = nome;
  s.Posizione = posizione;
  s.Protocollo = "snmp";
  s.Chiave = s.Matricola.empty() ? "mac:" + s.MAC : "matricola:" + s.Matricola;
  s.Stato.Dispositivo = "in funzione";
  s.Stato.Stampante = "pronta";
  return s;
}

rapporto::Rapporto sito(Tempo ora, int giorni, std::vector<Tempo>& orari) {
  ora = std::chrono::floor<hours>(ora);
  rapporto::Rapporto r;
  r.GeneratoIl = ora + std::chrono::minutes(3);
  r.Lettore = "0.5.0";
  r.Dal = ora - hours(24 * giorni);
  r.Al = ora;
  r.Giorni = giorni;
  orari = letture(r.Dal + hours(1), ora);
  r.Letture = static_cast<std::int64_t>(orari.size());
  return r;
}

void somma(rapporto::Rapporto& r) {
  auto aggiungi = [](std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
    if (b) a = a.value_or(0) + *b;
  };
  for (const FiguraStampante& s : r.Stampanti) {
    aggiungi(r.Pagine.Totale, s.Pagine.Totale);
    aggiungi(r.Pagine.BN, s.Pagine.BN);
    aggiungi(r.Pagine.Colore, s.Pagine.Colore);
  }
}

}  // namespace sito_esempio

void contaPagine(rapporto::FiguraStampante& s) {
  using namespace sito_esempio;
  using Campo = std::pair<std::optional<std::int64_t> PuntoContatore::*,
                          std::optional<std::int64_t> Pagine::*>;
  const Campo campi[] = {{&PuntoContatore::Totale, &Pagine::Totale},
                         {&PuntoContatore::BN, &Pagine::BN},
                         {&PuntoContatore::Colore, &Pagine::Colore}};
  s.Pagine = {};
  s.Azzeramenti.clear();
  std::map<std::string, Pagine> perGiorno, perMese;
  for (const auto& [punto, pagina] : campi) {
    std::optional<std::int64_t> ultimo;
    int presenti = 0;
    std::int64_t totale = 0;
    for (const PuntoContatore& p : s.Contatore) {
      const auto& v = p.*punto;
      if (!v) continue;
      ++presenti;
      if (ultimo && *v > *ultimo) {
        const std::int64_t salita = *v - *ultimo;
        totale += salita;
        const std::string g = giorno(p.Quando);
        auto& d = perGiorno[g].*pagina;
        d = d.value_or(0) + salita;
        auto& m = perMese[g.substr(0, 7)].*pagina;
        m = m.value_or(0) + salita;
      } else if (ultimo && *v < *ultimo && punto == &PuntoContatore::Totale) {
        s.Azzeramenti.push_back(p.Quando);
      }
      ultimo = v;
    }
    if (presenti >= 2) s.Pagine.*pagina = totale;
  }
  auto elenca = [&](const std::map<std::string, Pagine>& mappa) {
    std::vector<rapporto::Periodo> out;
    for (auto [quando, pagine] : mappa) {
      for (const auto& [punto, pagina] : campi)
        if (s.Pagine.*pagina && !(pagine.*pagina)) pagine.*pagina = 0;
      out.push_back({quando, pagine});
    }
    return out;
  };
  s.AlGiorno = elenca(perGiorno);
  s.AlMese = elenca(perMese);
}

rapporto::Rapporto sitoEsempio(Tempo ora) {
  using namespace sito_esempio;
  std::vector<Tempo> orari;
  rapporto::Rapporto r = sito(ora, 90, orari);
  ora = r.Al;
  r.Cliente = "Studio Bianchi & Associati";
  r.PC = "SRV-UFFICIO";
  r.IDLettore = "b7f3c2e0-5d1a";
  r.Ignorate.push_back({"2026-11-14_030000.json", "non è una lettura: manca \"inizio\""});
  Caso caso(20270105);
  const Tempo inizio = r.Dal;

  FiguraStampante s = stampante("192.168.1.20", "00:80:77:31:aa:c2", "Brother", "MFC-L8900CDW",
                                "E78241K0N512", "Reception", "Ingresso");
  Lavoro l = lavoro(9, 0.35, 21904);
  l.buchi = {{inizio + hours(24 * 20 + 9), inizio + hours(24 * 20 + 15)}};
  simula(s, l, orari, caso);
  s.Consumabili = {
      consumabile("Toner nero TN-426BK", "nero", "toner", 27, ora, 30),
      consumabile("Toner ciano TN-426C", "ciano", "toner", 6, ora, 5, "in esaurimento"),
      consumabile("Toner magenta TN-426M", "magenta", "toner", 48, ora, 52),
      consumabile("Toner giallo TN-426Y", "giallo", "toner", 63, ora, 80),
      consumabile("Gruppo tamburo DR-421CL", "", "tamburo", 71, ora, std::nullopt)};
  s.Stato.Avvisi = {"toner in esaurimento"};
  s.Stato.Dispositivo = "avviso";
  r.Stampanti.push_back(std::move(s));

  s = stampante("192.168.1.21", "3c:52:82:1a:4e:07", "HP", "LaserJet Pro M404dn", "PHBQC41872",
                "Amministrazione", "Piano terra, ufficio 3");
  simula(s, lavoro(14, 0, 48210), orari, caso);
  s.Consumabili = {consumabile("Toner nero HP 59A", "nero", "toner", 34, ora, 41),
                   consumabile("Unità immagine", "", "tamburo", 80, ora, std::nullopt)};
  r.Stampanti.push_back(std::move(s));

  s = stampante("192.168.1.23", "00:17:c8:5e:10:9b", "Kyocera", "TASKalfa 2554ci", "W9G2700315",
                "Ufficio tecnico", "Primo piano");
  l = lavoro(22, 0.5, 184330);
  l.azzeramento = inizio + hours(24 * 38 + 11);
  simula(s, l, orari, caso);
  auto nero = consumabile("Toner nero TK-8365K", "nero", "toner", 88, ora, 131);
  nero.Cambi = {inizio + hours(24 * 61 + 10)};
  s.Consumabili = {nero, consumabile("Toner ciano TK-8365C", "ciano", "toner", 41, ora, 47),
                   consumabile("Toner magenta TK-8365M", "magenta", "toner", 12, ora, 11),
                   consumabile("Toner giallo TK-8365Y", "giallo", "toner", 57, ora, 66),
                   consumabile("Vaschetta toner di scarto", "", "toner di scarto", std::nullopt,
                               ora, std::nullopt, "presente")};
  r.Stampanti.push_back(std::move(s));

  s = stampante("192.168.1.30", "64:eb:8c:02:71:d3", "Epson", "WorkForce Pro WF-C5790",
                "X3BH004417", "Magazzino", "Magazzino, banco spedizioni");
  l = lavoro(4, 0.2, 9120);
  l.fino = ora - hours(53);
  simula(s, l, orari, caso);
  s.Consumabili = {
      consumabile("Inchiostro nero T9451", "nero", "inchiostro", 52, ora, 70),
      consumabile("Inchiostro ciano T9452", "ciano", "inchiostro", 66, ora, 90),
      consumabile("Inchiostro magenta T9453", "magenta", "inchiostro", 61, ora, 85),
      consumabile("Inchiostro giallo T9454", "giallo", "inchiostro", 70, ora, 101),
      consumabile("Tanica di manutenzione", "", "inchiostro di scarto", 38, ora, std::nullopt)};
  r.Stampanti.push_back(std::move(s));

  s = stampante("192.168.1.41", "f4:81:39:6d:22:5a", "Canon", "i-SENSYS MF445dw", "WFK08812",
                "Direzione", "Secondo piano");
  simula(s, lavoro(5, 0, 15377), orari, caso);
  s.Consumabili = {consumabile("Canon 057 Black Toner", "nero", "toner", 71, ora, 120)};
  s.Stato.Dispositivo = "avviso";
  s.Stato.Avvisi = {"carta in esaurimento"};
  s.Allarmi = {"Cassetto 2: carta esaurita", "Sportello posteriore aperto"};
  r.Stampanti.push_back(std::move(s));

  s = stampante("192.168.1.57", "58:38:79:0c:4b:e1", "Ricoh", "IM C300", "3100R950142",
                "Sala riunioni", "Secondo piano, sala B");
  s.Protocollo = "ipp";
  l = lavoro(6, 0.4, 1520);
  l.dal = ora;
  simula(s, l, orari, caso);
  s.Consumabili = {consumabile("Toner nero", "nero", "toner", 100, ora, std::nullopt),
                   consumabile("Toner ciano", "ciano", "toner", 98, ora, std::nullopt),
                   consumabile("Toner magenta", "magenta", "toner", 98, ora, std::nullopt),
                   consumabile("Toner giallo", "giallo", "toner", 99, ora, std::nullopt)};
  r.Stampanti.push_back(std::move(s));
  somma(r);
  return r;
}

rapporto::Rapporto sitoGrande(Tempo ora, int stampanti, int giorni) {
  using namespace sito_esempio;
  std::vector<Tempo> orari;
  rapporto::Rapporto r = sito(ora, giorni, orari);
  ora = r.Al;
  r.Cliente = "Sito grande";
  r.PC = "SERVER";
  Caso caso(7);
  for (int i = 0; i < stampanti; ++i) {
    const std::string ip = fmt::format("10.0.{}.{}", i / 200, 10 + i % 200);
    const std::string matricola = fmt::format("SN{:06}", i);
    const std::string nome = fmt::format("Stampante {:03}", i + 1);
    const std::string mac = fmt::format("00:11:22:33:{:02x}:{:02x}", i / 256, i % 256);
    FiguraStampante s = stampante(ip.c_str(), mac.c_str(), "Marca", "Modello a colori 5000",
                                  matricola.c_str(), nome.c_str(), "Piano 1");
    Lavoro l = lavoro(10.0 + i % 7, 0.3, 100000 + 1000 * i);
    l.ancheFestivi = true;
    l.azzeramento = r.Dal + hours(24 * (giorni / 2) + i);
    simula(s, l, orari, caso);
    s.Consumabili = {consumabile("Toner nero", "nero", "toner", 40, ora, 30),
                     consumabile("Toner ciano", "ciano", "toner", 30, ora, 20),
                     consumabile("Toner magenta", "magenta", "toner", 20, ora, 10),
                     consumabile("Toner giallo", "giallo", "toner", 10, ora, 5),
                     consumabile("Tamburo", "", "tamburo", 50, ora, std::nullopt)};
    s.Consumabili[0].Cambi = {r.Dal + hours(24 * 10)};
    s.Stato.Avvisi = {"toner in esaurimento"};
    s.Allarmi = {"Toner giallo quasi esaurito", "Cassetto 1: carta esaurita"};
    r.Stampanti.push_back(std::move(s));
  }
  somma(r);
  return r;
}

}  // namespace lettore::prova
