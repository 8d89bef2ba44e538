// The quick way to check one value of a page's items: the value scanner's grammar in one loop with its state in
// locals, for the common case. It takes only what it can check whole without the scanner's means (a value nested
// no deeper than 64 levels, with no fault in it); whatever it does not take it leaves, for the value scanner to
// read again and to tell what is wrong. It writes nothing, but may note for the indenter where the value's
// brackets, commas and colons lie (Marks).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rawjson/byte_scan.h"

namespace quorvel::rawjson::detail {

// The string whose opening quote is at p, escapes checked: the position after its closing quote, or null.
inline const char* checkStringQuick(const char* p, const char* const end) {
  ++p;
  for (;;) {
    p = findStringStop<false>(p, end);
    if (p == end) return nullptr;
    if (*p == '"') return p + 1;
    if (*p != '\\' || end - p < 2) return nullptr;  // a control byte, or an escape cut short
    if (isShortEscape(p[1])) {
      p += 2;
    } else if (isUnicodeEscape(p, end)) {
      p += 6;
    } else {
      return nullptr;
    }
  }
}

// The number at p, checked against -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?: the position after it, or null.
inline const char* checkNumberQuick(const char* p, const char* const end) {
  if (*p == '-' && ++p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (isDigit(*p)) {
    while (++p != end && isDigit(*p)) {
    }
  } else {
    return nullptr;
  }
  if (p != end && *p == '.') {
    if (++p == end || !isDigit(*p)) return nullptr;
    while (++p != end && isDigit(*p)) {
    }
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    if (++p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (++p != end && isDigit(*p)) {
    }
  }
  return p;
}

// The kinds of the containers open inside a value, up to 64 levels, one bit each: no stack to grow.
class OpenContainers {
 public:
  static constexpr std::size_t maxLevels = 64;

  // Opens a container inside the innermost one; false, with nothing opened, beyond maxLevels.
  bool open(bool object) {
    if (level_ == maxLevels) return false;
    ++level_;
    const std::uint64_t bit = std::uint64_t{1} << (level_ - 1);
    objects_ = object ? objects_ | bit : objects_ & ~bit;
    inObject_ = object;
    return true;
  }
  // Closes the innermost container; whether one is still open.
  bool close() {
    --level_;
    inObject_ = level_ != 0 && ((objects_ >> (level_ - 1)) & 1) != 0;
    return level_ != 0;
  }
  bool none() const { return level_ == 0; }
  bool inObject() const { return inObject_; }
  // The bracket that closes the innermost container.
  char closer() const { return inObject_ ? '}' : ']'; }

 private:
  std::uint64_t objects_ = 0;  // bit n-1: the container open at level n is an object
  std::size_t level_ = 0;
  bool inObject_ = false;
};

// What the quick check notes as it goes: nothing.
struct NoMarks {
  void mark(const char*) {}
  void spaced() {}
};

// Checks the value at p (white space before it skipped): the position after it, or null when it leaves the value
// to the scanner. White space between tokens is looked for only where the compact form's next byte is not found.
// marks.mark(at) is told of each bracket, comma and colon outside strings, in order, and marks.spaced() of any
// white space between tokens.
template <class Marks = NoMarks>
inline const char* checkValueQuick(const char* p, const char* const end, Marks&& marks = NoMarks{}) {
  OpenContainers open;
  // An object member up to its value: key, colon, and the white space before the value.
  auto member = [end, &marks](const char* at) __attribute__((always_inline)) -> const char* {
    if (at != end && *at != '"') {
      marks.spaced();
      at = skipSpace(at, end);
    }
    if (at == end || *at != '"' || !(at = checkStringQuick(at, end))) return nullptr;
    if (at != end && *at != ':') {
      marks.spaced();
      at = skipSpace(at, end);
    }
    if (at == end || *at != ':') return nullptr;
    marks.mark(at);
    return at + 1;
  };
  for (;;) {
    // A value starts at p.
    if (p == end) return nullptr;
    if (*p == '"') {  // the most common value, before the others' dispatch
      if (!(p = checkStringQuick(p, end))) return nullptr;
    } else switch (*p) {
      case '{':
      case '[': {
        const bool object = *p == '{';
        const char closer = object ? '}' : ']';
        marks.mark(p);
        ++p;
        if (p != end && isSpace(*p)) {
          marks.spaced();
          p = skipSpace(p, end);
        }
        if (p != end && *p == closer) {  // empty
          marks.mark(p);
          ++p;
          break;
        }
        if (!open.open(object) || (object && !(p = member(p)))) return nullptr;
        continue;
      }
      case 't':
      case 'n':
      case 'f': {
        const std::size_t length = literalLength(p, end);
        if (length == 0) return nullptr;
        p += length;
        break;
      }
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        marks.spaced();
        p = skipSpace(p, end);
        continue;
      default:
        if (!(p = checkNumberQuick(p, end))) return nullptr;
    }
    // A value ended at p: close the containers that end here, then go on to the next item or stop after the
    // outermost one.
    for (;;) {
      if (open.none()) return p;
      if (p == end) return nullptr;
      if (*p == ',') {
        marks.mark(p);
        ++p;
        if (open.inObject() && !(p = member(p))) return nullptr;
        break;
      }
      if (*p == open.closer()) {
        marks.mark(p);
        ++p;
        open.close();
        continue;
      }
      if (!isSpace(*p)) return nullptr;
      marks.spaced();
      p = skipSpace(p, end);
    }
  }
}

}  // namespace quorvel::rawjson::detail
