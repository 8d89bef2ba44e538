// The address split and the secure random draws that several command families share.
#include <gtest/gtest.h>

#include <set>

#include "commands/common.h"
#include "platform/secure_random.h"

namespace quorvel::commands {
namespace {

TEST(SplitAddress, SplitsAtTheLastAtSign) {
  struct Case {
    std::string input, name, domain;
  };
  for (const Case& c : std::vector<Case>{{"sales@example.com", "sales", "example.com"},
                                         {"a@b@example.com", "a@b", "example.com"},
                                         {"*@example.com", "*", "example.com"},
                                         {" sales@Example.COM ", " sales", "Example.COM "}}) {
    auto parts = splitAddress(c.input);
    ASSERT_TRUE(parts) << c.input;
    EXPECT_EQ(parts->name, c.name) << c.input;
    EXPECT_EQ(parts->domain, c.domain) << c.input;
  }
}

TEST(SplitAddress, RefusesAnAddressThatIsNotWhole) {
  struct Case {
    std::string input, quoted;
  };
  for (const Case& c : std::vector<Case>{{"@example.com", "\"@example.com\""},
                                         {"sales@", "\"sales@\""},
                                         {"sales", "\"sales\""},
                                         {"", "\"\""}}) {
    auto parts = splitAddress(c.input);
    ASSERT_FALSE(parts) << c.input;
    EXPECT_EQ(parts.error().message(),
              "Write the address in full, such as sales@example.com, not " + c.quoted + ".");
  }
}

TEST(SecureRandom, DrawsStayBelowTheBoundAndVary) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    auto draw = platform::secureRandomBelow(57);
    ASSERT_TRUE(draw);
    ASSERT_LT(*draw, 57u);
    seen.insert(*draw);
  }
  EXPECT_EQ(seen.size(), 57u);  // 2000 draws miss one of 57 values with odds far below one in a billion
  EXPECT_FALSE(platform::secureRandomBelow(0));
  auto one = platform::secureRandomBelow(1);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, 0u);
}

}  // namespace
}  // namespace quorvel::commands
