#include "lettore/scoperta/code_di_stampa.h"

#include <future>

#include <fmt/format.h>

#include "lettore/piattaforma/code_stampa.h"
#include "lettore/piattaforma/registro.h"

namespace lettore {

IndirizziDalleCode risolviHost(const std::vector<std::string>& host, const Risolutore& risolvi) {
  std::vector<std::future<Risultato<std::vector<std::string>>>> risposte;
  risposte.reserve(host.size());
  for (const std::string& h : host) {
    if (auto ip = ipv4Puntato(h)) {
      std::promise<Risultato<std::vector<std::string>>> subito;
      subito.set_value(std::vector<std::string>{*ip});
      risposte.push_back(subito.get_future());
    } else {
      risposte.push_back(std::async(std::launch::async, risolvi, h));
    }
  }
  IndirizziDalleCode r;
  for (std::size_t i = 0; i < host.size(); ++i) {
    Risultato<std::vector<std::string>> indirizzi = risposte[i].get();
    if (!indirizzi) {
      r.nonRisolti.push_back(host[i]);
      continue;
    }
    for (std::string& ip : *indirizzi) {
      bool nuovo = true;
      for (const std::string& gia : r.indirizzi) nuovo = nuovo && gia != ip;
      if (nuovo) r.indirizzi.push_back(std::move(ip));
    }
  }
  return r;
}

IndirizziDalleCode indirizziDalleCode() {
  return risolviHost(piattaforma::hostDelleCode(), [](const std::string& h) {
    return piattaforma::indirizziIPv4(h);
  });
}

std::string contaIndirizzi(std::size_t n) {
  return n == 1 ? std::string("1 indirizzo") : fmt::format("{} indirizzi", n);
}

void riferisciCode(const IndirizziDalleCode& code, std::ostream* errori,
                   const std::function<void(const std::string&)>& registra) {
  for (const std::string& nome : code.nonRisolti) {
    const std::string riga = fmt::format("code di stampa: {} non risolto", nome);
    if (registra) {
      registra(riga);
    } else if (errori != nullptr) {
      *errori << riga << "\n";
    }
  }
  if (code.indirizzi.empty()) return;
  if (errori != nullptr) {
    *errori << "Dalle code di stampa: " << contaIndirizzi(code.indirizzi.size()) << "\n";
  } else if (registra) {
    registra("code di stampa: " + contaIndirizzi(code.indirizzi.size()));
  }
}

void aggiungiCode(std::vector<std::string>& indirizzi,
                  const std::function<IndirizziDalleCode()>& leggi, std::ostream* errori,
                  const std::string& cartellaRegistro) {
  if (!leggi) return;
  const IndirizziDalleCode code = leggi();
  std::function<void(const std::string&)> registraRiga;
  if (!cartellaRegistro.empty())
    registraRiga = [&cartellaRegistro](const std::string& r) { registra(cartellaRegistro, r); };
  riferisciCode(code, errori, registraRiga);
  indirizzi.insert(indirizzi.end(), code.indirizzi.begin(), code.indirizzi.end());
}

}  // namespace lettore
