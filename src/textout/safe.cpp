#include <cstdint>
#include <cstring>

#include "base/hex_escape.h"
#include "base/printable.h"
#include "base/utf8.h"
#include "textout/textout.h"

namespace quorvel::textout {

namespace {

// Printable ASCII: the bytes that are never escaped.
bool isPlain(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace

bool isSafe(std::string_view text) {
  // Eight bytes at a time: a byte below 0x20, or above 0x7E (which sets the top bit once 1 is added), is not plain.
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t below = (word - ones * 0x20) & ~word;
    const std::uint64_t above = (word + ones) | word;
    if (((below | above) & highBits) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (!isPlain(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendSafe(out, text);
  return out;
}

void appendSafe(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (isPlain(byte)) {  // the common case first: runs of plain ASCII pass through whole
      std::size_t runEnd = i + 1;
      while (runEnd < text.size() && isPlain(static_cast<unsigned char>(text[runEnd]))) ++runEnd;
      out.append(text, i, runEnd - i);
      i = runEnd;
      continue;
    }
    const utf8::Decoded d = utf8::decodeFirst(text.substr(i));
    if (!d.valid) {
      // A stray byte of 0x80..0x9F is a control character to terminals that read 8-bit codes.
      appendHexEscape(out, "\\x", byte, 2);
    } else if (d.rune == '\t') {
      out += "\\t";
    } else if (d.rune == '\n') {
      out += "\\n";
    } else if (d.rune == '\r') {
      out += "\\r";
    } else if (d.rune < 0x20 || d.rune == 0x7F) {
      appendHexEscape(out, "\\x", d.rune, 2);
    } else if ((d.rune >= 0x80 && d.rune < 0xA0) || isInvisibleFormatting(d.rune)) {
      // Invisible characters that reorder or hide text (U+202E, U+200B) could make a name look like another.
      appendCodePointEscape(out, d.rune);
    } else {
      out.append(text.substr(i, d.width));
    }
    i += d.width;
  }
}

}  // namespace quorvel::textout
