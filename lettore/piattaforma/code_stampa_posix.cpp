// The CUPS queues through libcups: the scheduler it reaches is the one `lpstat` would ask
// (CUPS_SERVER, then client.conf, then the default socket or localhost:631).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cups/cups.h>

#include <cstring>
#include <memory>

#include "lettore/piattaforma/code_stampa.h"

namespace lettore::piattaforma {
namespace {

// Each wait on the scheduler (connecting, then every read of its answer) is cut off after this:
// a scheduler that accepts and then stalls must not hold up the hourly run.
constexpr int kAttesaMs = 5000;

}  // namespace

std::vector<std::string> hostDelleCode() {
  // libcups keeps the server it chose for the thread; asked again, it reads the environment and
  // the client configuration afresh.
  cupsSetServer(nullptr);
  // Never ask for a password: the hourly run has no one to answer, and listing the queues needs
  // none under the scheduler's usual policy.
  cupsSetPasswordCB2([](const char*, http_t*, const char*, const char*, void*) -> const char* {
    return nullptr;
  }, nullptr);
  std::unique_ptr<http_t, decltype(&httpClose)> http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kAttesaMs,
                   nullptr),
      httpClose);
  if (!http) return {};
  httpSetTimeout(http.get(), kAttesaMs / 1000.0, [](http_t*, void*) { return 0; }, nullptr);

  // CUPS-Get-Printers with only what is needed; the scheduler strips any user:password from the
  // device URIs it hands out.
  ipp_t* richiesta = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const attributi[] = {"printer-name", "device-uri"};
  ippAddStrings(richiesta, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                attributi);
  ippAddString(richiesta, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  std::unique_ptr<ipp_t, decltype(&ippDelete)> risposta(cupsDoRequest(http.get(), richiesta, "/"),
                                                        ippDelete);
  if (!risposta) return {};

  std::vector<std::string> host;
  for (ipp_attribute_t* a = ippFirstAttribute(risposta.get()); a != nullptr;
       a = ippNextAttribute(risposta.get())) {
    const char* nome = ippGetName(a);
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER || nome == nullptr ||
        std::strcmp(nome, "device-uri") != 0)
      continue;
    const char* uri = ippGetString(a, 0, nullptr);
    if (uri == nullptr) continue;
    auto h = hostDaURI(uri);
    if (!h) continue;
    bool nuovo = true;
    for (const std::string& gia : host) nuovo = nuovo && gia != *h;
    if (nuovo) host.push_back(std::move(*h));
  }
  return host;
}

Risultato<std::vector<std::string>> indirizziIPv4(const std::string& nome) {
  addrinfo suggerimenti{};
  suggerimenti.ai_family = AF_UNSPEC;
  suggerimenti.ai_socktype = SOCK_DGRAM;
  addrinfo* elenco = nullptr;
  const int rc = getaddrinfo(nome.c_str(), nullptr, &suggerimenti, &elenco);
  if (rc != 0) {
    return fallimento(nome + " non risolto: " +
                      (rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guardia(elenco, freeaddrinfo);
  std::vector<std::string> indirizzi;
  for (const addrinfo* a = elenco; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char testo[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &v4->sin_addr, testo, sizeof testo) == nullptr) continue;
    bool nuovo = true;
    for (const std::string& gia : indirizzi) nuovo = nuovo && gia != testo;
    if (nuovo) indirizzi.emplace_back(testo);
  }
  return indirizzi;
}

}  // namespace lettore::piattaforma
