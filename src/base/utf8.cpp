/*
 * Decodes, counts and encodes UTF-8. decodeFirst holds the one validity rule; countCodePoints
 * steps through text with it, so it counts exactly as cutForMessage does, each invalid byte as one
 * code point. appendEncoded goes the other way and trusts its caller to pass a code point that can
 * be encoded.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace quorvel::utf8 {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Decoded decodeFirst(std::string_view text) {
  if (text.empty()) return {0xFFFD, 0, false};
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1, true};

  const Decoded invalid{0xFFFD, 1, false};
  std::size_t width;
  char32_t rune;
  // The second byte's range is narrower after some lead bytes: that is what rules out overlong forms,
  // surrogates (ED A0..BF) and values past U+10FFFF (F4 90..).
  unsigned char low = 0x80, high = 0xBF;
  // Lead bytes 80..C1 (stray continuations and the overlong C0 and C1) and F5..FF reach the final
  // else and are invalid.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
    rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    rune = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    rune = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return invalid;
  }
  // A sequence cut off by the end of text is caught here, before any byte past the first is read.
  if (text.size() < width) return invalid;
  const auto b1 = static_cast<unsigned char>(text[1]);
  if (b1 < low || b1 > high) return invalid;
  // Example E2 80 A8: the lead leaves 2, the second byte makes 0x80, and the third makes 0x2028.
  rune = (rune << 6) | (b1 & 0x3F);
  for (std::size_t i = 2; i < width; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Only the second byte has a narrowed range; later bytes need only be continuations.
    if (!isContinuation(b)) return invalid;
    rune = (rune << 6) | (b & 0x3F);
  }
  return {rune, width, true};
}

std::size_t countCodePoints(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  // Eight ASCII bytes at a time while they last: most texts are all ASCII.
  constexpr std::uint64_t highBits = 0x8080808080808080u;
  // A break skips the i += 8, so i stays at the start of the word holding a non-ASCII byte and the
  // byte loop reads that word again; a tail under 8 bytes also goes to that loop.
  for (std::uint64_t word; i + 8 <= text.size(); i += 8, count += 8) {
    // memcpy reads the eight bytes without any alignment requirement on text.data().
    std::memcpy(&word, text.data() + i, 8);
    if ((word & highBits) != 0) break;
  }
  for (; i < text.size(); ++count) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // An invalid byte has width 1, so it counts once and the next byte is read as a new start.
    i += byte < 0x80 ? 1 : decodeFirst(text.substr(i)).width;
  }
  return count;
}

void appendEncoded(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    // Example U+20AC: 0x20AC >> 12 is 2, giving E2, then 0x82 and 0xAC, so E2 82 AC.
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

}  // namespace quorvel::utf8
