#include "rawjson/syntax_error.h"

#include <fmt/format.h>

#include "base/hex_escape.h"

namespace quorvel::rawjson::detail {

namespace {

// A code point from U+0080 to U+00FF that prints as itself: all from U+00A1 on but the soft hyphen. The C1
// controls and the no-break space are shown as escapes.
bool printsAsItself(unsigned char c) { return c >= 0xA1 && c != 0xAD; }

}  // namespace

std::string quoteByte(unsigned char c) {
  switch (c) {
    case '\'': return R"('\'')";
    case '\\': return R"('\\')";
    case '\a': return R"('\a')";
    case '\b': return R"('\b')";
    case '\f': return R"('\f')";
    case '\n': return R"('\n')";
    case '\r': return R"('\r')";
    case '\t': return R"('\t')";
    case '\v': return R"('\v')";
    default: break;
  }
  auto escaped = [c](std::string_view prefix, int digits) {
    std::string out = "'";
    appendHexEscape(out, prefix, c, digits);
    return out + "'";
  };
  if (c < 0x20 || c == 0x7F) return escaped("\\x", 2);
  if (c < 0x80) return fmt::format("'{}'", static_cast<char>(c));
  if (!printsAsItself(c)) return escaped("\\u", 4);
  const char utf8[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  return fmt::format("'{}'", std::string_view(utf8, 2));
}

std::string syntaxErrorMessage(const char* at, const char* end, std::string_view context) {
  if (at == end) return "unexpected end of JSON input";
  return fmt::format("invalid character {} {}", quoteByte(static_cast<unsigned char>(*at)), context);
}

}  // namespace quorvel::rawjson::detail
