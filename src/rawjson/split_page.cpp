// splitPage: reads the envelope of a paged list answer and cuts its data array into the items' own bytes. The rest
// of the answer is checked by the value scanner without being written anywhere.
//
// Keys are matched and repeated keys resolved as the service's other clients (Go's encoding/json) do: the last
// occurrence wins; a null data empties the list, while a null next_cursor or has_more leaves the value from before
// unchanged. A syntax error anywhere wins over a value of the wrong type, which is only reported once the whole
// answer has been read.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "rawjson/byte_scan.h"
#include "rawjson/check_value.h"
#include "rawjson/decode_string.h"
#include "rawjson/indent_in_string.h"
#include "rawjson/page_fields.h"
#include "rawjson/rawjson.h"
#include "rawjson/structural_index.h"
#include "rawjson/value_scanner.h"
#include "rawjson/writers.h"

namespace quorvel::rawjson {

namespace {

using detail::skipSpace;

using detail::Field;
using detail::fieldNamed;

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

// The scanner that reads a page's envelope and, unless the sink has one of its own, its items. A sink names what
// the scanner hands its tokens to (Watch).
template <class Sink>
using PageScanner = detail::ValueScanner<typename Sink::Watch>;

// Notes where an item's brackets, commas and colons lie, as offsets from its start, into room for a mark at every
// byte of the page; and whether white space stood between the item's tokens.
struct MarkRecorder {
  std::uint32_t* cur;
  const char* itemStart;
  bool compact = true;

  void mark(const char* at) { *cur++ = static_cast<std::uint32_t>(at - itemStart); }
  void spaced() { compact = false; }
};

// Keeps each data item as its own bytes, or as a view into the page; a view with its marks where the item is
// written in the compact form and the page is short enough for offsets of 32 bits. The marks of a failed item are
// left where later ones overwrite them.
template <class Items>
class KeptItems {
 public:
  using Watch = detail::NoWriter;
  static constexpr bool views = std::is_same_v<Items, std::vector<ItemView>>;

  KeptItems(Items& items, std::string_view json, std::unique_ptr<std::uint32_t[]>* marks = nullptr)
      : items_(items), first_(items.size()), end_(json.data() + json.size()) {
    if (marks != nullptr && items.empty() && json.size() < std::uint32_t{0xFFFFFFFF}) {
      // A mark for every byte, so that noting one never looks for room: only the few written are touched.
      *marks = std::make_unique_for_overwrite<std::uint32_t[]>(json.size());
      marks_ = marks->get();
      used_ = marks_;
      // A compact page's items are read from the index of its tokens.
      if (index_.build(json)) {
        base_ = json.data();
        next_ = index_.positions();
      }
    }
  }

  // Reads the item at p, the quick way or else with the page's scanner, which also tells any fault; returns the
  // position after it, or null.
  const char* item(const char* p, PageScanner<KeptItems>& scanner) {
    const char* start = p;
    if constexpr (views) {
      if (next_ != nullptr) {
        // The index entry for start, if a token starts there: items follow each other, so the entries only move on.
        const auto offset = static_cast<std::uint32_t>(start - base_);
        while (*next_ < offset) ++next_;
        if (*next_ == offset) {
          MarkRecorder recorder{used_, start};
          if (const char* after = detail::walkContainer(base_, static_cast<std::size_t>(end_ - base_), next_, recorder)) {
            keepMarked(start, after, recorder);
            return after;
          }
        }
      }
      if (marks_ != nullptr) {
        MarkRecorder recorder{used_, start};
        if (!(p = detail::checkValueQuick(start, end_, recorder))) {
          recorder.compact = false;  // what the scanner reads is not marked
          if (!(p = scanner.value(start, 2))) return nullptr;
        }
        keepMarked(start, p, recorder);
        return p;
      }
    }
    if (!(p = detail::checkValueQuick(start, end_)) && !(p = scanner.value(start, 2))) return nullptr;
    if constexpr (views) {
      items_.emplace_back().text = std::string_view(start, static_cast<std::size_t>(p - start));
    } else {
      items_.emplace_back(start, p);
    }
    return p;
  }
  // Forgets the items of an earlier data array.
  void reset() {
    items_.resize(first_);
    used_ = marks_;
  }
  const std::string* failure() const { return nullptr; }
  void commit() {}

 private:
  // Keeps the item from start to after as a view, with the marks the recorder noted where it found it compact.
  void keepMarked(const char* start, const char* after, const MarkRecorder& recorder) {
    ItemView& item = items_.emplace_back();
    item.text = std::string_view(start, static_cast<std::size_t>(after - start));
    if (recorder.compact) {
      item.marks = std::span<const std::uint32_t>(used_, recorder.cur);
      item.marked = true;
      used_ = recorder.cur;
    }
  }

  Items& items_;
  std::size_t first_;
  const char* end_;
  std::uint32_t* marks_ = nullptr;  // the page's marks, when its items are marked
  std::uint32_t* used_ = nullptr;  // the marks noted up to here
  detail::StructuralIndex index_;
  const char* base_ = nullptr;
  const std::uint32_t* next_ = nullptr;  // the first index entry not yet passed, when the page is indexed
};

// Writes each data item re-indented as an element of an array (two blanks before it, ",\n" after it), with HTML
// escaping, in the same pass that checks it; InString writes that text escaped as the inside of a JSON string.
template <bool InString>
class IndentedItems {
 public:
  using Watch = detail::NoWriter;
  using Writer = detail::IndentWriter<true, InString>;

  IndentedItems(std::string& out, std::string_view json)
      : end_(json.data() + json.size()),
        buffer_(out, 2 * json.size() + 64),
        writer_{buffer_, 1, json.data(), end_},
        scanner_(end_, writer_) {}

  const char* item(const char* p, PageScanner<IndentedItems>&) {
    buffer_.write("  ", 2);
    // The quick way first; an item it leaves is written again by the scanner, which also tells any fault.
    const char* after = nullptr;
    if constexpr (InString) {
      const std::size_t start = buffer_.mark();
      if (!(after = detail::indentValueInString(writer_, p, end_))) buffer_.rewindTo(start);
    }
    if (!after && !(after = scanner_.value(p, 2))) {
      failed_ = true;
      return nullptr;
    }
    p = after;
    buffer_.put(',');
    buffer_.write(Writer::lineBreak.data(), Writer::lineBreak.size());
    return p;
  }
  void reset() { buffer_.rewind(); }
  const std::string* failure() const { return failed_ ? &scanner_.message() : nullptr; }
  void commit() { buffer_.commit(); }
  bool invalidUTF8() const { return writer_.invalidUTF8; }

 private:
  const char* end_;
  detail::OutputBuffer buffer_;
  Writer writer_;
  detail::ValueScanner<Writer> scanner_;
  bool failed_ = false;
};

template <class Sink>
class PageSplitter {
 public:
  PageSplitter(std::string_view json, Sink& items) : end_(json.data() + json.size()), scanner_(end_, watch_), items_(items) {}

  // Reads the envelope object starting at p; returns the position after it, or null on a syntax error.
  const char* envelope(const char* p);

  const std::string& syntaxError() const { return items_.failure() ? *items_.failure() : scanner_.message(); }
  const std::optional<std::string>& typeError() const { return typeError_; }
  std::string& cursor() { return cursor_; }
  bool hasMore() const { return hasMore_; }

 private:
  const char* fieldValue(Field field, const char* p);
  const char* dataItems(const char* p);
  // Skips the value at p after noting, unless an earlier one is noted, that it cannot be the field's type.
  const char* wrongType(const char* p, std::string_view field, std::string_view type);

  const char* end_;
  typename Sink::Watch watch_;
  PageScanner<Sink> scanner_;
  Sink& items_;
  std::string cursor_;
  bool hasMore_ = false;
  std::optional<std::string> typeError_;
};

template <class Sink>
const char* PageSplitter<Sink>::envelope(const char* p) {
  return scanner_.object(p, [this](std::string_view key, const char* value) {
    return fieldValue(fieldNamed(key), value);
  });
}

template <class Sink>
const char* PageSplitter<Sink>::fieldValue(Field field, const char* p) {
  if (p == end_) return scanner_.truncated();
  const char first = *p;
  switch (field) {
    case Field::data:
      if (first == '[') return dataItems(p);
      if (first == 'n') {
        items_.reset();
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

// The data array at p: each item goes to the sink as written, without the white space around it. A later data
// array replaces the items of an earlier one.
template <class Sink>
const char* PageSplitter<Sink>::dataItems(const char* p) {
  items_.reset();
  p = skipSpace(p + 1, end_);
  if (p != end_ && *p == ']') return p + 1;
  for (;;) {
    if (!(p = items_.item(p, scanner_))) return nullptr;
    p = skipSpace(p, end_);
    if (p != end_ && *p == ',') {
      p = skipSpace(p + 1, end_);
      continue;
    }
    if (p != end_ && *p == ']') return p + 1;
    return scanner_.fail(p, "after array element");
  }
}

template <class Sink>
const char* PageSplitter<Sink>::wrongType(const char* p, std::string_view field, std::string_view type) {
  if (!typeError_) {
    typeError_ = fmt::format("json: cannot unmarshal {} into field {} of type {}", kindOf(*p), field, type);
  }
  return scanner_.value(p, 1);
}

}  // namespace

namespace {

// Reads the page json, its data items going to items: its cursor and has_more, or the first error (the sink then
// keeps nothing of this page).
template <class Sink>
[[nodiscard]] Result<PageTail> splitWith(std::string_view json, Sink& items) {
  const char* end = json.data() + json.size();
  const char* p = skipSpace(json.data(), end);
  if (p == end || *p != '{') {
    if (auto valid = validate(json); !valid) return fail(valid.error());
    return fail(fmt::format("json: cannot unmarshal {} into a page of type object", kindOf(*p)));
  }
  PageSplitter<Sink> splitter(json, items);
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
    items.reset();
    return fail(std::move(*error));
  }
  items.commit();
  return PageTail{std::move(splitter.cursor()), splitter.hasMore()};
}

template <class AnyPage, class Sink>
[[nodiscard]] Result<void> splitKeeping(std::string_view json, AnyPage& page, Sink& items) {
  auto tail = splitWith(json, items);
  if (!tail) return fail(tail.error());
  page.nextCursor = std::move(tail->nextCursor);
  page.hasMore = tail->hasMore;
  return {};
}

}  // namespace

Result<void> splitPage(std::string_view json, Page& page) {
  KeptItems items(page.items, json);
  return splitKeeping(json, page, items);
}

Result<void> splitPage(std::string_view json, PageView& page) {
  KeptItems items(page.items, json, &page.marks);
  return splitKeeping(json, page, items);
}

Result<std::optional<PageTail>> splitPageIndentedInString(std::string_view json, std::string& out) {
  const std::size_t before = out.size();
  IndentedItems<true> items(out, json);
  auto tail = splitWith(json, items);
  if (!tail) return fail(tail.error());
  if (items.invalidUTF8()) {
    out.resize(before);
    return std::nullopt;
  }
  return std::optional<PageTail>(std::move(*tail));
}

}  // namespace quorvel::rawjson
