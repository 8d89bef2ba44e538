// rawjson: indent, compact, validate and splitPage over raw bytes, including their errors and very deep input.
#include "rawjson/rawjson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::rawjson {
namespace {

// An input and the exact text that one reformatting must write for it; the indent and compact
// tables share this type.
struct Reformat {
  std::string input;
  std::string expected;
};

// Lets gtest name a failing row by its raw input instead of a byte dump of the struct.
void PrintTo(const Reformat& c, std::ostream* os) { *os << c.input; }

class RawJsonIndent : public testing::TestWithParam<Reformat> {};

TEST_P(RawJsonIndent, WritesTwoBlanksPerLevel) {
  const auto& [input, expected] = GetParam();
  auto indented = indent(input);
  ASSERT_TRUE(indented) << indented.error().message();
  EXPECT_EQ(*indented, expected);
  // Indenting is stable: its own output comes back unchanged.
  auto again = indent(*indented);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, expected);
}

// Empty containers stay on one line as [] and {}, even with white space inside them. A container
// with items puts each item on its own line two blanks deeper, with its closing bracket back at
// the parent's depth. No newline follows the last bracket.
INSTANTIATE_TEST_SUITE_P(
    RawJson, RawJsonIndent,
    testing::Values(
        Reformat{R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
                 "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    false,\n    null\n  ],\n  \"c\": {\n    \"d\": \"e\"\n  }\n}"},
        Reformat{"[]", "[]"}, Reformat{" { \n } ", "{}"},
        Reformat{"[ [ ] , { } , [ [ ] ] ]", "[\n  [],\n  {},\n  [\n    []\n  ]\n]"},
        Reformat{R"({"empty":{},"list":[]})", "{\n  \"empty\": {},\n  \"list\": []\n}"},
        // Numbers, escapes and non-ASCII text are copied exactly as written.
        Reformat{"[1.0e+3,-0,0.5E-07,123456789012345678901234567890,0]",
                 "[\n  1.0e+3,\n  -0,\n  0.5E-07,\n  123456789012345678901234567890,\n  0\n]"},
        Reformat{R"(["\u00e9\n\"\/\\\ud83d\ude00","h\u00E9llo","héllo ✓ 😀"])",
                 "[\n  \"\\u00e9\\n\\\"\\/\\\\\\ud83d\\ude00\",\n  \"h\\u00E9llo\",\n  \"héllo ✓ 😀\"\n]"},
        Reformat{"[\"<a>&\"]", "[\n  \"<a>&\"\n]"},
        // White space around and inside is replaced, but never inside strings.
        Reformat{" \t\r\n[1,\n\n   \"a , b\" ]\r\n ", "[\n  1,\n  \"a , b\"\n]"},
        Reformat{"  42  ", "42"}, Reformat{"\"x\"", "\"x\""}, Reformat{"null", "null"},
        // Bytes that are not valid UTF-8 pass through strings unchanged.
        Reformat{"[\"\xff\xfe\"]", "[\n  \"\xff\xfe\"\n]"}));

class RawJsonCompact : public testing::TestWithParam<Reformat> {};

TEST_P(RawJsonCompact, DropsAllWhiteSpaceOutsideStrings) {
  const auto& [input, expected] = GetParam();
  auto compacted = compact(input);
  ASSERT_TRUE(compacted) << compacted.error().message();
  EXPECT_EQ(*compacted, expected);
}

INSTANTIATE_TEST_SUITE_P(
    RawJson, RawJsonCompact,
    testing::Values(Reformat{"{ \"a\" : [ 1 , 2 ] ,\n \"b\" : { } }", R"({"a":[1,2],"b":{}})"},
                    Reformat{"\n[ \"a b\\t\" , 1.0e+3 , -0 , \"\\u00e9\" ]\t", R"(["a b\t",1.0e+3,-0,"\u00e9"])"},
                    Reformat{"{\n  \"x\": [\n    {}\n  ]\n}", R"({"x":[{}]})"}, Reformat{" true ", "true"},
                    Reformat{"[\"é ✓ <&>\"]", "[\"é ✓ <&>\"]"}));

// appendIndented writes after what the string already holds. The first line continues the existing
// text, and each later line gets two extra blanks per level of depth on top of the value's own
// nesting. At depth 1 the key sits at 4 blanks, the array element at 6 and the closing brace at 2.
TEST(RawJsonIndentDepth, ShiftsLinesAsIfNestedAndAppends) {
  std::string out = "prefix ";
  ASSERT_TRUE(appendIndented(out, R"({"a":[1]})", 1));
  EXPECT_EQ(out, "prefix {\n    \"a\": [\n      1\n    ]\n  }");

  // A scalar has no line breaks to shift, so depth 3 changes nothing; only the white space around
  // 7 is dropped.
  std::string scalar = "x";
  ASSERT_TRUE(appendIndented(scalar, " 7 ", 3));
  EXPECT_EQ(scalar, "x7");
}

// The input view points into the same string that receives the output. The expected "[1][\n  1\n]"
// shows that the input is read as it stood before the append.
TEST(RawJsonIndentDepth, AcceptsTextThatLivesInsideTheOutput) {
  std::string out = "[1]";
  ASSERT_TRUE(appendIndented(out, out));
  EXPECT_EQ(out, "[1][\n  1\n]");
}

TEST(RawJsonHtmlEscape, RewritesHtmlBytesAndLineSeparatorsInStrings) {
  // Keys and values alike; U+2020 shares the lead byte E2 and stays; escapes already written stay as written.
  const std::string input = "{\"<k>\":\"a<b>&c \xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xA0 \\u003c\",\"n\":[1]}";
  auto compacted = compact(input, HTMLEscape::yes);
  ASSERT_TRUE(compacted) << compacted.error().message();
  EXPECT_EQ(*compacted,
            R"({"\u003ck\u003e":"a\u003cb\u003e\u0026c \u2028|\u2029|)" "\xE2\x80\xA0" R"( \u003c","n":[1]})");

  auto indented = indent(input, HTMLEscape::yes);
  ASSERT_TRUE(indented) << indented.error().message();
  EXPECT_EQ(*indented, "{\n  \"\\u003ck\\u003e\": \"a\\u003cb\\u003e\\u0026c \\u2028|\\u2029|\xE2\x80\xA0 \\u003c\",\n"
                       "  \"n\": [\n    1\n  ]\n}");

  // Without the option the bytes stay.
  auto plain = compact(input);
  ASSERT_TRUE(plain);
  // Without the option, compact returns the input byte for byte, because the input has no white
  // space outside strings to remove.
  EXPECT_EQ(*plain, input);
}

// The opening quote and 15 a fill bytes 0 to 15, so the separator occupies bytes 16 to 18, at the
// start of the second block. After 30 more a, the < lands on byte 49 and the closing quote on byte
// 50. That leaves a last block of only 3 bytes.
TEST(RawJsonHtmlEscape, HandlesSeparatorsAtTheEdgesOfLongStrings) {
  // Long runs exercise the 16-byte search; the separator sits right at a block boundary and at the very end.
  const std::string run(15, 'a');
  const std::string input = "\"" + run + "\xE2\x80\xA8" + run + run + "<\"";
  auto compacted = compact(input, HTMLEscape::yes);
  ASSERT_TRUE(compacted);
  EXPECT_EQ(*compacted, "\"" + run + "\\u2028" + run + run + "\\u003c\"");
}

// The indent for checked text must give the checking indent's bytes exactly, at any depth, with or without HTML
// escaping.
TEST(RawJsonIndentValid, WritesWhatTheCheckingIndentWrites) {
  // 300 levels of nesting, which the assert below requires the checking indent to accept, so the
  // indent for checked text must also write the full staircase.
  const std::string deep = std::string(300, '[') + "{\"a\":[]}" + std::string(300, ']');
  // 15 bytes, so with the opening quote the separator that follows starts a new 16-byte block.
  const std::string long16 = std::string(15, 'a');
  const std::string inputs[] = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      "[]", " { \n } ", "[ [ ] , { } , [ [ ] ] ]", R"({"empty":{},"list":[],"x":[{}]})",
      "[1.0e+3,-0,0.5E-07,123456789012345678901234567890,0,-12.5]",
      R"(["\u00e9\n\"\/\\\ud83d\ude00","h\u00E9llo","héllo ✓ 😀","\\","\"",""])",
      R"({"k\"}":"v\\\"]","\\":{"\"":"x"}})",
      "{\"<k>\":\"a<b>&c \xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xA0 \\u003c\xE2\",\"n\":[1]}",
      "\"" + long16 + "\xE2\x80\xA8" + long16 + long16 + "<\"",
      " \t\r\n[1,\n\n   \"a , b\" ,{ \"c\" : null , \"d\":true} ]\r\n ",
      "  42  ", "\"x\"", "null", "false", "[\"\xff\xfe\"]", deep,
  };
  for (const std::string& input : inputs) {
    for (int depth : {0, 1, 3}) {
      for (HTMLEscape escape : {HTMLEscape::no, HTMLEscape::yes}) {
        // Both outputs start from the same prefix, so any difference in how the first line
        // continues the existing text also shows up.
        std::string expected = "before|", out = "before|";
        ASSERT_TRUE(appendIndented(expected, input, depth, escape)) << input;
        // appendIndentedValid returns nothing and receives only inputs the checking indent has
        // just accepted. The comparison covers each input at depths 0, 1 and 3, with and without
        // escaping.
        appendIndentedValid(out, input, depth, escape);
        EXPECT_EQ(out, expected) << input << " at depth " << depth;
      }
    }
  }
}

// The items of a split page are indented from the marks the split noted where it could (compact items with
// nothing to HTML-escape); every item must come out as the checking indent writes it, whichever way it took.
// Runs near an item's end and past 32 bytes, empty containers, nesting deeper than the split's quick check takes.
TEST(RawJsonIndentItems, WritesWhatTheCheckingIndentWritesForEveryItemOfAPage) {
  // The items mix shapes whose marks the split can reuse with shapes it must hand to the checking
  // indent: HTML bytes and a separator, blanks inside an item, 70-level nesting, and bare scalars.
  std::vector<std::string> items = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      R"([[],{},[[]],{"a":{}},[{}],{"x":[]}])",
      R"({"k\"}":"v\\\"]","\\":{"\"":"x,y:z"}})",
      "{\"<k>\":\"a<b>&c \xE2\x80\xA8\",\"n\":[1]}",
      " { \"spaced\" : [ 1 , 2 ] } ",
      "[1.0e+3,-0,0.5E-07,123456789012345678901234567890123456789,0,-12.5]",
      "42", "\"x\"", "null", "[]", "{}",
      std::string(70, '[') + "1" + std::string(70, ']'),
  };
  // Lengths 26 to 36 move the end of each long run across the 32-byte mark. Four shapes take part:
  // an object value, an array element, a bare string, and a long key followed by a long number.
  for (std::size_t length = 26; length <= 36; ++length) {
    items.push_back(R"({"k":")" + std::string(length, 'x') + R"("})");
    items.push_back(R"(["a",")" + std::string(length, 'y') + R"("])");
    items.push_back("\"" + std::string(length, 'z') + "\"");
    items.push_back("{\"" + std::string(length, 'k') + "\":" + std::string(length, '7') + "}");
  }
  std::string page = R"({"data":[)";
  std::string expected;
  for (const std::string& item : items) {
    // The address comparison puts a comma before every item but the first. It depends on items not
    // being resized inside this loop.
    page += (&item == &items.front() ? "" : ",") + item;
    // Each item is expected at depth 1 after two blanks and followed by ",\n". The last item ends
    // that way too, because appendIndentedItems writes one page's items without closing the list.
    expected += "  ";
    ASSERT_TRUE(appendIndented(expected, item, 1, HTMLEscape::yes)) << item;
    expected += ",\n";
  }
  page += R"(],"has_more":false})";
  PageView split;
  ASSERT_TRUE(splitPage(page, split));
  // Stops here if the split merged or dropped an item, which would otherwise show only as a text
  // mismatch.
  ASSERT_EQ(split.items.size(), items.size());
  // appendIndentedItems must also write into platform::LargeString, whose contents are compared
  // through data and size.
  platform::LargeString out;
  appendIndentedItems(out, split.items);
  EXPECT_EQ(std::string(out.data(), out.size()), expected);
}

// An input that must be refused, and the one message every reader must give for it.
struct Invalid {
  std::string input;
  std::string message;
};

// PrintToString escapes control bytes and non-UTF-8 bytes, so rows such as "\x7f" stay readable in
// failure output.
void PrintTo(const Invalid& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class RawJsonInvalid : public testing::TestWithParam<Invalid> {};

// The readers are validate, compact with HTML escaping, and appendIndented at depth 2. When
// appendIndented refuses, it must leave its output string exactly as it was.
TEST_P(RawJsonInvalid, IsRefusedByEveryReaderWithTheSameMessage) {
  const auto& [input, message] = GetParam();
  auto valid = validate(input);
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error().message(), message);

  auto compacted = compact(input, HTMLEscape::yes);
  ASSERT_FALSE(compacted);
  EXPECT_EQ(compacted.error().message(), message);

  std::string out = "kept as it was";
  auto indented = appendIndented(out, input, 2);
  ASSERT_FALSE(indented);
  EXPECT_EQ(indented.error().message(), message);
  EXPECT_EQ(out, "kept as it was");

  // As an item of a page, which the page split checks its quick way first: judged as validate judges the page.
  const std::string page = R"({"data":[)" + input + "]}";
  PageView split;
  auto read = splitPage(page, split);
  // Wrapping a row can turn it valid: the empty row makes {"data":[]}. It can also change the
  // message: "[1] x" inside the array fails after an array element. So the split is compared with
  // validate of the whole page, not with the row's message.
  auto pageValid = validate(page);
  ASSERT_EQ(read.has_value(), pageValid.has_value()) << page;
  if (!read) {
    EXPECT_EQ(read.error().message(), pageValid.error().message()) << page;
  }
}

// The message for input that stops while a value, string, escape or number is still open; many
// rows below share it.
const std::string endOfInput = "unexpected end of JSON input";

INSTANTIATE_TEST_SUITE_P(
    RawJson, RawJsonInvalid,
    testing::Values(
        // Empty and truncated.
        Invalid{"", endOfInput}, Invalid{" \n\t ", endOfInput}, Invalid{"[1,2", endOfInput},
        Invalid{R"({"a":1)", endOfInput}, Invalid{R"({"a")", endOfInput}, Invalid{R"({"a":)", endOfInput},
        Invalid{R"("abc)", endOfInput}, Invalid{R"("ab\)", endOfInput}, Invalid{R"("\u12)", endOfInput},
        Invalid{"[", endOfInput}, Invalid{"tru", endOfInput},
        // Structure.
        Invalid{"[1,]", "invalid character ']' looking for beginning of value"},
        Invalid{"[,1]", "invalid character ',' looking for beginning of value"},
        Invalid{"[1 2]", "invalid character '2' after array element"},
        Invalid{"[1}", "invalid character '}' after array element"},
        Invalid{R"({"a" 1})", "invalid character '1' after object key"},
        Invalid{R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
        Invalid{R"({"a":1])", "invalid character ']' after object key:value pair"},
        Invalid{"{1:2}", "invalid character '1' looking for beginning of object key string"},
        Invalid{R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
        Invalid{"{'a':1}", "invalid character '\\'' looking for beginning of object key string"},
        // Trailing garbage and lone tokens.
        Invalid{"[1] x", "invalid character 'x' after top-level value"},
        Invalid{"1 2", "invalid character '2' after top-level value"},
        Invalid{"[1]]", "invalid character ']' after top-level value"},
        Invalid{"{}{}", "invalid character '{' after top-level value"},
        Invalid{"]", "invalid character ']' looking for beginning of value"},
        Invalid{":", "invalid character ':' looking for beginning of value"},
        Invalid{"True", "invalid character 'T' looking for beginning of value"},
        // Strings.
        Invalid{R"("a\x")", "invalid character 'x' in string escape code"},
        Invalid{R"("a\U0041")", "invalid character 'U' in string escape code"},
        Invalid{R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
        Invalid{"\"a\nb\"", "invalid character '\\n' in string literal"},
        Invalid{"[\"\t\"]", "invalid character '\\t' in string literal"},
        Invalid{std::string("\"a\0b\"", 5), "invalid character '\\x00' in string literal"},
        Invalid{"\"\x1f\"", "invalid character '\\x1f' in string literal"},
        // Numbers.
        Invalid{"01", "invalid character '1' after top-level value"},
        Invalid{"[-]", "invalid character ']' in numeric literal"},
        Invalid{"-a", "invalid character 'a' in numeric literal"},
        Invalid{"-", endOfInput}, Invalid{"1.", endOfInput}, Invalid{"1e+", endOfInput},
        Invalid{"1.e5", "invalid character 'e' after decimal point in numeric literal"},
        Invalid{"1ex", "invalid character 'x' in exponent of numeric literal"},
        Invalid{"[1E+-2]", "invalid character '-' in exponent of numeric literal"},
        Invalid{"+1", "invalid character '+' looking for beginning of value"},
        Invalid{".5", "invalid character '.' looking for beginning of value"},
        Invalid{"0x1F", "invalid character 'x' after top-level value"},
        // Literals.
        Invalid{"trux", "invalid character 'x' in literal true (expecting 'e')"},
        Invalid{"[nulL]", "invalid character 'L' in literal null (expecting 'l')"},
        Invalid{"fale", "invalid character 'e' in literal false (expecting 's')"},
        Invalid{"truex", "invalid character 'x' after top-level value"},
        // Bytes outside strings: not white space, shown the way messages show them.
        Invalid{"\v1", "invalid character '\\v' looking for beginning of value"},
        Invalid{"\x7f", "invalid character '\\x7f' looking for beginning of value"},
        Invalid{"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
        Invalid{"[\x85]", "invalid character '\\u0085' looking for beginning of value"},
        Invalid{"[1]\xC2\xA0", "invalid character '\xC3\x82' after top-level value"}));

// Strings are checked 16 bytes at a time; an escape, a control byte or the end of the input may fall at any place
// in those blocks. Validation and the page split must judge each string as the writing readers do.
TEST(RawJsonValidate, JudgesStringsAlikeWhereverTheirSpecialBytesFall) {
  const std::string specials[] = {"\\\"", "\\\\", "\\n", "\\u00e9", "\\x", "\x01", "\t", "é"};
  // Lengths 0 to 40, with the special at every offset from 0 to length, place each special at
  // every position within the first three 16-byte blocks and across their edges.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const std::string& special : specials) {
        const std::string text = std::string(at, 'a') + special + std::string(length - at, 'b');
        // Four framings are used: a bare string, a page item, an object key and value inside a
        // page item, and a string left open so that the input ends right after the text.
        for (const std::string& json : {"\"" + text + "\"", "{\"data\":[\"" + text + "\"],\"has_more\":false}",
                                        "{\"data\":[{\"" + text + "\":\"" + text + "\"}]}", "\"" + text}) {
          auto valid = validate(json);
          auto written = compact(json);
          // compact without HTML escaping stands for the writing readers. It must accept and
          // refuse exactly where validate does, with the same message.
          ASSERT_EQ(valid.has_value(), written.has_value()) << json;
          if (!valid) {
            EXPECT_EQ(valid.error().message(), written.error().message()) << json;
          }
          // Only the two page framings start with {. The bare string and the unterminated string
          // are not pages.
          if (json.front() != '{') continue;
          PageView page;
          auto read = splitPage(json, page);
          ASSERT_EQ(read.has_value(), valid.has_value()) << json;
          if (!read) {
            EXPECT_EQ(read.error().message(), valid.error().message()) << json;
            continue;
          }
          ASSERT_EQ(page.items.size(), 1u);
          // The item's bytes run from the end of {"data":[, which is 9 bytes long, to the first ].
          // No special contains ], so in the object framing that ] is the one that closes data.
          EXPECT_EQ(page.items[0].text, json.substr(9, json.find(']') - 9));
        }
      }
    }
  }
}

// validate accepts any single value at the top, with white space around it. It does not check
// string bytes for UTF-8: \xff\xc0\x80 and the DEL byte are both accepted.
TEST(RawJsonValidate, AcceptsLoneValuesAndAnyBytesInStrings) {
  for (const std::string json : {"0", "-0.0e-0", "\"\"", "true", "null", " {} ", "\"\xff\xc0\x80\"", "\"\x7f\""}) {
    auto valid = validate(json);
    EXPECT_TRUE(valid) << testing::PrintToString(json) << ": " << valid.error().message();
  }
}

TEST(RawJsonSplitPage, CopiesItemsExactlyAndReadsTheEnvelope) {
  const std::string json = " {\"data\" : [ {\"id\": 1, \"x\":[1, 2]} ,\"s\\u00e9<&>\",1.0e3, null,[ ] ,\n{}],"
                           " \"next_cursor\":\"abc\",\"has_more\":true }\n";
  Page page;
  // splitPage appends to the items already in the page rather than replacing them, as the kept
  // "earlier" shows.
  page.items = {"earlier"};
  auto split = splitPage(json, page);
  ASSERT_TRUE(split) << split.error().message();
  EXPECT_EQ(page.items, (std::vector<std::string>{"earlier", R"({"id": 1, "x":[1, 2]})", R"("s\u00e9<&>")", "1.0e3",
                                                  "null", "[ ]", "{}"}));
  EXPECT_EQ(page.nextCursor, "abc");
  EXPECT_TRUE(page.hasMore);
}

// A page, the items splitPage must copy out of it, and the cursor and flag it must read.
struct Envelope {
  std::string json;
  std::vector<std::string> items;
  std::string nextCursor;
  bool hasMore;
};

void PrintTo(const Envelope& c, std::ostream* os) { *os << c.json; }

class RawJsonSplitPageEnvelope : public testing::TestWithParam<Envelope> {};

TEST_P(RawJsonSplitPageEnvelope, ReadsKeysAsTheServiceClientsDo) {
  const auto& c = GetParam();
  Page page;
  // The page starts with a stale cursor and with hasMore set. Rows where those keys are missing or
  // null therefore show that they are reset to "" and false, not kept from before the call.
  page.nextCursor = "stale";
  page.hasMore = true;
  auto split = splitPage(c.json, page);
  ASSERT_TRUE(split) << split.error().message();
  EXPECT_EQ(page.items, c.items);
  EXPECT_EQ(page.nextCursor, c.nextCursor);
  EXPECT_EQ(page.hasMore, c.hasMore);
}

INSTANTIATE_TEST_SUITE_P(
    RawJson, RawJsonSplitPageEnvelope,
    testing::Values(
        // Missing and null keys.
        Envelope{"{}", {}, "", false}, Envelope{R"({"data":[]})", {}, "", false},
        Envelope{R"({"data":null,"next_cursor":null,"has_more":null})", {}, "", false},
        // Other keys are skipped, whatever they hold.
        Envelope{R"({"total":5,"meta":{"a":[1,{"data":[9]}]},"data":[1],"x":"has_more","y":null})", {"1"}, "",
                 false},
        // Escaped key names, and names in other cases, name the same fields.
        Envelope{R"({"\u0064ata":[1],"next\u005Fcursor":"c","has_more":true})", {"1"}, "c", true},
        Envelope{R"({"DATA":[2],"Next_Cursor":"d","ha\u017f_more":true,"dat":[3],"datas":[4]})", {"2"}, "d", true},
        // The cursor is decoded: escapes, surrogate pairs, and U+FFFD for lone surrogates and broken UTF-8.
        Envelope{R"({"next_cursor":"a\"b\\c\/\u00e9\ud83d\ude00\n\t"})", {}, "a\"b\\c/é😀\n\t", false},
        Envelope{R"({"next_cursor":"x\ud800\u0041\udc00y"})", {}, "x\xEF\xBF\xBD" "A\xEF\xBF\xBDy", false},
        Envelope{"{\"next_cursor\":\"\xff\xc3\xa9\xed\xa0\x80\"}", {},
                 "\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
        // Repeated keys: the last wins; a null data empties the list, a null cursor or flag keeps the earlier one.
        Envelope{R"({"data":[1,2],"has_more":false,"data":[3],"has_more":true})", {"3"}, "", true},
        Envelope{R"({"next_cursor":"a","next_cursor":"b"})", {}, "b", false},
        Envelope{R"({"data":[1],"data":null})", {}, "", false},
        Envelope{R"({"next_cursor":"a","has_more":true,"next_cursor":null,"has_more":null})", {}, "a", true}));

TEST(RawJsonSplitPage, RefusesWrongTypesAndInvalidJsonLeavingThePageAlone) {
  // A wrong type names the field and the type the page needs. A whole document that is not an
  // object is refused as a page of type object.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"has_more":1})", "json: cannot unmarshal number into field has_more of type bool"},
      {R"({"has_more":"true"})", "json: cannot unmarshal string into field has_more of type bool"},
      {R"({"data":{"a":1}})", "json: cannot unmarshal object into field data of type array"},
      {R"({"data":"x"})", "json: cannot unmarshal string into field data of type array"},
      {R"({"next_cursor":5,"data":[1]})", "json: cannot unmarshal number into field next_cursor of type string"},
      {R"({"next_cursor":["a"],"has_more":2})", "json: cannot unmarshal array into field next_cursor of type string"},
      {"[1]", "json: cannot unmarshal array into a page of type object"},
      {"null", "json: cannot unmarshal null into a page of type object"},
      {"\"page\"", "json: cannot unmarshal string into a page of type object"},
      // A syntax error anywhere wins over a wrong type.
      {R"({"has_more":1,"x":})", "invalid character '}' looking for beginning of value"},
      {"[1,", endOfInput},
      {"", endOfInput},
      {R"({"data":[1,]})", "invalid character ']' looking for beginning of value"},
      {R"({"data":[1 2]})", "invalid character '2' after array element"},
      {R"({"data":[1])", endOfInput},
      {R"({"data":[1]} x)", "invalid character 'x' after top-level value"},
      {R"({"data":[1],})", "invalid character '}' looking for beginning of object key string"},
      {R"({"data" [1]})", "invalid character '[' after object key"},
      {R"({"data":[1] "x":1})", "invalid character '\"' after object key:value pair"},
      {R"({"next_cursor":"\x"})", "invalid character 'x' in string escape code"},
      {R"({"has_more":tru})", "invalid character '}' in literal true (expecting 'e')"},
  };
  for (const auto& [json, message] : cases) {
    Page page;
    page.items = {"earlier"};
    page.nextCursor = "c";
    // Each case starts from a page that already holds an item and a cursor. A refused split must
    // leave both as they were, so no part of a bad page is half applied.
    auto split = splitPage(json, page);
    ASSERT_FALSE(split) << json;
    EXPECT_EQ(split.error().message(), message) << json;
    EXPECT_EQ(page.items, std::vector<std::string>{"earlier"}) << json;
    EXPECT_EQ(page.nextCursor, "c") << json;
  }
}

// Nesting: deep input is handled up to the limit and refused beyond it, never by running out of stack.
std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds depth objects, each holding the next one under "a" and ending in 1; depth 2 gives
// {"a":{"a":1}}.
std::string nestedObjects(int depth) {
  std::string json;
  for (int i = 0; i < depth; ++i) json += R"({"a":)";
  json += "1";
  json += std::string(depth, '}');
  return json;
}

TEST(RawJsonDeep, RefusesAHundredThousandLevelsEverywhere) {
  // The message names the bracket that went one level too deep. validate, compact, appendIndented
  // and splitPage must all give it, and the last two must leave their outputs untouched.
  const std::string tooDeepMessage = "invalid character '[' exceeded max depth";
  const std::string deep = nestedArrays(100'000);

  auto valid = validate(deep);
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error().message(), tooDeepMessage);

  auto compacted = compact(deep);
  ASSERT_FALSE(compacted);
  EXPECT_EQ(compacted.error().message(), tooDeepMessage);

  std::string out = "kept";
  auto indented = appendIndented(out, deep);
  ASSERT_FALSE(indented);
  EXPECT_EQ(indented.error().message(), tooDeepMessage);
  EXPECT_EQ(out, "kept");

  Page page;
  auto split = splitPage(R"({"data":[)" + deep + "]}", page);
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().message(), tooDeepMessage);
  EXPECT_TRUE(page.items.empty());

  auto objects = validate(nestedObjects(100'000));
  ASSERT_FALSE(objects);
  EXPECT_EQ(objects.error().message(), "invalid character '{' exceeded max depth");

  // Unclosed brackets are refused the same way, before the end of input is reached.
  auto unclosed = validate(std::string(100'000, '['));
  // 100,000 [ with no closing bracket still get the depth message, not the end-of-input one,
  // because the limit is passed long before the input runs out.
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error().message(), tooDeepMessage);
}

TEST(RawJsonDeep, AcceptsNestingUpToTheLimit) {
  // maxNestingDepth levels is the most any reader accepts; one more level fails, for arrays and
  // objects alike.
  const std::string deepest = nestedArrays(maxNestingDepth);
  EXPECT_TRUE(validate(deepest));
  auto compacted = compact(" " + deepest + " ");
  ASSERT_TRUE(compacted);
  EXPECT_EQ(*compacted, deepest);
  EXPECT_FALSE(validate(nestedArrays(maxNestingDepth + 1)));
  EXPECT_TRUE(validate(nestedObjects(maxNestingDepth)));
  EXPECT_FALSE(validate(nestedObjects(maxNestingDepth + 1)));

  // A page item counts the envelope's two levels: object and data array.
  Page page;
  // The page's object and its data array take two levels, so an item may nest maxNestingDepth - 2
  // deep; at maxNestingDepth - 1 the total is one too many.
  ASSERT_TRUE(splitPage(R"({"data":[)" + nestedArrays(maxNestingDepth - 2) + "]}", page));
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0], nestedArrays(maxNestingDepth - 2));
  EXPECT_FALSE(splitPage(R"({"data":[)" + nestedArrays(maxNestingDepth - 1) + "]}", page));
  // A key other than data still counts toward depth. maxNestingDepth arrays under the page object
  // reach maxNestingDepth + 1 levels, so the split refuses the page even though it copies no item
  // from that key.
  EXPECT_FALSE(splitPage(R"({"other":)" + nestedArrays(maxNestingDepth) + "}", page));
}

TEST(RawJsonDeep, IndentsDeepNestingLineByLine) {
  const int depth = 1000;
  std::string expected;
  for (int i = 0; i < depth - 1; ++i) expected.append(2 * i, ' ').append("[\n");
  expected.append(2 * (depth - 1), ' ').append("[]");
  for (int i = depth - 2; i >= 0; --i) expected.append("\n").append(2 * i, ' ').append("]");
  auto indented = indent(nestedArrays(depth));
  ASSERT_TRUE(indented);
  EXPECT_EQ(*indented, expected);
}

}  // namespace
}  // namespace quorvel::rawjson
