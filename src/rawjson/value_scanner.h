// The one-pass reader behind validate, compact, indent and splitPage: it checks the JSON grammar and hands every
// token to a writer as it goes, so output is written in the same pass that validates it. The kind of each open
// container is one bit per level, never a stack frame, so depth costs no recursion; nesting deeper than
// maxNestingDepth is refused, unless the scanner is made without that limit.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "rawjson/byte_scan.h"
#include "rawjson/rawjson.h"
#include "rawjson/syntax_error.h"

namespace quorvel::rawjson::detail {

// A depth limit that is never reached: the scanner then keeps its container kinds in memory that grows.
inline constexpr std::size_t noDepthLimit = std::numeric_limits<std::size_t>::max();

// The kind of each open container (true for an object), by level, 1-based.
template <std::size_t DepthLimit>
class LevelKinds {
 public:
  void set(std::size_t level, bool object) { bits_[level] = object; }
  bool operator[](std::size_t level) const { return bits_[level]; }

 private:
  std::bitset<DepthLimit + 1> bits_;
};

template <>
class LevelKinds<noDepthLimit> {
 public:
  void set(std::size_t level, bool object) {
    if (level >= bits_.size()) bits_.resize(2 * level + 64);
    bits_[level] = object;
  }
  bool operator[](std::size_t level) const { return bits_[level]; }

 private:
  std::vector<bool> bits_;
};

template <class Writer, std::size_t DepthLimit = maxNestingDepth>
class ValueScanner {
 public:
  ValueScanner(const char* end, Writer& writer) : end_(end), out_(writer) {}

  // Reads the one value that starts at p (white space before it already skipped), standing inside outerDepth
  // containers. Returns the position just after it, or null on a syntax error (see message()).
  const char* value(const char* p, int outerDepth = 0);

  // Reads the string whose opening quote is at p; returns the position after its closing quote, or null.
  const char* string(const char* p);

  // Reads the object whose "{" is at p member by member, for a caller that takes the members' values itself:
  // readValue(key, value) gets each key as written between its quotes and where its value begins, and returns
  // the position after the value, or null on a syntax error. Returns the position after the object, or null.
  template <class ReadValue>
  const char* object(const char* p, ReadValue&& readValue);

  // Records a syntax error at `at` (end of input when at is the end) and returns null.
  [[gnu::cold]] const char* fail(const char* at, std::string_view context) {
    message_ = syntaxErrorMessage(at, end_, context);
    return nullptr;
  }
  // Records that the input ended inside a value and returns null.
  [[gnu::cold]] const char* truncated() { return fail(end_, {}); }

  // The message of the last syntax error.
  const std::string& message() const { return message_; }

  Writer& writer() { return out_; }

 private:
  const char* member(const char* p);
  const char* escape(const char* p);
  const char* number(const char* p);
  const char* literal(const char* p, std::string_view word);
  const char* htmlEscape(const char* p, const char*& run);

  const char* end_;
  Writer& out_;
  LevelKinds<DepthLimit> isObject_;
  std::string message_;
};

template <class Writer, std::size_t DepthLimit>
const char* ValueScanner<Writer, DepthLimit>::value(const char* p, int outerDepth) {
  std::size_t level = 0;  // containers open inside this value
  const std::size_t outer = outerDepth > 0 ? static_cast<std::size_t>(outerDepth) : 0;
  const std::size_t levelLimit = outer >= DepthLimit ? 0 : DepthLimit - outer;
  for (;;) {
    // A value starts at p.
    if (p == end_) return truncated();
    switch (*p) {
      case '{':
      case '[': {
        const bool object = *p == '{';
        if (level == levelLimit) return fail(p, "exceeded max depth");
        ++level;
        isObject_.set(level, object);
        out_.put(*p);
        const char closer = object ? '}' : ']';
        p = skipSpace(p + 1, end_);
        if (p != end_ && *p == closer) {  // empty: stays "[]" or "{}"
          out_.put(closer);
          ++p;
          --level;
          break;
        }
        out_.firstItem(level);
        if (object && !(p = member(p))) return nullptr;
        continue;
      }
      case '"':
        if (!(p = string(p))) return nullptr;
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!(p = number(p))) return nullptr;
        break;
      case 't':
        if (!(p = literal(p, "true"))) return nullptr;
        break;
      case 'f':
        if (!(p = literal(p, "false"))) return nullptr;
        break;
      case 'n':
        if (!(p = literal(p, "null"))) return nullptr;
        break;
      default:
        return fail(p, "looking for beginning of value");
    }
    // A value ended at p: close the containers that end here, then go on to the next item or stop after the
    // outermost one.
    for (;;) {
      if (level == 0) return p;
      p = skipSpace(p, end_);
      if (p == end_) return truncated();
      const bool object = isObject_[level];
      if (*p == ',') {
        out_.nextItem(level);
        p = skipSpace(p + 1, end_);
        if (object && !(p = member(p))) return nullptr;
        break;
      }
      if (*p == (object ? '}' : ']')) {
        out_.close(*p, level);
        --level;
        ++p;
        continue;
      }
      return fail(p, object ? "after object key:value pair" : "after array element");
    }
  }
}

template <class Writer, std::size_t DepthLimit>
template <class ReadValue>
const char* ValueScanner<Writer, DepthLimit>::object(const char* p, ReadValue&& readValue) {
  p = skipSpace(p + 1, end_);
  if (p != end_ && *p == '}') return p + 1;
  for (;;) {
    if (p == end_ || *p != '"') return fail(p, "looking for beginning of object key string");
    const char* keyStart = p + 1;
    if (!(p = string(p))) return nullptr;
    const std::string_view key(keyStart, static_cast<std::size_t>(p - 1 - keyStart));
    p = skipSpace(p, end_);
    if (p == end_ || *p != ':') return fail(p, "after object key");
    p = skipSpace(p + 1, end_);
    if (!(p = readValue(key, p))) return nullptr;
    p = skipSpace(p, end_);
    if (p != end_ && *p == ',') {
      p = skipSpace(p + 1, end_);
      continue;
    }
    if (p != end_ && *p == '}') return p + 1;
    return fail(p, "after object key:value pair");
  }
}

// An object member up to its value: key, colon, and the white space before the value.
template <class Writer, std::size_t DepthLimit>
const char* ValueScanner<Writer, DepthLimit>::member(const char* p) {
  if (p == end_ || *p != '"') return fail(p, "looking for beginning of object key string");
  if (!(p = string(p))) return nullptr;
  p = skipSpace(p, end_);
  if (p == end_ || *p != ':') return fail(p, "after object key");
  out_.colon();
  return skipSpace(p + 1, end_);
}

template <class Writer, std::size_t DepthLimit>
const char* ValueScanner<Writer, DepthLimit>::string(const char* p) {
  // A writer that checks and writes a string in one pass takes it whole; one it refuses (having written nothing)
  // is read below, which finds what is wrong with it.
  if constexpr (requires { out_.string(p, end_); }) {
    if (const char* after = out_.string(p, end_)) return after;
  }
  const char* run = p;  // start of the bytes not yet handed to the writer
  ++p;
  for (;;) {
    p = findStringStop<Writer::html>(p, end_);
    if (p == end_) return truncated();
    const char c = *p;
    if (c == '"') {
      ++p;
      out_.raw(run, static_cast<std::size_t>(p - run));
      return p;
    }
    if (c == '\\') {
      if (!(p = escape(p))) return nullptr;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return fail(p, "in string literal");
    } else if constexpr (Writer::html) {
      p = htmlEscape(p, run);
    }
  }
}

// An escape sequence, checked and kept as written; p is at its backslash.
template <class Writer, std::size_t DepthLimit>
const char* ValueScanner<Writer, DepthLimit>::escape(const char* p) {
  if (++p == end_) return truncated();
  if (isShortEscape(*p)) return p + 1;
  if (*p != 'u') return fail(p, "in string escape code");
  for (int i = 1; i <= 4; ++i) {
    if (p + i == end_) return truncated();
    if (!isHexDigit(p[i])) return fail(p + i, "in \\u hexadecimal character escape");
  }
  return p + 5;
}

// One of the bytes HTML escaping stops at, at p (see htmlRewrite); run is moved past what was rewritten.
template <class Writer, std::size_t DepthLimit>
const char* ValueScanner<Writer, DepthLimit>::htmlEscape(const char* p, const char*& run) {
  const HtmlRewrite rewrite = htmlRewrite(p, end_);
  if (rewrite.escaped == nullptr) return p + 1;
  out_.raw(run, static_cast<std::size_t>(p - run));
  out_.raw(rewrite.escaped, 6);
  run = p + rewrite.length;
  return run;
}

// A number, checked against -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? and kept as written.
template <class Writer, std::size_t DepthLimit>
const char* ValueScanner<Writer, DepthLimit>::number(const char* p) {
  const char* start = p;
  if (*p == '-' && ++p == end_) return truncated();
  if (*p == '0') {
    ++p;
  } else if (isDigit(*p)) {
    while (++p != end_ && isDigit(*p)) {
    }
  } else {
    return fail(p, "in numeric literal");
  }
  if (p != end_ && *p == '.') {
    if (++p == end_ || !isDigit(*p)) return fail(p, "after decimal point in numeric literal");
    while (++p != end_ && isDigit(*p)) {
    }
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    if (++p != end_ && (*p == '+' || *p == '-')) ++p;
    if (p == end_ || !isDigit(*p)) return fail(p, "in exponent of numeric literal");
    while (++p != end_ && isDigit(*p)) {
    }
  }
  out_.raw(start, static_cast<std::size_t>(p - start));
  return p;
}

// true, false or null; its first letter has been seen at p.
template <class Writer, std::size_t DepthLimit>
const char* ValueScanner<Writer, DepthLimit>::literal(const char* p, std::string_view word) {
  // Each word has four or five letters: as written, they are one comparison of four bytes and maybe one more.
  if (static_cast<std::size_t>(end_ - p) >= word.size() && std::memcmp(p, word.data(), 4) == 0 &&
      (word.size() == 4 || p[4] == word[4])) {
    out_.raw(p, word.size());
    return p + word.size();
  }
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (p + i == end_) return truncated();
    if (p[i] != word[i]) {
      return fail(p + i, std::string("in literal ") + std::string(word) + " (expecting " +
                             quoteByte(static_cast<unsigned char>(word[i])) + ")");
    }
  }
  out_.raw(p, word.size());
  return p + word.size();
}

}  // namespace quorvel::rawjson::detail
