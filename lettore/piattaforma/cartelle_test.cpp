#include <filesystem>

#include <gtest/gtest.h>

#include "lettore/piattaforma/cartelle.h"
#include "lettore/piattaforma/file_atomico.h"

namespace lettore::piattaforma {
namespace cartelle_test {

namespace fs = std::filesystem;

// Two installations running at once each hand their own definition to the scheduler: the same
// name must not make them share, overwrite or delete one file.
TEST(FileTemporaneo, DueConLoStessoNomeNonSiToccano) {
  std::string primo;
  std::string secondo;
  {
    auto a = scriviFileTemporaneo("definizione.xml", "prima");
    auto b = scriviFileTemporaneo("definizione.xml", "seconda");
    ASSERT_TRUE(a && b);
    primo = a->percorso();
    secondo = b->percorso();
    EXPECT_NE(primo, secondo);
    EXPECT_EQ(percorsoDa(primo).filename(), "definizione.xml");
    EXPECT_EQ(leggiFile(primo).value_or(""), "prima");
    EXPECT_EQ(leggiFile(secondo).value_or(""), "seconda");
    { auto spostato = std::move(*a); }
    EXPECT_FALSE(fs::exists(percorsoDa(primo)));
    EXPECT_FALSE(fs::exists(percorsoDa(primo).parent_path()));
    EXPECT_EQ(leggiFile(secondo).value_or(""), "seconda");
  }
  EXPECT_FALSE(fs::exists(percorsoDa(secondo)));
  EXPECT_FALSE(fs::exists(percorsoDa(secondo).parent_path()));
}

}  // namespace cartelle_test
}  // namespace lettore::piattaforma
