#include "lettore/ipp/messaggio.h"

#include <fmt/format.h>

#include <algorithm>

namespace lettore::ipp {

namespace {

constexpr std::size_t kMassimaLunghezza = 65535;

bool fuoriBanda(std::uint8_t t) { return t >= tag::Nonsupportato && t <= tag::UltimoFuoriBanda; }
bool delimitatore(std::uint8_t t) { return t < 0x10; }
bool intero(std::uint8_t t) { return t == tag::Intero || t == tag::Enum; }
bool conLingua(std::uint8_t t) { return t == tag::TestoConLingua || t == tag::NomeConLingua; }

// One "tag, name, value" unit of the wire form.
struct Voce {
  std::size_t inizio = 0;  // offset of the tag, for error messages
  std::uint8_t tag = 0;
  std::string_view nome;
  std::span<const std::uint8_t> valore;
};

class Lettore {
 public:
  explicit Lettore(std::span<const std::uint8_t> d) : d_(d) {}

  std::size_t pos() const { return pos_; }
  bool fine() const { return pos_ >= d_.size(); }
  std::uint8_t guarda() const { return d_[pos_]; }
  void salta(std::size_t n) { pos_ += n; }

  Errore errore(std::size_t dove, std::string_view cosa) const {
    return Errore(fmt::format("risposta IPP non valida al byte {}: {}", dove, cosa));
  }

  Risultato<std::uint32_t> numero(std::size_t byte) {
    if (d_.size() - pos_ < byte) return fallimento(errore(pos_, "risposta troncata"));
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < byte; ++i) n = (n << 8) | d_[pos_ + i];
    pos_ += byte;
    return n;
  }

  Risultato<std::span<const std::uint8_t>> pezzo(std::size_t n) {
    // Checked against what is left before anything is taken: a length may claim any size.
    if (d_.size() - pos_ < n) return fallimento(errore(pos_, "lunghezza oltre la fine"));
    auto p = d_.subspan(pos_, n);
    pos_ += n;
    return p;
  }

  Risultato<Voce> voce() {
    Voce v;
    v.inizio = pos_;
    auto t = numero(1);
    if (!t) return fallimento(t.error());
    v.tag = static_cast<std::uint8_t>(*t);
    auto ln = numero(2);
    if (!ln) return fallimento(ln.error());
    auto nome = pezzo(*ln);
    if (!nome) return fallimento(nome.error());
    v.nome = std::string_view(reinterpret_cast<const char*>(nome->data()), nome->size());
    auto lv = numero(2);
    if (!lv) return fallimento(lv.error());
    auto valore = pezzo(*lv);
    if (!valore) return fallimento(valore.error());
    v.valore = *valore;
    return v;
  }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t pos_ = 0;
};

std::string testoDi(std::span<const std::uint8_t> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The value of a unit that is neither out-of-band nor a collection.
Risultato<Valore> semplice(const Lettore& l, const Voce& v) {
  Valore r;
  r.tag = v.tag;
  const auto& b = v.valore;
  if (intero(v.tag)) {
    if (b.size() != 4) return fallimento(l.errore(v.inizio, "intero non di 4 byte"));
    const std::uint32_t u = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                            (std::uint32_t{b[2]} << 8) | b[3];
    r.dato = static_cast<std::int64_t>(static_cast<std::int32_t>(u));
  } else if (v.tag == tag::Booleano) {
    if (b.size() != 1) return fallimento(l.errore(v.inizio, "booleano non di 1 byte"));
    r.dato = static_cast<std::int64_t>(b[0]);
  } else if (conLingua(v.tag)) {
    if (b.size() < 2) return fallimento(l.errore(v.inizio, "testo con lingua troncato"));
    const std::size_t ll = (std::size_t{b[0]} << 8) | b[1];
    if (b.size() - 2 < ll + 2) return fallimento(l.errore(v.inizio, "testo con lingua troncato"));
    const std::size_t lt = (std::size_t{b[2 + ll]} << 8) | b[3 + ll];
    if (b.size() - 4 - ll != lt)
      return fallimento(l.errore(v.inizio, "lunghezze del testo con lingua incoerenti"));
    r.lingua = testoDi(b.subspan(2, ll));
    r.dato = testoDi(b.subspan(4 + ll, lt));
  } else {
    r.dato = testoDi(b);
  }
  return r;
}

// The members up to the matching endCollection; `profondita` is this collection's level (1 for a
// collection that is an attribute's value).
Risultato<Collezione> collezione(Lettore& l, int profondita) {
  if (profondita > kMassimaProfondita)
    return fallimento(l.errore(l.pos(), "collezioni annidate oltre 8 livelli"));
  Collezione c;
  for (;;) {
    if (l.fine()) return fallimento(l.errore(l.pos(), "collezione non chiusa"));
    if (delimitatore(l.guarda())) return fallimento(l.errore(l.pos(), "collezione non chiusa"));
    auto v = l.voce();
    if (!v) return fallimento(v.error());
    if (v->tag == tag::FineCollezione) break;
    if (v->tag == tag::NomeMembro) {
      if (v->valore.empty()) return fallimento(l.errore(v->inizio, "nome di membro vuoto"));
      c.membri.push_back(Membro{testoDi(v->valore), {}});
      continue;
    }
    if (c.membri.empty()) return fallimento(l.errore(v->inizio, "valore senza nome di membro"));
    if (v->tag == tag::InizioCollezione) {
      auto interna = collezione(l, profondita + 1);
      if (!interna) return fallimento(interna.error());
      c.membri.back().valori.push_back(Valore{tag::InizioCollezione, std::move(*interna), {}});
      continue;
    }
    if (fuoriBanda(v->tag)) continue;
    auto s = semplice(l, *v);
    if (!s) return fallimento(s.error());
    c.membri.back().valori.push_back(std::move(*s));
  }
  std::erase_if(c.membri, [](const Membro& m) { return m.valori.empty(); });
  return c;
}

// --- Encoding ---

void scriviNumero(std::vector<std::uint8_t>& out, std::uint32_t n, int byte) {
  for (int i = byte - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

void scriviPezzo(std::vector<std::uint8_t>& out, std::string_view s) {
  s = s.substr(0, kMassimaLunghezza);
  scriviNumero(out, static_cast<std::uint32_t>(s.size()), 2);
  out.insert(out.end(), s.begin(), s.end());
}

void scriviVoce(std::vector<std::uint8_t>& out, std::uint8_t t, std::string_view nome,
                std::string_view valore) {
  out.push_back(t);
  scriviPezzo(out, nome);
  scriviPezzo(out, valore);
}

void scriviValore(std::vector<std::uint8_t>& out, std::string_view nome, const Valore& v);

void scriviCollezione(std::vector<std::uint8_t>& out, std::string_view nome, const Collezione& c) {
  scriviVoce(out, tag::InizioCollezione, nome, "");
  for (const Membro& m : c.membri) {
    if (m.valori.empty()) continue;
    scriviVoce(out, tag::NomeMembro, "", m.nome);
    for (const Valore& v : m.valori) scriviValore(out, "", v);
  }
  scriviVoce(out, tag::FineCollezione, "", "");
}

void scriviValore(std::vector<std::uint8_t>& out, std::string_view nome, const Valore& v) {
  if (v.tag == tag::InizioCollezione) {
    static const Collezione vuota;
    const Collezione* c = v.collezione();
    scriviCollezione(out, nome, c ? *c : vuota);
    return;
  }
  const std::int64_t* n = v.intero();
  const std::string* t = v.testo();
  std::string corpo;
  if (intero(v.tag)) {
    const auto u = static_cast<std::uint32_t>(n ? *n : 0);
    for (int i = 3; i >= 0; --i) corpo.push_back(static_cast<char>(u >> (8 * i)));
  } else if (v.tag == tag::Booleano) {
    corpo.push_back(static_cast<char>(n ? *n : 0));
  } else if (conLingua(v.tag)) {
    // Both parts share the value's 65535 octets.
    std::string_view lingua = std::string_view(v.lingua).substr(0, kMassimaLunghezza - 4);
    std::string_view testo = t ? std::string_view(*t) : std::string_view();
    testo = testo.substr(0, kMassimaLunghezza - 4 - lingua.size());
    corpo.push_back(static_cast<char>(lingua.size() >> 8));
    corpo.push_back(static_cast<char>(lingua.size()));
    corpo += lingua;
    corpo.push_back(static_cast<char>(testo.size() >> 8));
    corpo.push_back(static_cast<char>(testo.size()));
    corpo += testo;
  } else if (t) {
    corpo = *t;
  }
  scriviVoce(out, v.tag, nome, corpo);
}

}  // namespace

// Written out: clang 16 crashes on defaulted comparisons that recurse through a variant.
bool Membro::operator==(const Membro& o) const { return nome == o.nome && valori == o.valori; }
bool Collezione::operator==(const Collezione& o) const { return membri == o.membri; }
bool Valore::operator==(const Valore& o) const {
  return tag == o.tag && dato == o.dato && lingua == o.lingua;
}

const Attributo* Messaggio::trova(std::string_view nome) const {
  for (const Attributo& a : attributi)
    if (a.nome == nome) return &a;
  return nullptr;
}

std::vector<std::uint8_t> codifica(const Messaggio& m) {
  std::vector<std::uint8_t> out;
  out.push_back(m.versioneMaggiore);
  out.push_back(m.versioneMinore);
  scriviNumero(out, m.codice, 2);
  scriviNumero(out, m.idRichiesta, 4);
  std::optional<std::uint8_t> gruppoAttuale;
  for (const Attributo& a : m.attributi) {
    if (a.valori.empty() || a.nome.empty()) continue;
    if (gruppoAttuale != a.gruppo) {
      out.push_back(a.gruppo);
      gruppoAttuale = a.gruppo;
    }
    bool primo = true;
    for (const Valore& v : a.valori) {
      scriviValore(out, primo ? std::string_view(a.nome) : std::string_view(), v);
      primo = false;
    }
  }
  out.push_back(gruppo::Fine);
  return out;
}

Risultato<Messaggio> decodifica(std::span<const std::uint8_t> dati) {
  if (dati.size() > kMassimaRisposta)
    return fallimento(
        fmt::format("risposta IPP di {} byte, oltre il limite di 1 MiB", dati.size()));
  Lettore l(dati);
  Messaggio m;
  auto versione = l.numero(2);
  if (!versione) return fallimento(versione.error());
  m.versioneMaggiore = static_cast<std::uint8_t>(*versione >> 8);
  m.versioneMinore = static_cast<std::uint8_t>(*versione);
  auto codice = l.numero(2);
  if (!codice) return fallimento(codice.error());
  m.codice = static_cast<std::uint16_t>(*codice);
  auto id = l.numero(4);
  if (!id) return fallimento(id.error());
  m.idRichiesta = *id;

  std::optional<std::uint8_t> gruppoAttuale;
  bool conAttributo = false;  // an additional value has an attribute of this group to join
  for (;;) {
    if (l.fine()) return fallimento(l.errore(l.pos(), "manca la fine degli attributi"));
    const std::uint8_t t = l.guarda();
    if (t == gruppo::Fine) break;
    if (delimitatore(t)) {
      if (t == 0) return fallimento(l.errore(l.pos(), "gruppo 0 riservato"));
      gruppoAttuale = t;
      conAttributo = false;
      l.salta(1);
      continue;
    }
    if (!gruppoAttuale) return fallimento(l.errore(l.pos(), "attributo fuori da un gruppo"));
    auto v = l.voce();
    if (!v) return fallimento(v.error());
    if (!v->nome.empty()) {
      m.attributi.push_back(Attributo{*gruppoAttuale, std::string(v->nome), {}});
      conAttributo = true;
    } else if (!conAttributo) {
      return fallimento(l.errore(v->inizio, "valore aggiuntivo senza attributo"));
    }
    std::vector<Valore>& valori = m.attributi.back().valori;
    if (v->tag == tag::InizioCollezione) {
      auto c = collezione(l, 1);
      if (!c) return fallimento(c.error());
      valori.push_back(Valore{tag::InizioCollezione, std::move(*c), {}});
      continue;
    }
    if (v->tag == tag::FineCollezione || v->tag == tag::NomeMembro)
      return fallimento(l.errore(v->inizio, "parte di collezione fuori da una collezione"));
    if (fuoriBanda(v->tag)) continue;
    auto s = semplice(l, *v);
    if (!s) return fallimento(s.error());
    valori.push_back(std::move(*s));
  }
  std::erase_if(m.attributi, [](const Attributo& a) { return a.valori.empty(); });
  return m;
}

}  // namespace lettore::ipp
