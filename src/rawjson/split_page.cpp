// splitPage: reads the envelope of a paged list answer and cuts its data array into the items' own bytes. The rest
// of the answer is checked by the value scanner without being written anywhere.
//
// Keys are matched and repeated keys resolved as the service's other clients (Go's encoding/json) do: the last
// occurrence wins; a null data empties the list, while a null next_cursor or has_more leaves the value from before
// unchanged. A syntax error anywhere wins over a value of the wrong type, which is only reported once the whole
// answer has been read.
#include <optional>

#include <fmt/format.h>

#include "rawjson/byte_scan.h"
#include "rawjson/decode_string.h"
#include "rawjson/rawjson.h"
#include "rawjson/value_scanner.h"
#include "rawjson/writers.h"

namespace quorvel::rawjson {

namespace {

using detail::skipSpace;

enum class Field { other, data, nextCursor, hasMore };

// The field a key names; keyBody is the key as written, without its quotes.
Field fieldNamed(std::string_view keyBody) {
  std::string key;
  if (keyBody.find('\\') != std::string_view::npos) {
    detail::appendDecodedString(key, keyBody);
    keyBody = key;
  }
  if (detail::keyNamesField(keyBody, "data")) return Field::data;
  if (detail::keyNamesField(keyBody, "next_cursor")) return Field::nextCursor;
  if (detail::keyNamesField(keyBody, "has_more")) return Field::hasMore;
  return Field::other;
}

// The kind of the JSON value whose first byte is c, as type errors name it.
std::string_view kindOf(char c) {
  switch (c) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

class PageSplitter {
 public:
  PageSplitter(std::string_view json, std::vector<std::string>& items)
      : end_(json.data() + json.size()), scanner_(end_, none_), items_(items), firstItem_(items.size()) {}

  // Reads the envelope object starting at p; returns the position after it, or null on a syntax error.
  const char* envelope(const char* p);

  const std::string& syntaxError() const { return scanner_.message(); }
  const std::optional<std::string>& typeError() const { return typeError_; }
  std::string& cursor() { return cursor_; }
  bool hasMore() const { return hasMore_; }

 private:
  const char* fieldValue(Field field, const char* p);
  const char* dataItems(const char* p);
  // Skips the value at p after noting, unless an earlier one is noted, that it cannot be the field's type.
  const char* wrongType(const char* p, std::string_view field, std::string_view type);

  const char* end_;
  detail::NoWriter none_;
  detail::ValueScanner<detail::NoWriter> scanner_;
  std::vector<std::string>& items_;
  std::size_t firstItem_;
  std::string cursor_;
  bool hasMore_ = false;
  std::optional<std::string> typeError_;
};

const char* PageSplitter::envelope(const char* p) {
  p = skipSpace(p + 1, end_);  // past '{'
  if (p != end_ && *p == '}') return p + 1;
  for (;;) {
    if (p == end_ || *p != '"') return scanner_.fail(p, "looking for beginning of object key string");
    const char* keyStart = p + 1;
    if (!(p = scanner_.string(p))) return nullptr;
    const Field field = fieldNamed(std::string_view(keyStart, static_cast<std::size_t>(p - 1 - keyStart)));
    p = skipSpace(p, end_);
    if (p == end_ || *p != ':') return scanner_.fail(p, "after object key");
    p = skipSpace(p + 1, end_);
    if (!(p = fieldValue(field, p))) return nullptr;
    p = skipSpace(p, end_);
    if (p != end_ && *p == ',') {
      p = skipSpace(p + 1, end_);
      continue;
    }
    if (p != end_ && *p == '}') return p + 1;
    return scanner_.fail(p, "after object key:value pair");
  }
}

const char* PageSplitter::fieldValue(Field field, const char* p) {
  if (p == end_) return scanner_.truncated();
  const char first = *p;
  switch (field) {
    case Field::data:
      if (first == '[') return dataItems(p);
      if (first == 'n') {
        items_.resize(firstItem_);
        return scanner_.value(p, 1);
      }
      return wrongType(p, "data", "array");
    case Field::nextCursor:
      if (first == '"') {
        const char* bodyStart = p + 1;
        if (!(p = scanner_.string(p))) return nullptr;
        cursor_.clear();
        detail::appendDecodedString(cursor_, std::string_view(bodyStart, static_cast<std::size_t>(p - 1 - bodyStart)));
        return p;
      }
      if (first == 'n') return scanner_.value(p, 1);
      return wrongType(p, "next_cursor", "string");
    case Field::hasMore:
      if (first == 't' || first == 'f') {
        hasMore_ = first == 't';
        return scanner_.value(p, 1);
      }
      if (first == 'n') return scanner_.value(p, 1);
      return wrongType(p, "has_more", "bool");
    case Field::other:
      break;
  }
  return scanner_.value(p, 1);
}

// The data array at p: each item is copied as written, without the white space around it. A later data array
// replaces the items of an earlier one.
const char* PageSplitter::dataItems(const char* p) {
  items_.resize(firstItem_);
  p = skipSpace(p + 1, end_);
  if (p != end_ && *p == ']') return p + 1;
  for (;;) {
    const char* itemStart = p;
    if (!(p = scanner_.value(p, 2))) return nullptr;
    items_.emplace_back(itemStart, p);
    p = skipSpace(p, end_);
    if (p != end_ && *p == ',') {
      p = skipSpace(p + 1, end_);
      continue;
    }
    if (p != end_ && *p == ']') return p + 1;
    return scanner_.fail(p, "after array element");
  }
}

const char* PageSplitter::wrongType(const char* p, std::string_view field, std::string_view type) {
  if (!typeError_) {
    typeError_ = fmt::format("json: cannot unmarshal {} into field {} of type {}", kindOf(*p), field, type);
  }
  return scanner_.value(p, 1);
}

}  // namespace

Result<void> splitPage(std::string_view json, Page& page) {
  const char* end = json.data() + json.size();
  const char* p = skipSpace(json.data(), end);
  if (p == end || *p != '{') {
    if (auto valid = validate(json); !valid) return valid;
    return fail(fmt::format("json: cannot unmarshal {} into a page of type object", kindOf(*p)));
  }
  const std::size_t firstItem = page.items.size();
  PageSplitter splitter(json, page.items);
  p = splitter.envelope(p);
  std::optional<std::string> error;
  if (p == nullptr) {
    error = splitter.syntaxError();
  } else if (p = skipSpace(p, end); p != end) {
    error = detail::syntaxErrorMessage(p, end, "after top-level value");
  } else {
    error = splitter.typeError();
  }
  if (error) {
    page.items.resize(firstItem);
    return fail(std::move(*error));
  }
  page.nextCursor = std::move(splitter.cursor());
  page.hasMore = splitter.hasMore();
  return {};
}

}  // namespace quorvel::rawjson
