// libFuzzer target: the SNMP response decoders and the value decoding behind them, on arbitrary
// bytes: v1/v2c messages, and SNMPv3 envelopes opened with fixed keys at every level (digest
// check, decryption, scoped PDU). Whatever decodes is encoded again and must decode the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lettore/snmp/ber.h"
#include "lettore/snmp/snmp.h"
#include "lettore/snmp/usm.h"

namespace {

using namespace lettore;

void valori(const ber::Messaggio& m) {
  for (const auto& b : m.binding) {
    std::string nome = ber::testoOid(b.oid);
    auto v = valore(b.valore, nome, b.tipo);
    (void)v;
    if (auto* o = std::get_if<std::vector<std::uint8_t>>(&b.valore)) (void)testo(*o);
  }
}

void stessaPdu(const ber::Messaggio& a, const ber::Messaggio& b) {
  if (a.binding.size() != b.binding.size() || a.idRichiesta != b.idRichiesta || a.pdu != b.pdu)
    std::abort();
  for (std::size_t i = 0; i < a.binding.size(); ++i)
    if (a.binding[i].oid != b.binding[i].oid) std::abort();
}

// Fixed localised keys: the key derivation is not what is fuzzed here, and a fresh engine ID per
// input would grow the key cache without end. 0x11.. and 0x22.. are what fuzz/crea_semi_v3.py signs
// with.
usm::Credenziali credenziali(usm::Autenticazione a, usm::Cifratura c) {
  usm::Credenziali k;
  k.utente = "lettore";
  k.autenticazione = a;
  k.fraseAutenticazione = "fuzz-fuzz";
  k.cifratura = c;
  k.fraseCifratura = "fuzz-fuzz";
  return k;
}

void v3(std::span<const std::uint8_t> dati) {
  auto busta = ber::decodificaV3(dati);
  if (busta) {
    ber::MessaggioV3 copia = *busta;
    auto di_nuovo = ber::decodificaV3(ber::codificaV3(copia));
    if (!di_nuovo || di_nuovo->idMessaggio != busta->idMessaggio ||
        di_nuovo->motore != busta->motore || di_nuovo->utente != busta->utente ||
        di_nuovo->autenticazione != busta->autenticazione || di_nuovo->dati != busta->dati ||
        di_nuovo->cifrato != busta->cifrato)
      std::abort();
    if (!busta->cifrato) {
      auto s = ber::decodificaContestualizzata(busta->dati);
      if (s) {
        valori(s->pdu);
        auto s2 = ber::decodificaContestualizzata(
            ber::codificaContestualizzata(s->motore, s->contesto, s->pdu));
        if (!s2 || s2->contesto != s->contesto || s2->motore != s->motore) std::abort();
        stessaPdu(s->pdu, s2->pdu);
      }
    }
  }
  usm::ChiaviLocali chiavi;
  chiavi.autenticazione.assign(64, 0x11);
  const std::pair<usm::Autenticazione, usm::Cifratura> livelli[] = {
      {usm::Autenticazione::Nessuna, usm::Cifratura::Nessuna},
      {usm::Autenticazione::SHA, usm::Cifratura::Nessuna},
      {usm::Autenticazione::SHA, usm::Cifratura::AES},
      {usm::Autenticazione::MD5, usm::Cifratura::DES},
      {usm::Autenticazione::SHA512, usm::Cifratura::AES256},
  };
  for (const auto& [a, c] : livelli) {
    chiavi.cifratura.assign(c == usm::Cifratura::AES256 ? 32 : 16, 0x22);
    auto r = usm::apriRisposta(credenziali(a, c), &chiavi, dati);
    if (r) valori(r->pdu);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  std::span<const std::uint8_t> d(dati, n);
  if (auto v = ber::versione(d); v && *v == ber::VersioneV3) {
    v3(d);
    return 0;
  }
  auto m = ber::decodifica(d);
  if (!m) return 0;
  valori(*m);
  auto di_nuovo = ber::decodifica(ber::codifica(*m));
  if (!di_nuovo || di_nuovo->community != m->community) std::abort();
  stessaPdu(*m, *di_nuovo);
  return 0;
}
