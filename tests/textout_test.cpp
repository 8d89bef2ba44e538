#include "textout/textout.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/printable.h"
#include "rawjson/rawjson.h"

namespace quorvel::textout {
namespace {

std::string gridText(std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
  std::ostringstream out;
  Grid grid = Columns(out, std::move(header));
  for (auto& row : rows) grid.Row(std::move(row));
  grid.Flush();
  return out.str();
}

TEST(GridTest, ColumnsAreWidestCellPlusThree) {
  EXPECT_EQ(gridText({"ID", "NAME", "STATE"}, {{"1", "sales", "on"}}), "ID   NAME    STATE\n1    sales   on\n");
}

TEST(GridTest, CountsCodePointsNotBytes) {
  EXPECT_EQ(gridText({"NAME", "X"}, {{"日本語", "y"}, {"café", "z"}}), "NAME   X\n日本語    y\ncafé   z\n");
}

TEST(GridTest, NoLineEndsInAddedBlanks) {
  // A column whose cells are all empty is 3 wide; empty last cells leave no padding behind.
  EXPECT_EQ(gridText({"A", "", "C"}, {{"1", "", "x"}, {"2", "", ""}, {"", "", ""}}),
            "A      C\n1      x\n2\n\n");
  EXPECT_EQ(gridText({"ID", "NOTE"}, {{"7", ""}}), "ID   NOTE\n7\n");
}

TEST(GridTest, ControlCharactersInCellsAreEscapedAndMeasuredEscaped) {
  EXPECT_EQ(gridText({"K", "V"}, {{"a\tb", "\x1b[2J"}}), "K      V\na\\tb   \\x1b[2J\n");
}

TEST(GridTest, LongTablesKeepEveryCell) {
  // Enough rows to fill several blocks of cell text, with cells that need escaping among them. The widest name,
  // "name-29999", makes the first column 13 wide.
  std::vector<std::vector<std::string>> rows;
  std::string expected = "NAME" + std::string(9, ' ') + "VALUE\n";
  for (int i = 0; i < 30000; ++i) {
    const std::string name = i % 7 == 0 ? "n\t" + std::to_string(i) : "name-" + std::to_string(i);
    rows.push_back({name, "value of row " + std::to_string(i)});
    const std::string shown = i % 7 == 0 ? "n\\t" + std::to_string(i) : name;
    expected += shown + std::string(13 - shown.size(), ' ') + "value of row " + std::to_string(i) + "\n";
  }
  const std::string text = gridText({"NAME", "VALUE"}, rows);
  const auto [differs, _] = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
  EXPECT_TRUE(text == expected) << "first difference at byte " << differs - text.begin() << ": "
                                << text.substr(static_cast<std::size_t>(differs - text.begin()), 40);
}

TEST(GridTest, WidePaddingAndRowsLargerThanAnOutputPieceKeepTheirLayout) {
  // A 100-wide first column pads short cells with nearly a hundred blanks; a 3 MB last cell is one row larger than
  // the pieces the table is written in; the rows around it cross several of those pieces.
  std::vector<std::vector<std::string>> rows;
  std::string expected = "A";
  expected.append(102, ' ').append("B\n");
  for (int i = 0; i < 20000; ++i) {
    const std::string name = i == 7 ? std::string(100, 'w') : std::string("r").append(std::to_string(i));
    const std::string value = i == 9 ? std::string(3 << 20, 'z') : std::string("v").append(std::to_string(i));
    rows.push_back({name, value});
    expected.append(name).append(103 - name.size(), ' ').append(value).append("\n");
  }
  EXPECT_TRUE(gridText({"A", "B"}, rows) == expected);
}

TEST(GridTest, FlushWritesEachRowOnce) {
  std::ostringstream out;
  Grid grid = Columns(out, {"ID"});
  grid.Flush();
  grid.Flush();
  EXPECT_EQ(out.str(), "ID\n");
}

TEST(SafeTest, EscapesControlsAndInvisibleFormattingAndKeepsTheRest) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("\x1b\x00\x7f", 3), "\\x1b\\x00\\x7f"},
      {"\u0085\u009b", "\\u0085\\u009b"},
      {"\xff\x9b" "x", "\\xff\\x9bx"},
      {"back\\slash café 😀 \u00a0e\u0301 \u3000", "back\\slash café 😀 \u00a0e\u0301 \u3000"},
      // Direction overrides, zero-width and byte-order marks, soft hyphens, line and paragraph separators.
      {"gro\u200bup.com", "gro\\u200bup.com"},
      {"moc.\u202eevil", "moc.\\u202eevil"},
      {"\ufeffa\u00adb\u2066c\u2069", "\\ufeffa\\u00adb\\u2066c\\u2069"},
      {"one\u2028two\u2029", "one\\u2028two\\u2029"},
      {"tag\U000e0041\U000e007f", "tag\\U000e0041\\U000e007f"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe(c.text), c.shown) << c.shown;
}

// Only printable ASCII is safe as it stands, wherever in a long text the other byte sits.
TEST(SafeTest, IsSafeOnlyForPrintableASCII) {
  const std::string plain = "abcdefghijklmnopqrstuvw ~!";
  EXPECT_TRUE(isSafe(plain));
  for (const char other : {'\x00', '\x1f', '\x7f', '\x80', '\xff'}) {
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = other;
      EXPECT_FALSE(isSafe(text)) << at << " " << static_cast<int>(other);
    }
  }
}

// The two tables agree: nothing counted as invisible formatting is also counted as printable.
TEST(SafeTest, InvisibleFormattingIsNeverPrintable) {
  for (char32_t rune = 0; rune <= 0x10FFFF; ++rune) {
    if (isInvisibleFormatting(rune)) {
      ASSERT_FALSE(isPrintable(rune)) << std::hex << static_cast<uint32_t>(rune);
    }
  }
}

class OKTest : public ::testing::Test {
 protected:
  void SetUp() override { jsonOutput = false; }
  void TearDown() override { jsonOutput = false; }
};

TEST_F(OKTest, TextModeWritesOneSafeLine) {
  std::ostringstream out;
  OK(out, "paused sales@example.com\nnext");
  EXPECT_EQ(out.str(), "OK: paused sales@example.com\\nnext\n");
}

TEST_F(OKTest, JSONModeWritesNothing) {
  jsonOutput = true;
  std::ostringstream out;
  OK(out, "paused sales@example.com");
  EXPECT_EQ(out.str(), "");
}

TEST(IndentedTest, EmptyListIsTwoBrackets) {
  std::ostringstream out;
  ASSERT_TRUE(Indented(out, std::vector<std::string>{}));
  EXPECT_EQ(out.str(), "[]\n");
}

TEST(IndentedTest, RawItemsKeepKeyOrderAndGetHTMLEscapes) {
  std::ostringstream out;
  ASSERT_TRUE(Indented(out, std::vector<std::string>{R"( {"b":1,"a":"<x>&\u0041"} )", R"([1,{"c":[],"d":{}}])"}));
  EXPECT_EQ(out.str(), R"([
  {
    "b": 1,
    "a": "\u003cx\u003e\u0026\u0041"
  },
  [
    1,
    {
      "c": [],
      "d": {}
    }
  ]
]
)");
}

TEST(IndentedTest, BadItemWritesNothing) {
  const std::string bad = R"({"a":)";
  std::ostringstream out;
  const auto printed = Indented(out, std::vector<std::string>{"{}", bad});
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().message(),
            "could not print the answer as JSON: " + rawjson::validate(bad).error().message());
  EXPECT_NE(printed.error().cause(), nullptr);
  EXPECT_EQ(out.str(), "");
}

TEST(IndentedTest, LongListComesOutWholeAcrossChunks) {
  // Well past the size at which output is handed to the stream in pieces.
  std::vector<std::string> items;
  std::string expected = "[\n";
  for (int i = 0; i < 20000; ++i) {
    items.push_back(R"({"n":)" + std::to_string(i) + "}");
    expected += "  {\n    \"n\": " + std::to_string(i) + "\n  }" + (i + 1 < 20000 ? ",\n" : "\n");
  }
  expected += "]\n";
  std::ostringstream out;
  ASSERT_TRUE(Indented(out, items));
  EXPECT_EQ(out.str(), expected);
}

TEST(IndentedTest, BuiltMapHasSortedKeys) {
  const nlohmann::json value = {
      {"zeta", 1}, {"alpha", "<b>&\u2028"}, {"list", nlohmann::json::array()}, {"obj", nlohmann::json::object()}};
  std::ostringstream out;
  ASSERT_TRUE(Indented(out, value));
  EXPECT_EQ(out.str(), R"({
  "alpha": "\u003cb\u003e\u0026\u2028",
  "list": [],
  "obj": {},
  "zeta": 1
}
)");
}

TEST(IndentedTest, BuiltValueWithInvalidUTF8IsStillPrinted) {
  std::ostringstream out;
  ASSERT_TRUE(Indented(out, nlohmann::json("a\xff")));
  EXPECT_EQ(out.str(), "\"a\ufffd\"\n");
}

}  // namespace
}  // namespace quorvel::textout
