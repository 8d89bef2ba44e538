// Unicode simple case folding: the generated table and the comparison of names under it.
#include <gtest/gtest.h>

#include "base/case_fold.h"

namespace quorvel {
namespace {

TEST(CaseFold, ComparesUnderSimpleFoldingOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"ÉTÉ", "été", true},
      {"Hello", "hELLO", true},
      {"ẞ", "ß", true},            // status S: capital sharp s folds to ß
      {"STRASSE", "straße", false},  // ß would become "ss" only under full folding
      {"ΣΑΣ", "σας", true},          // final sigma folds like sigma
      {"\u212A", "k", true},         // the Kelvin sign
      {"\u0130", "i", false},        // the Turkic mapping (status T) is not used
      {"Ǆ", "ǆ", true},
      {"sales", "salesteam", false},
      {"", "", true},
      {"\xff", "\xff", true},   // bytes that are not UTF-8 match only themselves
      {"\xff", "\xfe", false},
      {"\xc3", "\xc3\x83", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(CaseFold, TheWholeTableWasGenerated) {
  // The first and the last simple folding of the Unicode data, and code points around them.
  EXPECT_EQ(simpleFold(U'@'), U'@');
  EXPECT_EQ(simpleFold(U'A'), U'a');
  EXPECT_EQ(simpleFold(U'a'), U'a');
  EXPECT_EQ(simpleFold(0x1E921), 0x1E943u);
  EXPECT_EQ(simpleFold(0x1E922), 0x1E922u);
  EXPECT_EQ(simpleFold(0x10FFFF), 0x10FFFFu);
}

}  // namespace
}  // namespace quorvel
