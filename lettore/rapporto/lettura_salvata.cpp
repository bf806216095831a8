#include "lettore/rapporto/lettura_salvata.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lettore/uscita/json.h"

namespace lettore::rapporto {
namespace {

// Where in a reading the parser stands: the containers whose members the report keeps, and
// `altro` for everything below a member it does not (skipped whole, however deep).
enum class Dove {
  radice,
  stampanti,
  stampante,
  contatori,
  stato,
  avvisi,
  consumabili,
  consumabile,
  allarmi,
  allarme,
  altro,
};

// A streaming reader: the events of the parser fill the record directly, so a reading of 50
// printers costs one pass over its text and no tree.
class Lettore {
 public:
  using Json = nlohmann::json;

  bool null() {
    if (livelli_.size() == 1 && chiave_ == "stampanti") {
      lettura_.Stampanti.reset();
      return true;
    }
    return scalare();
  }
  bool boolean(bool) { return scalare(); }
  bool number_integer(std::int64_t v) {
    intero(v);
    return scalare();
  }
  bool number_unsigned(std::uint64_t v) {
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      intero(static_cast<std::int64_t>(v));
    return scalare();
  }
  bool number_float(double, const std::string&) { return scalare(); }
  bool binary(Json::binary_t&) { return scalare(); }
  bool string(std::string& v) {
    testo(v);
    return scalare();
  }

  bool key(std::string& k) {
    chiave_ = std::move(k);
    return true;
  }

  bool start_object(std::size_t) {
    if (livelli_.empty()) return apri(Dove::radice);
    switch (livelli_.back().dove) {
      case Dove::stampanti:
        lettura_.Stampanti->emplace_back();
        return apri(Dove::stampante);
      case Dove::stampante:
        if (chiave_ == "contatori") return apri(Dove::contatori);
        if (chiave_ == "stato") return apri(Dove::stato);
        return apri(Dove::altro);
      case Dove::consumabili:
        stampante().Consumabili.emplace_back();
        return apri(Dove::consumabile);
      case Dove::allarmi:
        stampante().Allarmi.emplace_back();
        return apri(Dove::allarme);
      case Dove::radice:
        if (chiave_ == "stampanti") return rifiuta("stampanti non è un elenco");
        return apri(Dove::altro);
      default:
        return apri(Dove::altro);
    }
  }
  bool start_array(std::size_t) {
    if (livelli_.empty()) return rifiuta("non è un oggetto JSON");
    switch (livelli_.back().dove) {
      case Dove::radice:
        if (chiave_ == "stampanti") {
          lettura_.Stampanti.emplace();
          return apri(Dove::stampanti);
        }
        return apri(Dove::altro);
      case Dove::stampanti:
        return rifiuta("una stampante non è un oggetto");
      case Dove::stampante:
        if (chiave_ == "consumabili") return apri(Dove::consumabili);
        if (chiave_ == "allarmi") return apri(Dove::allarmi);
        return apri(Dove::altro);
      case Dove::stato:
        if (chiave_ == "avvisi") return apri(Dove::avvisi);
        return apri(Dove::altro);
      default:
        return apri(Dove::altro);
    }
  }
  bool end_object() { return chiudi(); }
  bool end_array() { return chiudi(); }

  bool parse_error(std::size_t, const std::string&, const Json::exception&) {
    if (!motivo_) motivo_ = "JSON non valido";
    return false;
  }

  // The reading, once the parser has gone through the whole text.
  Risultato<Lettura> fine(bool riuscito) && {
    if (motivo_) return fallimento(Errore(*motivo_));
    if (!riuscito) return fallimento(Errore("JSON non valido"));
    if (!inizio_) return fallimento(Errore("non è una lettura: manca inizio"));
    lettura_.Inizio = *inizio_;
    if (lettura_.Stampanti) {
      for (Stampante& s : *lettura_.Stampanti) {
        if (!lettaIl_[&s - lettura_.Stampanti->data()]) s.LettaIl = *inizio_;
      }
    }
    return std::move(lettura_);
  }

 private:
  struct Livello {
    Dove dove;
  };

  bool apri(Dove dove) {
    if (dove == Dove::stampante) lettaIl_.push_back(false);
    if (!livelli_.empty() && livelli_.back().dove == Dove::altro) dove = Dove::altro;
    livelli_.push_back({dove});
    chiave_.clear();
    return true;
  }
  bool chiudi() {
    livelli_.pop_back();
    // The member is done: a later value in the parent comes after a new key.
    chiave_.clear();
    return true;
  }
  bool rifiuta(const char* perche) {
    motivo_ = std::string("non è una lettura: ") + perche;
    return false;
  }

  // A value that is no container: the root itself must not be one, and `stampanti` may be a list
  // only (null is taken before).
  bool scalare() {
    if (livelli_.empty()) return rifiuta("non è un oggetto JSON");
    if (livelli_.size() == 1 && chiave_ == "stampanti") return rifiuta("stampanti non è un elenco");
    if (livelli_.back().dove == Dove::stampanti) return rifiuta("una stampante non è un oggetto");
    return true;
  }

  Stampante& stampante() { return lettura_.Stampanti->back(); }

  void testo(std::string& v) {
    if (livelli_.empty()) return;
    const std::string& k = chiave_;
    switch (livelli_.back().dove) {
      case Dove::radice:
        if (k == "inizio") {
          inizio_ = json::leggiTempo(v);
          if (!inizio_) motivo_ = "non è una lettura: inizio non è un istante UTC";
        } else if (k == "id_lettore") {
          lettura_.ID = std::move(v);
        } else if (k == "cliente") {
          lettura_.Cliente = std::move(v);
        } else if (k == "pc") {
          lettura_.PC = std::move(v);
        }
        return;
      case Dove::stampante: {
        Stampante& s = stampante();
        if (k == "ip")
          s.IP = std::move(v);
        else if (k == "mac")
          s.MAC = std::move(v);
        else if (k == "marca")
          s.Marca = std::move(v);
        else if (k == "modello")
          s.Modello = std::move(v);
        else if (k == "matricola")
          s.Matricola = std::move(v);
        else if (k == "nome")
          s.Nome = std::move(v);
        else if (k == "posizione")
          s.Posizione = std::move(v);
        else if (k == "protocollo")
          s.Protocollo = std::move(v);
        else if (k == "letta_il") {
          if (auto t = json::leggiTempo(v)) {
            s.LettaIl = *t;
            lettaIl_.back() = true;
          }
        }
        return;
      }
      case Dove::stato:
        if (k == "dispositivo")
          stampante().Stato.Dispositivo = std::move(v);
        else if (k == "stampante")
          stampante().Stato.Stampante = std::move(v);
        return;
      case Dove::avvisi:
        stampante().Stato.Avvisi.push_back(std::move(v));
        return;
      case Dove::consumabile: {
        Consumabile& c = stampante().Consumabili.back();
        if (k == "descrizione")
          c.Descrizione = std::move(v);
        else if (k == "tipo")
          c.Tipo = std::move(v);
        else if (k == "colore")
          c.Colore = std::move(v);
        else if (k == "stato")
          c.Stato = std::move(v);
        return;
      }
      case Dove::allarme:
        if (k == "testo") stampante().Allarmi.back().Testo = std::move(v);
        return;
      default:
        return;
    }
  }

  void intero(std::int64_t v) {
    if (livelli_.empty()) return;
    switch (livelli_.back().dove) {
      case Dove::contatori: {
        Contatori& c = stampante().Contatori;
        if (chiave_ == "totale")
          c.Totale = v;
        else if (chiave_ == "bn")
          c.BN = v;
        else if (chiave_ == "colore")
          c.Colore = v;
        return;
      }
      case Dove::consumabile:
        if (chiave_ == "percentuale") stampante().Consumabili.back().Percentuale = v;
        return;
      default:
        return;
    }
  }

  Lettura lettura_;
  std::optional<Tempo> inizio_;
  std::vector<Livello> livelli_;
  std::string chiave_;
  std::vector<bool> lettaIl_;  // per printer: its letta_il was read
  std::optional<std::string> motivo_;
};

}  // namespace

Risultato<Lettura> leggiLetturaSalvata(std::string_view testo) {
  std::size_t i = 0;
  while (i < testo.size() &&
         (testo[i] == ' ' || testo[i] == '\n' || testo[i] == '\r' || testo[i] == '\t'))
    ++i;
  if (i == testo.size()) return fallimento(Errore("file vuoto"));
  Lettore l;
  const bool riuscito = nlohmann::json::sax_parse(testo.begin(), testo.end(), &l);
  return std::move(l).fine(riuscito);
}

}  // namespace lettore::rapporto
