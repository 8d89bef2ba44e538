// Cursor paging of every list: limit (1 up to the page size) and an opaque cursor that names where the page
// before ended. Lists are walked by a pair of whole numbers (their sort key and a tie-breaker), so an item added
// or removed between two pages never shifts the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "sandbox/db.h"
#include "sandbox/json_text.h"
#include "sandbox/service.h"

namespace quorvel::sandbox {

struct PageRequest {
  int limit = 0;
  std::optional<std::pair<int64_t, int64_t>> after;  // the last sort key of the page before; absent on the first
};

// The limit (default 25, at most pageSize) and cursor of the call; throws a 422 Problem for a limit that is not a
// whole number of at least 1, or a cursor this API did not make.
PageRequest readPage(const Call& call, int pageSize);

std::string makeCursor(int64_t key, int64_t tieBreaker);

// Gathers a page from rows fetched with limit + 1: when more rows than limit came, the page has more.
class PageBuilder {
 public:
  explicit PageBuilder(int limit) : limit_(limit) {}
  // Whether the row should be added; false for the extra row, which only tells that more follow.
  bool wants() const { return static_cast<int>(items_.size()) < limit_; }
  void add(nlohmann::json item, int64_t key, int64_t tieBreaker);
  void sawMore() { hasMore_ = true; }
  // {data, has_more, next_cursor}.
  nlohmann::json envelope() const;

 private:
  int limit_;
  nlohmann::json items_ = nlohmann::json::array();
  std::pair<int64_t, int64_t> last_{0, 0};
  bool hasMore_ = false;
};

// The same envelope written as JSON text: writeItem(row, json) writes one item and gives its sort key and
// tie-breaker. For the lists read most often, where building nlohmann::json items costs more than the query.
template <class WriteItem>
std::string collectPageText(Query& rows, int limit, WriteItem writeItem) {
  JsonText json;
  json.beginObject().key("data").beginArray();
  int count = 0;
  bool hasMore = false;
  std::pair<int64_t, int64_t> last{0, 0};
  while (rows.step()) {
    if (count == limit) {
      hasMore = true;
      break;
    }
    last = writeItem(rows, json);
    ++count;
  }
  json.endArray().key("has_more").boolean(hasMore).key("next_cursor");
  if (hasMore) {
    json.string(makeCursor(last.first, last.second));
  } else {
    json.null();
  }
  return json.endObject().take();
}

// One listed item and where it stands in its list's order.
struct PageItem {
  nlohmann::json item;
  int64_t key;
  int64_t tieBreaker;
};

// The {data, has_more, next_cursor} envelope of rows fetched with limit + 1, each made an item by toItem.
template <class ToItem>
nlohmann::json collectPage(Query& rows, int limit, ToItem toItem) {
  PageBuilder builder(limit);
  while (rows.step()) {
    if (!builder.wants()) {
      builder.sawMore();
      break;
    }
    PageItem listed = toItem(rows);
    builder.add(std::move(listed.item), listed.key, listed.tieBreaker);
  }
  return builder.envelope();
}

}  // namespace quorvel::sandbox
