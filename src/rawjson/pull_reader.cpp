/*
 * Reads JSON a piece at a time from a text held as two pointers, after a leading UTF-8 byte order
 * mark and white space are dropped. Unchecked objects go through members(), which checks each
 * member's value with a value scanner built on first use; its message and NumberWatch's tooLarge
 * text stay readable afterwards. Text already checked is walked by position alone: checkedMembers,
 * skipChecked, afterString and the element helpers step over strings, brackets and commas. Strings
 * are copied as they stand when plain, else decoded.
 */
#include "rawjson/pull_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "rawjson/decode_string.h"
#include "rawjson/value_scanner.h"
#include "rawjson/writers.h"

namespace quorvel::rawjson {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace

using detail::NumberWatch;

// Arrays inside a member's value may nest to any depth: a decoder skips what it does not read, however deep.
struct PullReader::Scanner {
  NumberWatch numbers;
  detail::ValueScanner<NumberWatch, detail::noDepthLimit> scanner;
  explicit Scanner(const char* end) : scanner(end, numbers) {}
};

PullReader::PullReader(std::string_view text) : start_(text.data()), end_(text.data() + text.size()) {
  if (text.starts_with(byteOrderMark)) start_ += byteOrderMark.size();
  start_ = detail::skipSpace(start_, end_);
}

PullReader::~PullReader() = default;

bool PullReader::onlySpaceFrom(const char* p) const { return detail::skipSpace(p, end_) == end_; }

// Made on first use and kept. Before any scan, message() and numberTooLarge() give an empty string
// and an empty view.
PullReader::Scanner& PullReader::scanner() {
  if (!scanner_) scanner_ = std::make_unique<Scanner>(end_);
  return *scanner_;
}

const std::string& PullReader::message() const {
  static const std::string none;
  return scanner_ ? scanner_->scanner.message() : none;
}

std::string_view PullReader::numberTooLarge() const { return scanner_ ? scanner_->numbers.tooLarge : std::string_view(); }

// members is cleared first, so after a fault it holds only the members read before it.
const char* PullReader::members(const char* p, std::vector<Member>& members) {
  auto& scanner = this->scanner().scanner;
  members.clear();
  if (p == end_ || *p != '{') return scanner.fail(p, "looking for beginning of value");
  return scanner.object(p, [&](std::string_view rawKey, const char* value) {
    Member& member = members.emplace_back();
    setKey(rawKey, member);
    member.value = value;
    return scanner.value(value, 1);
  });
}

void PullReader::setKey(std::string_view rawKey, Member& member) {
  member.rawKey = rawKey;
  // decodedKey is refilled only when the key holds an escape or a byte above ASCII; otherwise it
  // keeps old contents and rawKey alone is the key's text.
  member.decoded = detail::needsDecoding(rawKey);
  if (member.decoded) {
    member.decodedKey.clear();
    detail::appendDecodedString(member.decodedKey, rawKey);
  }
}

// Expects p at the '{' of checked text, and takes any byte after a key as its colon. For {"a":1}
// it records key a, value at 1, and returns past the '}'.
const char* PullReader::checkedMembers(const char* p, std::vector<Member>& members) const {
  members.clear();
  p = detail::skipSpace(p + 1, end_);
  while (p != end_ && *p == '"') {
    Member& member = members.emplace_back();
    const char* afterKey = afterString(p);
    setKey(std::string_view(p + 1, static_cast<std::size_t>(afterKey - 1 - (p + 1))), member);
    p = detail::skipSpace(afterKey, end_);
    if (p != end_) ++p;  // the colon
    member.value = p = detail::skipSpace(p, end_);
    p = detail::skipSpace(skipChecked(p), end_);
    if (p != end_ && *p == ',') p = detail::skipSpace(p + 1, end_);
  }
  return p == end_ ? p : p + 1;  // after the closing brace
}

const char* PullReader::afterString(const char* p) const {
  ++p;
  for (;;) {
    p = detail::findStringStop<false>(p, end_);
    if (p == end_) return p;  // not reached in checked text
    if (*p == '"') return p + 1;
    // A backslash carries the byte after it, so an escaped quote never ends the string. The bound
    // check keeps a trailing backslash inside end_.
    p += *p == '\\' && p + 1 != end_ ? 2 : 1;
  }
}

const char* PullReader::skipChecked(const char* p) const {
  std::size_t depth = 0;
  while (p != end_) {
    switch (*p) {
      case '"':
        p = afterString(p);
        break;
      case '{':
      case '[':
        ++depth;
        ++p;
        break;
      case '}':
      case ']':
        if (depth == 0) return p;  // the end of the enclosing container: the value was a number or literal
        --depth;
        ++p;
        break;
      case ',':
        if (depth == 0) return p;
        ++p;
        break;
      default:
        if (depth == 0 && detail::isSpace(*p)) return p;
        ++p;
    }
    // A string or container ends the value once depth is back to zero. For [1,[2]], from the first
    // '[' this returns just past the last ']'; a number instead stops at a comma, closing bracket
    // or blank.
    if (depth == 0 && (p[-1] == '"' || p[-1] == '}' || p[-1] == ']')) return p;
  }
  return p;
}

const char* PullReader::string(const char* p, std::string& out) const {
  // Most strings are plain ASCII without escapes: found and taken in one pass.
  const char* body = p + 1;
  // Only when the first stop is the closing quote; otherwise decodedString walks the string again
  // from p.
  if (const char* stop = detail::findPlainStringEnd(body, end_); stop != end_ && *stop == '"') {
    out.assign(body, stop);
    return stop + 1;
  }
  return decodedString(p, out);
}

const char* PullReader::decodedString(const char* p, std::string& out) const {
  const char* after = afterString(p);
  const char* body = p + 1;
  const char* bodyEnd = after > body && after[-1] == '"' ? after - 1 : after;  // unterminated only if unchecked
  out.clear();
  detail::appendDecodedString(out, std::string_view(body, static_cast<std::size_t>(bodyEnd - body)));
  return after;
}

std::string_view PullReader::number(const char* p) const {
  const char* q = p;
  while (q != end_ && (detail::isDigit(*q) || *q == '-' || *q == '+' || *q == '.' || *q == 'e' || *q == 'E')) ++q;
  return std::string_view(p, static_cast<std::size_t>(q - p));
}

const char* PullReader::firstElement(const char* p, const char*& after) const {
  p = detail::skipSpace(p + 1, end_);
  if (p != end_ && *p == ']') {
    after = p + 1;
    return nullptr;
  }
  return p;
}

const char* PullReader::nextElement(const char* p, const char*& after) const {
  p = detail::skipSpace(p, end_);
  if (p != end_ && *p == ',') return detail::skipSpace(p + 1, end_);
  // At end_, after is end_ itself and never beyond the text.
  after = p == end_ ? p : p + 1;
  return nullptr;
}

}  // namespace quorvel::rawjson
