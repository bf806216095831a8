// The send queue: names, content, listing rules and the two limits of the pruning.
#include "lettore/invio/coda.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lettore/piattaforma/file_atomico.h"
#include "lettore/prova/cartella_temporanea.h"
#include "lettore/uscita/json.h"

namespace lettore {
namespace coda_test {

namespace fs = std::filesystem;

std::string leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The content of one whole gzip stream, or std::nullopt when it is not one (a trailer missing
// counts as broken: that is what a half-written file looks like).
std::optional<std::string> decomprimi(const std::string& compresso) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  std::string uscita;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compresso.data()));
  z.avail_in = static_cast<uInt>(compresso.size());
  int rc = Z_OK;
  char blocco[16384];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(blocco);
    z.avail_out = sizeof blocco;
    rc = inflate(&z, Z_NO_FLUSH);
    uscita.append(blocco, sizeof blocco - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool intero = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!intero) return std::nullopt;
  return uscita;
}

Lettura lettura(std::int64_t secondiUTC, std::string id) {
  Lettura l;
  l.Formato = 1;
  l.IDLettura = std::move(id);
  l.Lettore = "0.5.0";
  l.ID = "0123456789abcdef01234567";
  l.PC = "pc <ufficio> & co";
  l.Inizio = Tempo(std::chrono::seconds(secondiUTC));
  l.Fine = l.Inizio + std::chrono::seconds(3);
  Stampante s;
  s.IP = "127.0.0.10";
  s.Modello = "Modello \"prova\"";
  l.Stampanti = std::vector<Stampante>{s};
  return l;
}

void crea(const fs::path& p, std::uintmax_t dimensione) {
  std::ofstream(p, std::ios::binary).put('x');
  // Sparse where the file system allows it: the size is what the queue counts, not the blocks.
  fs::resize_file(p, dimensione);
}

TEST(Coda, NomeInUTC) {
  struct Caso {
    const char* nome;
    std::int64_t secondi;
    const char* atteso;
  };
  const Caso casi[] = {
      {"mattina", 1741072530, "20250304T071530Z_abc.json.gz"},  // 2025-03-04 07:15:30 UTC
      {"sera, giorno dopo in ora locale", 1741131000, "20250304T233000Z_abc.json.gz"},
      {"epoca", 0, "19700101T000000Z_abc.json.gz"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // Fractions of a second never round the name up.
    EXPECT_EQ(nomeInCoda(Tempo(std::chrono::seconds(c.secondi)) + std::chrono::milliseconds(999),
                         "abc"),
              c.atteso);
  }
}

TEST(Coda, AccodaScriveGzipDiJsonCompatto) {
  prova::CartellaTemporanea t;
  const std::string dati = t / "dati";  // missing: made by the first addition
  const Lettura l = lettura(1741072530, "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(accoda(dati, l));

  const fs::path coda = fs::path(t.percorso()) / "dati" / "coda";
  const std::vector<voceCoda> voci = elencoCoda(testoDa(coda));
  ASSERT_EQ(voci.size(), 1u);
  EXPECT_EQ(voci[0].nome, "20250304T071530Z_0123456789abcdef0123456789abcdef.json.gz");
  const std::string compresso = leggi(coda / voci[0].nome);
  EXPECT_EQ(voci[0].byte, static_cast<std::int64_t>(compresso.size()));
  ASSERT_GE(compresso.size(), 10u);
  EXPECT_EQ(compresso.substr(0, 3), std::string("\x1f\x8b\x08", 3));
  auto testo = decomprimi(compresso);
  ASSERT_TRUE(testo);
  EXPECT_EQ(*testo, jsonCompatto(l));
  EXPECT_EQ(testo->back(), '\n');
  EXPECT_NE(testo->find(R"("pc":"pc \u003cufficio\u003e \u0026 co")"), std::string::npos) << *testo;
  EXPECT_EQ(std::distance(fs::directory_iterator(coda), fs::directory_iterator()), 1)
      << "no temporary file left behind";

  // Same second and id: the later reading replaces the earlier one.
  Lettura dopo = l;
  dopo.PC = "altro pc";
  ASSERT_TRUE(accoda(dati, dopo));
  ASSERT_EQ(elencoCoda(testoDa(coda)).size(), 1u);
  EXPECT_EQ(decomprimi(leggi(coda / voci[0].nome)), jsonCompatto(dopo));
}

TEST(Coda, AccodaRifiutaUnIdCheNonStaInUnNome) {
  prova::CartellaTemporanea t;
  for (const char* id : {"", "../fuori", "a/b", "c:d", "a\\b"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(accoda(t / "dati", lettura(1741072530, id)));
  }
  EXPECT_TRUE(elencoCoda(t / (fs::path("dati") / "coda").string()).empty());
  EXPECT_FALSE(fs::exists(t.percorso() / "fuori.json.gz"));
}

TEST(Coda, AccodaInUnaCartellaImpossibile) {
  prova::CartellaTemporanea t;
  std::ofstream(t.percorso() / "file") << "non una cartella";
  auto esito = accoda(t / "file", lettura(1741072530, "abc"));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().messaggio().rfind("creazione di " + (t / "file"), 0), 0u)
      << esito.error().messaggio();
}

TEST(Coda, ElencoSoloFileInCodaInOrdine) {
  prova::CartellaTemporanea t;
  const fs::path coda = t.percorso() / "coda";
  fs::create_directories(coda / "scartate");
  fs::create_directories(coda / "cartella.json.gz");
  std::ofstream(coda / "scartate" / "20240101T000000Z_x.json.gz") << "x";
  for (const char* nome : {"20250304T071530Z_b.json.gz", "20250304T071530Z_a.json.gz",
                           "20240101T000000Z_z.json.gz", ".json.gz",
                           "20250304T071530Z_c.json.gz.tmp", "20250304T071530Z_d.json",
                           "20250304T071530Z_e.JSON.GZ", "note.txt"}) {
    std::ofstream(coda / nome) << nome;
  }
  const std::vector<voceCoda> voci = elencoCoda(testoDa(coda));
  std::vector<std::string> nomi;
  for (const voceCoda& v : voci) nomi.push_back(v.nome);
  EXPECT_EQ(nomi, (std::vector<std::string>{".json.gz", "20240101T000000Z_z.json.gz",
                                            "20250304T071530Z_a.json.gz",
                                            "20250304T071530Z_b.json.gz"}));
  EXPECT_EQ(voci[1].byte, 26);

  EXPECT_TRUE(elencoCoda(t / "manca").empty());
  EXPECT_TRUE(potaCoda(t / "manca"));
  EXPECT_FALSE(fs::exists(t.percorso() / "lettore.log"));
}

// A queue of `n` files of one byte, named so that index order is age order.
void riempi(const fs::path& coda, int n) {
  fs::create_directories(coda);
  for (int i = 0; i < n; ++i) {
    char nome[64];
    std::snprintf(nome, sizeof nome, "20240101T%06dZ_x.json.gz", i);
    std::ofstream(coda / nome, std::ios::binary).put('x');
  }
}

TEST(Coda, PotaOltreDuemilaFile) {
  prova::CartellaTemporanea t;
  const fs::path coda = t.percorso() / "coda";
  riempi(coda, 2000);
  // The 2001st arrives through accoda: exactly the oldest file goes.
  ASSERT_TRUE(accoda(testoDa(t.percorso()), lettura(1741072530, "nuova")));
  const std::vector<voceCoda> voci = elencoCoda(testoDa(coda));
  ASSERT_EQ(voci.size(), 2000u);
  EXPECT_EQ(voci.front().nome, "20240101T000001Z_x.json.gz");
  EXPECT_EQ(voci.back().nome, "20250304T071530Z_nuova.json.gz");
  const std::string registro = leggi(t.percorso() / "lettore.log");
  EXPECT_EQ(registro.substr(20), "coda piena: eliminate le 1 letture più vecchie non inviate\n")
      << registro;
}

// The byte limit on its own, with few files (the count limit has its own test): sizes chosen
// around 209,715,200 bytes, the newest file last.
TEST(Coda, PotaOltreDuecentoMiB) {
  struct Caso {
    const char* nome;
    std::vector<std::uintmax_t> dimensioni;  // oldest first
    std::size_t eliminate;
  };
  const std::uintmax_t limite = 209715200;
  const Caso casi[] = {
      {"esattamente 200 MiB", {1, 2, limite - 3}, 0},
      {"un byte in più", {1, 2, limite - 2}, 1},
      {"i due più vecchi", {5, 5, limite - 4}, 2},
      // A single file over the limit goes too, after all the older ones.
      {"il più nuovo da solo supera il limite", {1, 1, limite + 1}, 3},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::CartellaTemporanea t;
    const fs::path coda = t.percorso() / "coda";
    fs::create_directories(coda);
    for (std::size_t i = 0; i < c.dimensioni.size(); ++i)
      crea(coda / ("2025010" + std::to_string(i + 1) + "T000000Z_x.json.gz"), c.dimensioni[i]);
    ASSERT_TRUE(potaCoda(testoDa(coda)));
    const std::vector<voceCoda> voci = elencoCoda(testoDa(coda));
    ASSERT_EQ(voci.size(), c.dimensioni.size() - c.eliminate);
    if (!voci.empty()) {
      EXPECT_EQ(voci.front().nome,
                "2025010" + std::to_string(c.eliminate + 1) + "T000000Z_x.json.gz");
    }
    if (c.eliminate == 0) {
      EXPECT_FALSE(fs::exists(t.percorso() / "lettore.log"));
    } else {
      const std::string registro = leggi(t.percorso() / "lettore.log");
      EXPECT_NE(registro.find(" coda piena: eliminate le " + std::to_string(c.eliminate) +
                              " letture più vecchie non inviate\n"),
                std::string::npos)
          << registro;
    }
  }
}

}  // namespace
}  // namespace lettore
