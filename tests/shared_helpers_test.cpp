// The address split, the secure random draws and the whole-number rules that several parts share.
#include <gtest/gtest.h>

#include <set>

#include "base/whole_number.h"
#include "commands/common.h"
#include "platform/secure_random.h"

namespace quorvel::commands {
namespace {

// Only the last @ divides the address. Spaces and capitals are kept as given, with no trimming or
// case folding.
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

// Input with no @, or with an empty side on either part, is refused, and the message quotes the
// input, including the empty string as "".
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

// Every value below 57 appears, and none reaches it. A bound of 0 fails because no whole number
// lies below it, and a bound of 1 can only give 0.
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

// The two rules side by side, where they part: the API's decimal numbers and the forms a flag accepts.
TEST(WholeNumber, DecimalAndPrefixedRulesDiffer) {
  // "010" is 10 in decimal but octal 8 with prefixes. Underscores are allowed only in the prefixed
  // form after a prefix: "0b1_01" is 5, while "1_000" is refused. INT64_MIN parses, but one past
  // INT64_MAX overflows and is refused. Leading spaces, the empty string and a lone sign are
  // refused by both.
  struct Case {
    std::string text;
    std::optional<int64_t> decimal, prefixed;
  };
  const std::optional<int64_t> none;
  for (const Case& c : std::vector<Case>{{"42", 42, 42},
                                         {"+7", 7, 7},
                                         {"010", 10, 8},
                                         {"0x1F", none, 31},
                                         {"0b1_01", none, 5},
                                         {"1_000", none, none},
                                         {"-9223372036854775808", INT64_MIN, INT64_MIN},
                                         {"9223372036854775808", none, none},
                                         {" 1", none, none},
                                         {"", none, none},
                                         {"-", none, none}}) {
    EXPECT_EQ(parseDecimal(c.text), c.decimal) << c.text;
    auto prefixed = parsePrefixedWholeNumber(c.text);
    // The result is turned into an optional so that a failure compares equal to none whatever its
    // error holds.
    EXPECT_EQ(prefixed ? std::optional(*prefixed) : none, c.prefixed) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::commands
