// The program's one error type. Operations return a value or an `Errore`; nothing throws.
//
// An `Errore` carries an Italian message shown to the user as it stands, optionally a wrapped cause
// (the "%w" of the messages: the cause's text is printed inside the new message and the cause stays
// attached), and optionally a kind that callers test for through any depth of wrapping.
// Copies are cheap (one shared, immutable node) and keep identity: `stesso` tells whether two
// values are the very same error, which is how a walk recognises its own stop signal.
#ifndef LETTORE_ERRORE_H_
#define LETTORE_ERRORE_H_

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace lettore {

// The receiver refused the key or the installation; the message is `Messaggio` itself.
struct ErroreChiave {
  std::string Messaggio;
};

// The receiver holds the installation as waiting to be linked; `Codice` is the installation code.
struct ErroreInAttesa {
  std::string Codice;
};

class Errore {
 public:
  // A plain error with this message.
  explicit Errore(std::string messaggio);

  static Errore chiave(std::string messaggio);
  static Errore inAttesa(std::string codice);

  // Wraps `causa`: every "%w" in `formato` becomes the cause's message ("%%" a single "%"), and the
  // cause stays reachable through `causa()` and the kind tests.
  static Errore avvolgi(std::string_view formato, const Errore& causa);

  const std::string& messaggio() const;
  // The wrapped cause, or nullptr.
  const Errore* causa() const;

  // The first error of kind T along the chain that starts here, or nullptr.
  template <class T>
  const T* come() const {
    for (const Errore* e = this; e != nullptr; e = e->causa()) {
      if (const T* t = std::get_if<T>(&e->nodo_->tipo)) return t;
    }
    return nullptr;
  }
  template <class T>
  bool e() const {
    return come<T>() != nullptr;
  }

  // True when both values are copies of one and the same error.
  bool stesso(const Errore& altro) const { return nodo_ == altro.nodo_; }

 private:
  struct Nodo;
  explicit Errore(std::shared_ptr<const Nodo> nodo) : nodo_(std::move(nodo)) {}
  std::shared_ptr<const Nodo> nodo_;

  struct Nodo {
    std::string messaggio;
    std::variant<std::monostate, ErroreChiave, ErroreInAttesa> tipo;
    std::unique_ptr<Errore> causa;
  };
};

// A value or an error.
template <class T>
using Risultato = std::expected<T, Errore>;
// Success without a value, or an error.
using Esito = std::expected<void, Errore>;

// Shorthand for the error side of a `Risultato` / `Esito`.
inline std::unexpected<Errore> fallimento(Errore e) { return std::unexpected<Errore>(std::move(e)); }
inline std::unexpected<Errore> fallimento(std::string messaggio) {
  return std::unexpected<Errore>(Errore(std::move(messaggio)));
}

}  // namespace lettore

#endif  // LETTORE_ERRORE_H_
