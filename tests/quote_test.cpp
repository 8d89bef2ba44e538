/*
 * Tests the text helpers behind messages. quote writes a string between double quotes with
 * backslash escapes. quoteList and plainList join items between brackets with single blanks.
 * systemErrorText turns an errno value into lower-case text. The quote table pins which characters
 * stay raw, which are escaped, and where long text is cut off.
 */
#include "base/quote.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// One quote row. text and quoted are std::string so a row can hold a NUL byte, which would end a
// C-string literal; the otherControls row builds its text with an explicit length of 7 for that
// reason.
struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

// Concatenates text times times; a count of 0 or less gives an empty string. It builds the long
// rows that probe the cut-off.
std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, WritesGoStyleEscapes) { EXPECT_EQ(quote(GetParam().text), GetParam().quoted); }

// Printable letters of any script, emoji and combining marks stay raw. Controls, invalid UTF-8,
// encoded surrogates, blanks other than the space, format characters, and unassigned or
// private-use code points are escaped. In the last two rows, 200 é are kept whole. With 199 é, the
// \n brings the count to 200, so the \xff after it is dropped and "..." follows the closing quote.
INSTANTIATE_TEST_SUITE_P(
    Quote, QuoteTest,
    ::testing::Values(
        QuoteCase{"empty", "", R"("")"},
        QuoteCase{"plain", "sales@example.com", R"("sales@example.com")"},
        QuoteCase{"quoteAndBackslash", R"(say "hi" \ now)", R"("say \"hi\" \\ now")"},
        QuoteCase{"namedControls", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        QuoteCase{"otherControls", std::string("\x1b[31m\x00\x7f", 7), R"("\x1b[31m\x00\x7f")"},
        QuoteCase{"printableNonASCII", "café 日本 😀 e\u0301", "\"café 日本 😀 e\u0301\""},
        QuoteCase{"invalidBytes", "a\xff" "b\xc0\xaf", R"("a\xffb\xc0\xaf")"},
        QuoteCase{"cutOffSequence", "\xe2\x82", R"("\xe2\x82")"},
        QuoteCase{"surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
        QuoteCase{"c1Control", "\u0085", R"("\u0085")"},
        QuoteCase{"otherBlanks", "\u00a0\u2028\u2029\u3000", R"("\u00a0\u2028\u2029\u3000")"},
        QuoteCase{"formatCharacters", "\u200b\u202e\u2060\ufeff\u00ad", R"("\u200b\u202e\u2060\ufeff\u00ad")"},
        QuoteCase{"astralFormatCharacter", "\U000e0001", R"("\U000e0001")"},
        QuoteCase{"unassignedAndPrivateUse", "\u0378\ue000\U0010ffff", R"("\u0378\ue000\U0010ffff")"},
        QuoteCase{"replacementCharacterIsPrintable", "\ufffd", "\"\ufffd\""},
        QuoteCase{"longestKeptWhole", repeated("é", 200), std::string("\"") + repeated("é", 200) + "\""},
        QuoteCase{"longerCutAfter200CodePoints", repeated("é", 199) + "\n\xff", std::string("\"") + repeated("é", 199) + "\\n\"..."}),
    [](const auto& info) { return std::string(info.param.name); });

// quoteList quotes each item the way quote does and separates the items with one blank. An empty
// item still shows as "", and an empty list gives [].
TEST(QuoteListTest, QuotesEachItemBetweenBrackets) {
  EXPECT_EQ(quoteList({}), "[]");
  EXPECT_EQ(quoteList({"domain", "find"}), R"(["domain" "find"])");
  EXPECT_EQ(quoteList({"a b", "", "x\"y"}), R"(["a b" "" "x\"y"])");
}

// plainList joins items with blanks and adds no quoting, so the single item "a b" reads the same
// as two items would.
TEST(PlainListTest, KeepsItemsAsTheyAre) {
  EXPECT_EQ(plainList({}), "[]");
  EXPECT_EQ(plainList({"drop", "forward-to"}), "[drop forward-to]");
  EXPECT_EQ(plainList({"a b"}), "[a b]");
}

// The expected texts are the system's messages for each errno, with the first letter lowered. The
// value 99999 is expected to come out as "errno" followed by the number.
TEST(SystemErrorTextTest, LowerCasesTheFirstLetter) {
  EXPECT_EQ(systemErrorText(EACCES), "permission denied");
  EXPECT_EQ(systemErrorText(ENOENT), "no such file or directory");
  EXPECT_EQ(systemErrorText(ENOSPC), "no space left on device");
  EXPECT_EQ(systemErrorText(99999), "errno 99999");
}

}  // namespace
}  // namespace quorvel
