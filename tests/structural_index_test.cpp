// The token index of compact pages, and the page split that reads items from it: the index must find exactly the
// tokens, refuse what it cannot vouch for, and the split must judge every page as the byte-by-byte reader does.
#include "rawjson/structural_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rawjson/rawjson.h"

namespace quorvel::rawjson {
namespace {

struct Indexed {
  std::string json;
  std::optional<std::vector<std::uint32_t>> positions;  // nullopt: refused
};

void PrintTo(const Indexed& c, std::ostream* os) { *os << testing::PrintToString(c.json); }

class StructuralIndexBuild : public testing::TestWithParam<Indexed> {};

TEST_P(StructuralIndexBuild, FindsEveryTokenOrRefuses) {
  const auto& [json, positions] = GetParam();
  detail::StructuralIndex index;
  if (!index.build(R"({"x":1})")) GTEST_SKIP() << "no AVX2 here, or Windows: pages are read byte by byte";
  ASSERT_EQ(index.build(json), positions.has_value());
  if (!positions) return;
  std::vector<std::uint32_t> found;
  for (const std::uint32_t* p = index.positions(); *p != json.size(); ++p) found.push_back(*p);
  EXPECT_EQ(found, *positions);
}

// A string's first bytes, so that what follows them falls at the edge of the 64-byte blocks the index reads.
std::string padTo(std::size_t length) { return std::string(length, 'a'); }

INSTANTIATE_TEST_SUITE_P(
    RawJson, StructuralIndexBuild,
    testing::Values(
        // Operators, string starts (not their insides or closing quotes), and the first byte of literals and numbers.
        Indexed{R"({"a":[1,true,"x,y"],"b":-2.5e3})", {{0, 1, 4, 5, 6, 7, 8, 12, 13, 18, 19, 20, 23, 24, 30}}},
        Indexed{R"(["\"",["\\"],{}])", {{0, 1, 5, 6, 7, 11, 12, 13, 14, 15}}},
        // Bytes that follow a string or a literal with nothing between still start a token of their own, so a
        // reader sees them; a string right after a literal does not, and a reader refuses the literal's end.
        Indexed{R"(["a"x,"b""c",1"d"])", {{0, 1, 4, 5, 6, 9, 12, 13, 17}}},
        Indexed{"", {{}}},
        // Escapes are whole or refused, wherever their backslash falls; a string must close.
        Indexed{R"(["\u00e9\/\b\f\n\r\t"])", {{0, 1, 21}}},
        Indexed{R"(["\x"])", std::nullopt}, Indexed{R"(["\u12g4"])", std::nullopt},
        Indexed{R"(["\u12"])", std::nullopt}, Indexed{R"(["open)", std::nullopt}, Indexed{R"(["a\"])", std::nullopt},
        // Raw control bytes inside strings are refused; so is white space between tokens, which is left to the
        // readers that keep track of it.
        Indexed{"[\"a\tb\"]", std::nullopt}, Indexed{std::string("[\"\0\"]", 5), std::nullopt},
        Indexed{"[1, 2]", std::nullopt}, Indexed{"[1]\n", std::nullopt}, Indexed{R"(["a b"])", {{0, 1, 6}}},
        // Runs of backslashes before a quote, across the 64-byte blocks' edges: an even run leaves the quote
        // closing the string, an odd one escapes it.
        Indexed{"[\"" + padTo(60) + R"(\\","x"])", {{0, 1, 65, 66, 69}}},
        Indexed{"[\"" + padTo(61) + R"(\\","x"])", {{0, 1, 66, 67, 70}}},
        Indexed{"[\"" + padTo(61) + R"(\"","x"])", {{0, 1, 66, 67, 70}}},
        Indexed{"[\"" + padTo(62) + R"(\\\\\\","x"])", {{0, 1, 71, 72, 75}}},
        Indexed{"[\"" + padTo(62) + R"(\u0041",1])", {{0, 1, 71, 72, 73}}},
        Indexed{"[" + std::string(63, '1') + ",true]", {{0, 1, 64, 65, 69}}}));

// A page like the service's, with items that use every kind of token, escapes and bytes above ASCII.
std::string samplePage() {
  std::string page = R"({"data":[)";
  for (int i = 0; i < 6; ++i) {
    if (i != 0) page += ',';
    page += R"({"domain":"d)" + std::to_string(i) + R"(.example.com","ready":true,"banned":false,"removal_at":null,)"
            R"("n":-12.5e-3,"zero":0,"dns":{"mx":["mx1","mx2"],"note":"checked \"x\"\n\\ \u00e9 é"},)"
            R"("tags":[[],{},[1,[2,{"k":[null]}]]],"long":")" + std::string(40 + 7 * i, 'z') + R"("})";
  }
  return page + R"(],"next_cursor":"c\u0041","has_more":true})";
}

// Every page made by changing, dropping or doubling one byte of the sample is judged by the split that reads the
// index exactly as by the split that reads bytes: the same error, or the same items, cursor and has_more, and
// items that indent as the checking indent writes them.
TEST(StructuralIndexSplit, JudgesEveryPageAsTheByteReaderDoes) {
  const std::string sample = samplePage();
  ASSERT_TRUE(validate(sample));
  std::vector<std::string> pages = {sample};
  const std::string replacements[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", " ", "\x01", "0", "-", "e",
                                      "t", "x", "\xE2", "/", "u"};
  for (std::size_t at = 0; at < sample.size(); ++at) {
    for (const std::string& with : replacements) {
      if (sample[at] != with[0]) pages.push_back(sample.substr(0, at) + with + sample.substr(at + 1));
    }
    pages.push_back(sample.substr(0, at) + sample.substr(at + 1));
    pages.push_back(sample.substr(0, at + 1) + sample.substr(at));
  }
  std::size_t accepted = 0;
  for (const std::string& json : pages) {
    Page bytes;
    PageView indexed;
    auto byBytes = splitPage(json, bytes);
    auto byIndex = splitPage(json, indexed);
    ASSERT_EQ(byIndex.has_value(), byBytes.has_value()) << json;
    if (!byIndex) {
      EXPECT_EQ(byIndex.error().message(), byBytes.error().message()) << json;
      continue;
    }
    ++accepted;
    ASSERT_EQ(indexed.items.size(), bytes.items.size()) << json;
    std::string expected;
    for (std::size_t i = 0; i < bytes.items.size(); ++i) {
      ASSERT_EQ(indexed.items[i].text, bytes.items[i]) << json;
      expected += "  ";
      ASSERT_TRUE(appendIndented(expected, bytes.items[i], 1, HTMLEscape::yes));
      expected += ",\n";
    }
    EXPECT_EQ(indexed.nextCursor, bytes.nextCursor) << json;
    EXPECT_EQ(indexed.hasMore, bytes.hasMore) << json;
    platform::LargeString out;
    appendIndentedItems(out, indexed.items);
    EXPECT_EQ(std::string(out.data(), out.size()), expected) << json;
  }
  EXPECT_GT(accepted, sample.size());  // the harmless changes (inside strings, digits) still split
}

}  // namespace
}  // namespace quorvel::rawjson
