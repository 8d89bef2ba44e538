// peekPageTail: a page's has_more and cursor read backwards from its end, so that the next page can be asked for
// before the items of this one are read. Lists put the envelope's scalar members after the data array, so the
// members read here are the last ones, and the first occurrence found is the one that counts (the last wins).
#include <optional>

#include "rawjson/decode_string.h"
#include "rawjson/page_fields.h"
#include "rawjson/rawjson.h"

namespace quorvel::rawjson {

namespace {

using detail::Field;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A backward reader over [begin, p).
class BackwardReader {
 public:
  BackwardReader(const char* begin, const char* end) : begin_(begin), p_(end) {}

  bool atBegin() const { return p_ == begin_; }
  char last() const { return p_[-1]; }

  void skipSpace() {
    while (p_ != begin_ && isSpace(p_[-1])) --p_;
  }

  // Consumes c when it is the last character.
  bool take(char c) {
    if (p_ == begin_ || p_[-1] != c) return false;
    --p_;
    return true;
  }

  // A string ending just before p: its body, without quotes. Inside a string every quote is escaped, so the
  // opening quote is the nearest one before the end that follows an even number of backslashes.
  std::optional<std::string_view> string() {
    if (!take('"')) return std::nullopt;
    const char* close = p_;
    while (p_ != begin_) {
      --p_;
      if (*p_ != '"') continue;
      std::size_t backslashes = 0;
      for (const char* q = p_; q != begin_ && q[-1] == '\\'; --q) ++backslashes;
      if (backslashes % 2 == 0) return std::string_view(p_ + 1, static_cast<std::size_t>(close - p_ - 1));
    }
    return std::nullopt;
  }

  // A literal or number ending just before p.
  std::string_view scalar() {
    const char* end = p_;
    while (p_ != begin_ && !isSpace(p_[-1]) && p_[-1] != ':') --p_;
    return std::string_view(p_, static_cast<std::size_t>(end - p_));
  }

 private:
  const char* begin_;
  const char* p_;
};

}  // namespace

std::optional<PageTail> peekPageTail(std::string_view json) {
  BackwardReader reader(json.data(), json.data() + json.size());
  reader.skipSpace();
  if (!reader.take('}')) return std::nullopt;
  std::optional<bool> hasMore;
  std::optional<std::string_view> cursor;  // the string's body as written
  bool wholeObject = false;
  for (;;) {
    reader.skipSpace();
    if (reader.take('{')) {  // an empty envelope
      reader.skipSpace();
      wholeObject = reader.atBegin();
      break;
    }
    if (reader.atBegin()) return std::nullopt;
    char last = reader.last();
    if (last == ']' || last == '}') break;  // the items: everything before is left to splitPage
    std::optional<std::string_view> text;
    std::string_view scalar;
    if (last == '"') {
      if (!(text = reader.string())) return std::nullopt;
    } else {
      scalar = reader.scalar();
    }
    reader.skipSpace();
    if (!reader.take(':')) return std::nullopt;
    reader.skipSpace();
    auto key = reader.string();
    if (!key) return std::nullopt;
    Field field = detail::fieldNamed(*key);
    if (field == Field::hasMore && !hasMore) {
      if (scalar == "true") hasMore = true;
      else if (scalar == "false") hasMore = false;
      else return std::nullopt;  // null keeps an earlier value, a wrong type is splitPage's to report
    } else if (field == Field::nextCursor && !cursor) {
      if (!text) return std::nullopt;
      cursor = text;
    }
    reader.skipSpace();
    if (reader.take(',')) continue;
    if (!reader.take('{')) return std::nullopt;
    reader.skipSpace();
    wholeObject = reader.atBegin();
    if (!wholeObject) return std::nullopt;
    break;
  }
  // A member not found at the end may still come earlier, unless the whole envelope was read.
  if (!hasMore && !wholeObject) return std::nullopt;
  PageTail tail;
  tail.hasMore = hasMore.value_or(false);
  if (tail.hasMore) {
    if (!cursor && !wholeObject) return std::nullopt;
    if (cursor) detail::appendDecodedString(tail.nextCursor, *cursor);
  }
  return tail;
}

}  // namespace quorvel::rawjson
