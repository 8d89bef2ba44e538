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

// Whether the JSON number is too large for a double.
bool tooLargeForDouble(std::string_view number) {
  // Without an exponent, only more than 309 digits reach 1.8e308.
  if (number.size() <= 309 && number.find_first_of("eE") == std::string_view::npos) return false;
  return std::isinf(std::strtod(std::string(number).c_str(), nullptr));
}

}  // namespace

// Checks the grammar only, and notes the first number too large for a double.
struct NumberWatch : detail::NoWriter {
  std::string_view tooLarge;

  // Hands over every string, number and literal; a number is the one that starts with a digit or "-".
  void raw(const char* p, std::size_t n) {
    if (!tooLarge.empty() || (*p != '-' && !detail::isDigit(*p))) return;
    if (tooLargeForDouble(std::string_view(p, n))) tooLarge = std::string_view(p, n);
  }
};

// Arrays inside a member's value may nest to any depth: a decoder skips what it does not read, however deep.
struct PullReader::Scanner {
  NumberWatch numbers;
  detail::ValueScanner<NumberWatch, detail::noDepthLimit> scanner;
  explicit Scanner(const char* end) : scanner(end, numbers) {}
};

PullReader::PullReader(std::string_view text)
    : start_(text.data()), end_(text.data() + text.size()), scanner_(std::make_unique<Scanner>(end_)) {
  if (text.starts_with(byteOrderMark)) start_ += byteOrderMark.size();
  start_ = detail::skipSpace(start_, end_);
}

PullReader::~PullReader() = default;

bool PullReader::onlySpaceFrom(const char* p) const { return detail::skipSpace(p, end_) == end_; }

ValueKind PullReader::kind(const char* p) {
  switch (*p) {
    case '{': return ValueKind::object;
    case '[': return ValueKind::array;
    case '"': return ValueKind::string;
    case 't':
    case 'f': return ValueKind::boolean;
    case 'n': return ValueKind::null;
    default: return ValueKind::number;
  }
}

const std::string& PullReader::message() const { return scanner_->scanner.message(); }

std::string_view PullReader::numberTooLarge() const { return scanner_->numbers.tooLarge; }

const char* PullReader::members(const char* p, std::vector<Member>& members) {
  auto& scanner = scanner_->scanner;
  members.clear();
  if (p == end_ || *p != '{') return scanner.fail(p, "looking for beginning of value");
  p = detail::skipSpace(p + 1, end_);
  if (p != end_ && *p == '}') return p + 1;
  for (;;) {
    if (p == end_ || *p != '"') return scanner.fail(p, "looking for beginning of object key string");
    const char* afterKey = scanner.string(p);
    if (afterKey == nullptr) return nullptr;
    Member& member = members.emplace_back();
    p = detail::skipSpace(key(p, afterKey, member), end_);
    if (p == end_ || *p != ':') return scanner.fail(p, "after object key");
    member.value = p = detail::skipSpace(p + 1, end_);
    if (!(p = scanner.value(p, 1))) return nullptr;
    p = detail::skipSpace(p, end_);
    if (p == end_) return scanner.truncated();
    if (*p == '}') return p + 1;
    if (*p != ',') return scanner.fail(p, "after object key:value pair");
    p = detail::skipSpace(p + 1, end_);
  }
}

const char* PullReader::key(const char* p, const char* after, Member& member) const {
  member.rawKey = std::string_view(p + 1, static_cast<std::size_t>(after - 1 - (p + 1)));
  member.decoded = std::ranges::any_of(member.rawKey, [](char c) { return c == '\\' || c & 0x80; });
  if (member.decoded) detail::appendDecodedString(member.decodedKey, member.rawKey);
  return after;
}

const char* PullReader::checkedMembers(const char* p, std::vector<Member>& members) const {
  // Only skipping with numbers watched changes the reader; this does not.
  return const_cast<PullReader*>(this)->listChecked<false>(p, members);
}

const char* PullReader::checkedMembersWatchingNumbers(const char* p, std::vector<Member>& members) {
  return listChecked<true>(p, members);
}

template <bool WatchNumbers>
const char* PullReader::listChecked(const char* p, std::vector<Member>& members) {
  members.clear();
  p = detail::skipSpace(p + 1, end_);
  while (p != end_ && *p == '"') {
    Member& member = members.emplace_back();
    p = detail::skipSpace(key(p, afterString(p), member), end_);
    if (p != end_) ++p;  // the colon
    member.value = p = detail::skipSpace(p, end_);
    p = detail::skipSpace(skipChecked<WatchNumbers>(p), end_);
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
    p += *p == '\\' && p + 1 != end_ ? 2 : 1;
  }
}

template <bool WatchNumbers>
const char* PullReader::skipChecked(const char* p) {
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
        if constexpr (WatchNumbers) {
          if (*p == '-' || detail::isDigit(*p)) {
            const std::string_view spelling = number(p);
            auto& tooLarge = scanner_->numbers.tooLarge;
            if (tooLarge.empty() && tooLargeForDouble(spelling)) tooLarge = spelling;
            p += spelling.size();
            if (depth == 0) return p;
            break;
          }
        }
        if (depth == 0 && detail::isSpace(*p)) return p;
        ++p;
    }
    if (depth == 0 && (p[-1] == '"' || p[-1] == '}' || p[-1] == ']')) return p;
  }
  return p;
}

const char* PullReader::string(const char* p, std::string& out) const {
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
  after = p == end_ ? p : p + 1;
  return nullptr;
}

}  // namespace quorvel::rawjson
