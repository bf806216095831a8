#include "lettore/rapporto/rapporto.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/piattaforma/piattaforma.h"
#include "lettore/rapporto/lettura_salvata.h"
#include "lettore/uscita/json.h"

namespace lettore::rapporto {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Numero = std::optional<std::int64_t>;

// A rise of a supply's percentage by this many points or more is a new cartridge.
constexpr std::int64_t kCambio = 20;
// A forecast needs this many points over this long, and is given up beyond this far ahead.
constexpr std::size_t kPuntiPrevisione = 3;
constexpr auto kArcoPrevisione = 48h;
constexpr double kOrizzonteSecondi = 365.0 * 86400.0;

// One printer in one site reading: what the counter figures need.
struct Osservazione {
  Tempo lettaIl{};
  std::size_t sito = 0;             // the site reading, in the order the files were read
  std::array<Numero, 3> contatori;  // totale, bn, colore
};

struct Livello {
  Tempo quando{};
  Numero percentuale;
};

// One printer across the readings read so far.
struct Accumulo {
  std::vector<Osservazione> osservazioni;
  // Per supply ("descrizione", NUL, "colore"): its percentage in every reading that lists it.
  std::unordered_map<std::string, std::vector<Livello>> livelli;
  Stampante ultima;  // its newest reading
};

std::string chiaveStampante(const Stampante& s) {
  if (!s.Matricola.empty()) return "matricola:" + s.Matricola;
  if (!s.MAC.empty()) return "mac:" + s.MAC;
  return "ip:" + s.IP;
}

std::string chiaveConsumabile(const Consumabile& c) {
  std::string k = c.Descrizione;
  k += '\0';
  k += c.Colore;
  return k;
}

// Sums of counters that a hostile file may push to the edge of the type: they stop there
// instead of wrapping.
std::int64_t somma(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// The whole file, or why it is not read: at most kLetturaMassima bytes, checked before and while
// reading (it may grow meanwhile). `buffer` is reused from file to file.
std::optional<std::string> leggiLimitato(const fs::path& percorso, std::string& buffer) {
  std::error_code ec;
  const auto dimensione = fs::file_size(percorso, ec);
  if (ec) return piattaforma::erroreSistema("non leggibile", ec).messaggio();
  const std::string troppo =
      fmt::format("file troppo grande (oltre {} MiB)", kLetturaMassima >> 20);
  if (dimensione > kLetturaMassima) return troppo;
  errno = 0;
  std::ifstream f(percorso, std::ios::binary);
  if (!f) {
    const int codice = errno != 0 ? errno : static_cast<int>(std::errc::io_error);
    return piattaforma::erroreSistema("non leggibile",
                                      std::error_code(codice, std::generic_category()))
        .messaggio();
  }
  buffer.clear();
  char blocco[65536];
  while (f) {
    f.read(blocco, sizeof blocco);
    buffer.append(blocco, static_cast<std::size_t>(f.gcount()));
    if (buffer.size() > kLetturaMassima) return troppo;
  }
  if (f.bad()) return std::string("non leggibile: errore di lettura");
  return std::nullopt;
}

// The IPv4 address as a number, for the order of the printers; nothing for any other text.
std::optional<std::uint32_t> ipv4(std::string_view ip) {
  std::uint32_t valore = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned parte = 0;
    auto [fine, ec] = std::from_chars(ip.data(), ip.data() + ip.size(), parte);
    const std::size_t letti = static_cast<std::size_t>(fine - ip.data());
    if (ec != std::errc() || letti == 0 || letti > 3 || parte > 255) return std::nullopt;
    valore = valore << 8 | parte;
    ip.remove_prefix(letti);
    if (i < 3) {
      if (ip.empty() || ip.front() != '.') return std::nullopt;
      ip.remove_prefix(1);
    }
  }
  if (!ip.empty()) return std::nullopt;
  return valore;
}

// The least-squares line through the points from the last change on, where it reaches 0.
void prevedi(const std::vector<std::pair<Tempo, std::int64_t>>& punti, std::size_t da, Tempo ora,
             FiguraConsumabile& f) {
  if (punti.size() - da < kPuntiPrevisione) return;
  // Seconds in floating point, taken from the epoch one by one: the sums of the line need
  // fractions, and no difference of two instants is formed in integers.
  auto secondi = [](Tempo t) { return static_cast<double>(t.time_since_epoch().count()) / 1e9; };
  const double origine = secondi(punti[da].first);
  if (secondi(punti.back().first) - origine <
      std::chrono::duration<double>(kArcoPrevisione).count())
    return;
  const std::size_t n = punti.size() - da;
  double mx = 0, my = 0;
  for (std::size_t i = da; i < punti.size(); ++i) {
    mx += secondi(punti[i].first) - origine;
    my += static_cast<double>(punti[i].second);
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxy = 0, sxx = 0;
  for (std::size_t i = da; i < punti.size(); ++i) {
    const double dx = secondi(punti[i].first) - origine - mx;
    sxy += dx * (static_cast<double>(punti[i].second) - my);
    sxx += dx * dx;
  }
  if (!(sxx > 0)) return;
  const double pendenza = sxy / sxx;
  if (!(pendenza < 0)) return;
  // From now to where the line reaches 0; bounded below so that the instant stays representable.
  const double zero = mx - my / pendenza;
  double distanza = origine - secondi(ora) + zero;
  if (!std::isfinite(distanza) || distanza > kOrizzonteSecondi) return;
  distanza = std::max(distanza, -100.0 * kOrizzonteSecondi);
  const Tempo esaurimento =
      ora + std::chrono::seconds(static_cast<std::int64_t>(std::floor(distanza)));
  f.EsaurimentoPrevisto = giornoLocale(esaurimento);
  f.GiorniRimasti = distanza <= 0 ? 0 : static_cast<std::int64_t>(std::floor(distanza / 86400.0));
}

FiguraConsumabile figuraConsumabile(const Consumabile& c, std::vector<Livello> serie, Tempo ora) {
  FiguraConsumabile f;
  f.Descrizione = c.Descrizione;
  f.Colore = c.Colore;
  f.Tipo = c.Tipo;
  f.Percentuale = c.Percentuale;
  f.Stato = c.Stato;
  std::stable_sort(serie.begin(), serie.end(),
                   [](const Livello& a, const Livello& b) { return a.quando < b.quando; });
  std::vector<std::pair<Tempo, std::int64_t>> punti;
  for (const Livello& l : serie) {
    if (l.percentuale) punti.emplace_back(l.quando, *l.percentuale);
  }
  std::size_t ultimoCambio = 0;
  for (std::size_t i = 1; i < punti.size(); ++i) {
    std::int64_t salita = 0;
    if (!__builtin_sub_overflow(punti[i].second, punti[i - 1].second, &salita) &&
        salita >= kCambio) {
      f.Cambi.push_back(punti[i].first);
      ultimoCambio = i;
    }
  }
  prevedi(punti, ultimoCambio, ora, f);
  if (f.Percentuale == 0) f.GiorniRimasti = 0;
  return f;
}

// Pages, pages per day and month, and resets, from the printer's readings in time order.
void contaPagine(const std::vector<Osservazione>& osservazioni, FiguraStampante& f) {
  struct Conto {
    Numero ultimo;
    std::int64_t somma = 0;
    std::size_t presenti = 0;
  };
  std::array<Conto, 3> conti;
  std::map<std::string, std::array<std::int64_t, 3>> perGiorno;
  for (const Osservazione& o : osservazioni) {
    std::string giorno;
    for (std::size_t i = 0; i < 3; ++i) {
      const Numero& v = o.contatori[i];
      if (!v) continue;
      Conto& c = conti[i];
      if (c.ultimo) {
        std::int64_t salita = 0;
        // A difference beyond the type is no page count: taken as a reset.
        const bool fuori = __builtin_sub_overflow(*v, *c.ultimo, &salita);
        if (!fuori && salita > 0) {
          c.somma = somma(c.somma, salita);
          if (giorno.empty()) giorno = giornoLocale(o.lettaIl);
          std::array<std::int64_t, 3>& g = perGiorno[giorno];
          g[i] = somma(g[i], salita);
        } else if ((fuori || salita < 0) && i == 0) {
          f.Azzeramenti.push_back(o.lettaIl);
        }
      }
      c.ultimo = v;
      ++c.presenti;
    }
  }
  std::array<Numero, 3> periodo;
  for (std::size_t i = 0; i < 3; ++i) {
    if (conti[i].presenti >= 2) periodo[i] = conti[i].somma;
  }
  f.Pagine = {periodo[0], periodo[1], periodo[2]};
  auto pagine = [&periodo](const std::array<std::int64_t, 3>& v) {
    Pagine p;
    if (periodo[0]) p.Totale = v[0];
    if (periodo[1]) p.BN = v[1];
    if (periodo[2]) p.Colore = v[2];
    return p;
  };
  std::map<std::string, std::array<std::int64_t, 3>> perMese;
  for (const auto& [giorno, v] : perGiorno) {
    f.AlGiorno.push_back({giorno, pagine(v)});
    std::array<std::int64_t, 3>& m = perMese[giorno.substr(0, 7)];
    for (std::size_t i = 0; i < 3; ++i) m[i] = somma(m[i], v[i]);
  }
  for (const auto& [mese, v] : perMese) f.AlMese.push_back({mese, pagine(v)});
}

void aggiungi(Numero& totale, const Numero& parte) {
  if (parte) totale = somma(totale.value_or(0), *parte);
}

}  // namespace

std::string giornoLocale(Tempo t) {
  const std::tm ora = piattaforma::oraLocale(t);
  return fmt::format("{:04}-{:02}-{:02}", ora.tm_year + 1900, ora.tm_mon + 1, ora.tm_mday);
}

Risultato<Rapporto> calcola(const std::string& cartellaDati, std::int64_t giorni, Tempo ora,
                            std::string_view versione) {
  if (giorni < kGiorniMinimi || giorni > kGiorniMassimi) {
    return fallimento(
        Errore(fmt::format("--giorni deve essere tra {} e {}", kGiorniMinimi, kGiorniMassimi)));
  }
  std::error_code ec;
  if (!fs::is_directory(percorsoDa(cartellaDati), ec)) {
    return fallimento(Errore("cartella dati inesistente: " + cartellaDati));
  }
  Rapporto r;
  r.GeneratoIl = ora;
  r.Lettore = std::string(versione);
  r.Giorni = giorni;
  r.Al = ora;
  r.Dal = ora - std::chrono::hours(24 * giorni);

  // Name order: the same folder gives the same report, ties between readings included.
  std::vector<std::pair<std::string, fs::path>> file;
  const fs::path cartella = percorsoDa(cartellaDati) / "letture";
  for (fs::directory_iterator it(cartella, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string nome = testoDa(it->path().filename());
    if (nome.ends_with(".json")) file.emplace_back(std::move(nome), it->path());
  }
  std::sort(file.begin(), file.end());

  std::vector<Tempo> siti;  // the inizio of every site reading in the period
  std::optional<Tempo> ultimoSito;
  std::unordered_map<std::string, Accumulo> stampanti;
  std::string buffer;
  for (const auto& [nome, percorso] : file) {
    std::error_code stato;
    if (!fs::is_regular_file(percorso, stato)) {
      r.Ignorate.push_back({nome, "non è un file"});
      continue;
    }
    if (auto errore = leggiLimitato(percorso, buffer)) {
      r.Ignorate.push_back({nome, *errore});
      continue;
    }
    Risultato<Lettura> lettura = leggiLetturaSalvata(buffer);
    if (!lettura) {
      r.Ignorate.push_back({nome, lettura.error().messaggio()});
      continue;
    }
    if (lettura->Inizio < r.Dal || lettura->Inizio > ora) continue;
    const std::size_t sito = siti.size();
    siti.push_back(lettura->Inizio);
    if (!ultimoSito || lettura->Inizio >= *ultimoSito) {
      ultimoSito = lettura->Inizio;
      r.Cliente = lettura->Cliente;
      r.PC = lettura->PC;
      r.IDLettore = lettura->ID;
    }
    if (!lettura->Stampanti) continue;
    std::unordered_set<std::string> viste;
    for (Stampante& s : *lettura->Stampanti) {
      std::string chiave = chiaveStampante(s);
      if (!viste.insert(chiave).second) continue;
      Accumulo& a = stampanti[chiave];
      a.osservazioni.push_back(
          {s.LettaIl, sito, {s.Contatori.Totale, s.Contatori.BN, s.Contatori.Colore}});
      std::unordered_set<std::string> consumabili;
      for (const Consumabile& c : s.Consumabili) {
        std::string k = chiaveConsumabile(c);
        if (!consumabili.insert(k).second) continue;
        a.livelli[std::move(k)].push_back({s.LettaIl, c.Percentuale});
      }
      if (a.osservazioni.size() == 1 || s.LettaIl >= a.ultima.LettaIl) a.ultima = std::move(s);
    }
  }
  r.Letture = static_cast<std::int64_t>(siti.size());

  // The rank of every site reading in time order.
  std::vector<std::size_t> ordine(siti.size());
  for (std::size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
  std::stable_sort(ordine.begin(), ordine.end(),
                   [&siti](std::size_t a, std::size_t b) { return siti[a] < siti[b]; });
  std::vector<std::size_t> rango(siti.size());
  for (std::size_t i = 0; i < ordine.size(); ++i) rango[ordine[i]] = i;

  for (auto& [chiave, a] : stampanti) {
    FiguraStampante f;
    f.Chiave = chiave;
    const Stampante& u = a.ultima;
    f.IP = u.IP;
    f.MAC = u.MAC;
    f.Marca = u.Marca;
    f.Modello = u.Modello;
    f.Matricola = u.Matricola;
    f.Nome = u.Nome;
    f.Posizione = u.Posizione;
    f.Protocollo = u.Protocollo.empty() ? "snmp" : u.Protocollo;
    std::stable_sort(
        a.osservazioni.begin(), a.osservazioni.end(),
        [](const Osservazione& x, const Osservazione& y) { return x.lettaIl < y.lettaIl; });
    f.Prima = a.osservazioni.front().lettaIl;
    f.Ultima = a.osservazioni.back().lettaIl;
    f.Letture = static_cast<std::int64_t>(a.osservazioni.size());

    std::vector<std::size_t> presenze;
    for (const Osservazione& o : a.osservazioni) presenze.push_back(rango[o.sito]);
    std::sort(presenze.begin(), presenze.end());
    const std::size_t prima = presenze.front(), ultima = presenze.back();
    f.Mancate = static_cast<std::int64_t>((siti.size() - 1 - prima) - (presenze.size() - 1));
    if (ultima + 1 < siti.size()) f.AssenteDa = siti[ordine[ultima + 1]];

    contaPagine(a.osservazioni, f);
    for (const Osservazione& o : a.osservazioni) {
      f.Contatore.push_back({o.lettaIl, o.contatori[0], o.contatori[1], o.contatori[2]});
    }
    f.Stato = u.Stato;
    for (const Allarme& al : u.Allarmi) {
      if (!al.Testo.empty()) f.Allarmi.push_back(al.Testo);
    }
    std::unordered_set<std::string> consumabili;
    for (const Consumabile& c : u.Consumabili) {
      std::string k = chiaveConsumabile(c);
      if (!consumabili.insert(k).second) continue;
      f.Consumabili.push_back(figuraConsumabile(c, std::move(a.livelli[k]), ora));
    }
    aggiungi(r.Pagine.Totale, f.Pagine.Totale);
    aggiungi(r.Pagine.BN, f.Pagine.BN);
    aggiungi(r.Pagine.Colore, f.Pagine.Colore);
    r.Stampanti.push_back(std::move(f));
    a = Accumulo{};
  }
  std::sort(r.Stampanti.begin(), r.Stampanti.end(),
            [](const FiguraStampante& x, const FiguraStampante& y) {
              const auto ix = ipv4(x.IP), iy = ipv4(y.IP);
              // Addresses that are no IPv4 (IPv6, empty) come after all IPv4 ones.
              if (ix.has_value() != iy.has_value()) return ix.has_value();
              if (ix && *ix != *iy) return *ix < *iy;
              return x.Chiave < y.Chiave;
            });
  return r;
}

// The JSON form's field tables, in the order of the keys. Every key is written: an absent number
// or instant as null, an absent text as "".
std::span<const json::Campo<Pagine>> campiJSON(const Pagine*);
std::span<const json::Campo<Periodo>> campiJSON(const Periodo*);
std::span<const json::Campo<FiguraConsumabile>> campiJSON(const FiguraConsumabile*);
std::span<const json::Campo<FiguraStampante>> campiJSON(const FiguraStampante*);
std::span<const json::Campo<Ignorata>> campiJSON(const Ignorata*);
std::span<const json::Campo<Rapporto>> campiJSON(const Rapporto*);

namespace {

using json::campo;

// A row whose value is not one member as it stands.
template <class R>
constexpr json::Campo<R> riga(std::string_view chiave, void (*scrivi)(json::Scrittore&, const R&)) {
  return {chiave, json::Regola::sempre, scrivi, [](const R&) { return false; }};
}

}  // namespace

std::span<const json::Campo<Pagine>> campiJSON(const Pagine*) {
  static const json::Campo<Pagine> tabella[] = {
      campo<&Pagine::Totale>("totale"),
      campo<&Pagine::BN>("bn"),
      campo<&Pagine::Colore>("colore"),
  };
  return tabella;
}

// A day of `al_giorno`: its pages beside the day, not below it.
std::span<const json::Campo<Periodo>> campiJSON(const Periodo*) {
  static const json::Campo<Periodo> tabella[] = {
      campo<&Periodo::Quando>("giorno"),
      riga<Periodo>("totale",
                    [](json::Scrittore& s, const Periodo& p) { scriviValore(s, p.Pagine.Totale); }),
      riga<Periodo>("bn",
                    [](json::Scrittore& s, const Periodo& p) { scriviValore(s, p.Pagine.BN); }),
      riga<Periodo>("colore",
                    [](json::Scrittore& s, const Periodo& p) { scriviValore(s, p.Pagine.Colore); }),
  };
  return tabella;
}

std::span<const json::Campo<FiguraConsumabile>> campiJSON(const FiguraConsumabile*) {
  using F = FiguraConsumabile;
  static const json::Campo<F> tabella[] = {
      campo<&F::Descrizione>("descrizione"),
      campo<&F::Colore>("colore"),
      campo<&F::Tipo>("tipo"),
      campo<&F::Percentuale>("percentuale"),
      campo<&F::Stato>("stato"),
      campo<&F::Cambi>("cambi"),
      // A date, absent as null like the days left beside it.
      riga<F>("esaurimento_previsto",
              [](json::Scrittore& s, const F& f) {
                if (f.EsaurimentoPrevisto.empty())
                  s.nullo();
                else
                  s.testo(f.EsaurimentoPrevisto);
              }),
      campo<&F::GiorniRimasti>("giorni_rimasti"),
  };
  return tabella;
}

std::span<const json::Campo<FiguraStampante>> campiJSON(const FiguraStampante*) {
  using F = FiguraStampante;
  static const json::Campo<F> tabella[] = {
      campo<&F::Chiave>("chiave"),
      campo<&F::IP>("ip"),
      campo<&F::MAC>("mac"),
      campo<&F::Marca>("marca"),
      campo<&F::Modello>("modello"),
      campo<&F::Matricola>("matricola"),
      campo<&F::Nome>("nome"),
      campo<&F::Posizione>("posizione"),
      campo<&F::Protocollo>("protocollo"),
      campo<&F::Prima>("prima"),
      campo<&F::Ultima>("ultima"),
      campo<&F::Letture>("letture"),
      campo<&F::Mancate>("mancate"),
      campo<&F::AssenteDa>("assente_da"),
      campo<&F::Pagine>("pagine"),
      campo<&F::Azzeramenti>("azzeramenti"),
      campo<&F::AlGiorno>("al_giorno"),
      // All three keys, also empty: the reading's own form leaves empty ones out.
      riga<F>("stato",
              [](json::Scrittore& s, const F& f) {
                s.apriOggetto();
                s.chiave("dispositivo");
                s.testo(f.Stato.Dispositivo);
                s.chiave("stampante");
                s.testo(f.Stato.Stampante);
                s.chiave("avvisi");
                scriviValore(s, f.Stato.Avvisi);
                s.chiudiOggetto();
              }),
      campo<&F::Allarmi>("allarmi"),
      campo<&F::Consumabili>("consumabili"),
  };
  return tabella;
}

std::span<const json::Campo<Ignorata>> campiJSON(const Ignorata*) {
  static const json::Campo<Ignorata> tabella[] = {
      campo<&Ignorata::File>("file"),
      campo<&Ignorata::Motivo>("motivo"),
  };
  return tabella;
}

std::span<const json::Campo<Rapporto>> campiJSON(const Rapporto*) {
  static const json::Campo<Rapporto> tabella[] = {
      riga<Rapporto>("formato", [](json::Scrittore& s, const Rapporto&) { s.intero(1); }),
      campo<&Rapporto::GeneratoIl>("generato_il"),
      campo<&Rapporto::Lettore>("lettore"),
      campo<&Rapporto::Cliente>("cliente"),
      campo<&Rapporto::PC>("pc"),
      campo<&Rapporto::IDLettore>("id_lettore"),
      campo<&Rapporto::Dal>("dal"),
      campo<&Rapporto::Al>("al"),
      campo<&Rapporto::Giorni>("giorni"),
      campo<&Rapporto::Letture>("letture"),
      campo<&Rapporto::Ignorate>("ignorate"),
      campo<&Rapporto::Pagine>("pagine"),
      campo<&Rapporto::Stampanti>("stampanti"),
  };
  return tabella;
}

namespace {

// A CSV field, quoted only when it must be. The texts come from printers: a spreadsheet takes a
// cell that starts with = + - @ (or a tab or carriage return before one) for a formula, so such a
// text gets an apostrophe in front and is shown as the text it is.
void campoCsv(std::string& riga, std::string_view valore) {
  constexpr std::string_view kFormula = "=+-@\t\r";
  std::string neutro;
  if (!valore.empty() && kFormula.find(valore.front()) != std::string_view::npos) {
    neutro.reserve(valore.size() + 1);
    neutro += '\'';
    neutro += valore;
    valore = neutro;
  }
  if (valore.find_first_of(";\"\r\n") == std::string_view::npos) {
    riga += valore;
    return;
  }
  riga += '"';
  for (char c : valore) {
    if (c == '"') riga += '"';
    riga += c;
  }
  riga += '"';
}

}  // namespace

std::string jsonRapporto(const Rapporto& r) { return json::indentato(r); }

std::string csvRapporto(const Rapporto& r) {
  std::string testo =
      "\xEF\xBB\xBF"
      "mese;chiave;marca;modello;matricola;ip;nome;totale;bn;colore\r\n";
  auto numero = [](const Numero& n) { return n ? std::to_string(*n) : std::string(); };
  for (const FiguraStampante& f : r.Stampanti) {
    for (const Periodo& m : f.AlMese) {
      std::string riga;
      for (std::string_view campo :
           {std::string_view(m.Quando), std::string_view(f.Chiave), std::string_view(f.Marca),
            std::string_view(f.Modello), std::string_view(f.Matricola), std::string_view(f.IP),
            std::string_view(f.Nome)}) {
        campoCsv(riga, campo);
        riga += ';';
      }
      riga += numero(m.Pagine.Totale) + ';' + numero(m.Pagine.BN) + ';' + numero(m.Pagine.Colore);
      testo += riga;
      testo += "\r\n";
    }
  }
  return testo;
}

}  // namespace lettore::rapporto
