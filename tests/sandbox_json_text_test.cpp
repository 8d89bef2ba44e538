// JSON written straight into text gives the bytes nlohmann's dump() gives for the same value.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sandbox/json_text.h"

namespace quorvel::testing {
namespace {

using sandbox::JsonText;

TEST(SandboxJsonText, EscapesTextAsDumpDoes) {
  // The string built with an explicit length keeps its embedded NUL, which a plain literal would
  // stop at.
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      "\b\f\n\r\t",
      std::string("\x01\x1f\x7f nul:\0.", 9),
      "été ✓ 😀",
      "</script>",
  };
  for (const std::string& text : texts) {
    // dump() with no arguments writes UTF-8 unescaped and leaves "/" alone, so JsonText has to do
    // the same for "été" and "</script>".
    EXPECT_EQ(JsonText().string(text).text(), nlohmann::json(text).dump()) << text;
  }
}

TEST(SandboxJsonText, NestsObjectsAndArraysWithCommasWhereDumpPutsThem) {
  // INT64_MIN is written as -9223372036854775807LL - 1 because 9223372036854775808 does not fit in
  // a long long.
  nlohmann::json value = {{"a", nlohmann::json::array()},
                          {"b", {{{"x", -9223372036854775807LL - 1}}, {{"y", nullptr}}, nlohmann::json::object()}},
                          {"c", true},
                          {"d", {{"e", {1, 2}}, {"f", false}}}};
  JsonText json;
  json.beginObject().key("a").beginArray().endArray();
  json.key("b").beginArray();
  json.beginObject().key("x").number(INT64_MIN).endObject();
  json.beginObject().key("y").null().endObject();
  json.beginObject().endObject().endArray();
  json.key("c").boolean(true);
  // raw inserts its text unchanged, so it must match dump()'s own spacing, here "[1,2]" with no
  // blanks.
  json.key("d").beginObject().key("e").raw("[1,2]").key("f").boolean(false).endObject();
  json.endObject();
  EXPECT_EQ(json.text(), value.dump());
}

}  // namespace
}  // namespace quorvel::testing
