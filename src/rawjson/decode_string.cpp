#include "rawjson/decode_string.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "rawjson/byte_scan.h"

namespace quorvel::rawjson::detail {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The four hex digits at text[at..at+4) (checked by the scanner), or -1 when they are not there or not hex.
int hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int r = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!isHexDigit(text[i])) return -1;
    r = r * 16 + hexValue(text[i]);
  }
  return r;
}

bool inRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The length of the valid UTF-8 sequence at text[at] (lead byte 0x80 or above), or 0 when it is not valid:
// overlong forms, surrogates and code points above U+10FFFF are not.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) -> unsigned char {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  if (inRange(lead, 0xC2, 0xDF)) return inRange(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (inRange(lead, 0xE0, 0xEF)) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return inRange(byte(1), low, high) && inRange(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (inRange(lead, 0xF0, 0xF4)) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return inRange(byte(1), low, high) && inRange(byte(2), 0x80, 0xBF) && inRange(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

bool isSurrogate(int r) { return r >= 0xD800 && r < 0xE000; }

// A \u escape at body[at] (its backslash); appends its code point and returns the length consumed.
std::size_t appendUnicodeEscape(std::string& out, std::string_view body, std::size_t at) {
  const int r = hex4(body, at + 2);
  if (r < 0) return 2;  // not reached for checked input
  if (!isSurrogate(r)) {
    utf8::appendEncoded(out, static_cast<std::uint32_t>(r));
    return 6;
  }
  if (r < 0xDC00 && body.substr(at + 6, 2) == "\\u") {
    const int low = hex4(body, at + 8);
    if (low >= 0xDC00 && low < 0xE000) {
      utf8::appendEncoded(out, 0x10000 + ((static_cast<std::uint32_t>(r) - 0xD800) << 10) + (low - 0xDC00));
      return 12;
    }
  }
  out += replacementCharacter;  // a lone surrogate; what follows it is decoded on its own
  return 6;
}

char simpleEscape(char c) {
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;  // '"', '\\', '/'
  }
}

}  // namespace

std::size_t plainRunEnd(std::string_view body, std::size_t from) {
  // Eight bytes at a time: a word with a byte of the top bit set, or a byte equal to the backslash, ends the run.
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highBits = 0x8080808080808080u;
  std::size_t i = from;
  for (std::uint64_t word; i + 8 <= body.size(); i += 8) {
    std::memcpy(&word, body.data() + i, 8);
    const std::uint64_t backslashes = word ^ (ones * '\\');
    if ((((backslashes - ones) & ~backslashes) | word) & highBits) break;
  }
  while (i < body.size() && body[i] != '\\' && static_cast<unsigned char>(body[i]) < 0x80) ++i;
  return i;
}

bool needsDecoding(std::string_view body) {
  // Keys and short texts are most of what is asked about: they are read in words that may overlap, with no byte
  // by byte tail. A word has a backslash or a byte above ASCII when this leaves a top bit set.
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highBits = 0x8080808080808080u;
  auto special = [](std::uint64_t word) {
    const std::uint64_t backslashes = word ^ (ones * '\\');
    return ((((backslashes - ones) & ~backslashes) | word) & highBits) != 0;
  };
  const char* p = body.data();
  const std::size_t n = body.size();
  if (n >= 8) {
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      if (special(word)) return true;
    }
    std::memcpy(&word, p + n - 8, 8);
    return special(word);
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return special(head | (std::uint64_t{tail} << 32));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\\' || static_cast<unsigned char>(p[i]) >= 0x80) return true;
  }
  return false;
}

void appendDecodedString(std::string& out, std::string_view body) {
  // Most texts are plain ASCII without escapes: taken whole.
  if (!needsDecoding(body)) {
    out.append(body);
    return;
  }
  std::size_t i = 0;
  while (i < body.size()) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c == '\\' && i + 1 < body.size()) {
      if (body[i + 1] == 'u') {
        i += appendUnicodeEscape(out, body, i);
      } else {
        out += simpleEscape(body[i + 1]);
        i += 2;
      }
    } else if (c < 0x80) {
      const std::size_t runEnd = plainRunEnd(body, i + 1);
      out.append(body.substr(i, runEnd - i));
      i = runEnd;
    } else if (const std::size_t length = utf8SequenceLength(body, i); length != 0) {
      out.append(body.substr(i, length));
      i += length;
    } else {
      out += replacementCharacter;
      ++i;
    }
  }
}

bool keyNamesField(std::string_view key, std::string_view name) {
  struct Fold {
    std::string_view utf8;
    char letter;
  };
  static constexpr Fold folds[] = {{"\xC5\xBF", 's'}, {"\xE2\x84\xAA", 'k'}};
  std::size_t i = 0;
  for (const char want : name) {
    if (i == key.size()) return false;
    const char c = key[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != want) return false;
      ++i;
      continue;
    }
    bool folded = false;
    for (const Fold& fold : folds) {
      if (fold.letter == want && key.substr(i).starts_with(fold.utf8)) {
        i += fold.utf8.size();
        folded = true;
        break;
      }
    }
    if (!folded) return false;
  }
  return i == key.size();
}

}  // namespace quorvel::rawjson::detail
