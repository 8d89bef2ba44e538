// UTF-8 decoding one code point at a time, with the same idea of "invalid" everywhere text is escaped or
// measured: overlong forms, surrogates, values past U+10FFFF and cut-off sequences are invalid, and each
// invalid byte counts on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::utf8 {

struct Decoded {
  char32_t rune = 0;  // the code point; U+FFFD when invalid
  std::size_t width = 0;  // bytes taken: 1 to 4, 1 for an invalid byte, 0 for an empty text
  bool valid = false;
};

// The code point at the start of text. An invalid sequence takes only its first byte, so decoding goes on
// at the next one.
Decoded decodeFirst(std::string_view text);

// The number of code points in text, each invalid byte counted as one.
std::size_t countCodePoints(std::string_view text);

// Appends the UTF-8 form of rune (at most U+10FFFF, not a surrogate: the caller's to check) to out.
void appendEncoded(std::string& out, char32_t rune);

}  // namespace quorvel::utf8
