// The one way escapes with hexadecimal digits are written: \x1b, \u0085, \U000e0001.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Appends prefix and the low `digits` hexadecimal digits of value, lower case, leading zeros kept.
inline void appendHexEscape(std::string& out, std::string_view prefix, char32_t value, int digits) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hexDigits[(value >> shift) & 0xF];
}

// Appends a code point as \u and four digits, or past U+FFFF as \U and eight: \u202e, \U000e0001.
inline void appendCodePointEscape(std::string& out, char32_t rune) {
  if (rune < 0x10000) {
    appendHexEscape(out, "\\u", rune, 4);
  } else {
    appendHexEscape(out, "\\U", rune, 8);
  }
}

}  // namespace quorvel
