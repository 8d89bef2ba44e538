/*
 * Reads a list call's limit and cursor, and writes the cursor and the envelope of its answer. The
 * last key and tie-breaker of a page become the next cursor.
 */
#include "sandbox/paging.h"

#include "base/whole_number.h"
#include "sandbox/problem.h"

namespace quorvel::sandbox {

PageRequest readPage(const Call& call, int pageSize) {
  PageRequest page;
  // No limit gives 25, or pageSize when that is smaller. A limit above pageSize is cut to it:
  // limit=500 with pageSize 250 gives 250.
  page.limit = std::min(25, pageSize);
  // Both fields are checked before anything is thrown, so one 422 lists every bad field.
  std::vector<FieldProblem> errors;
  if (auto limit = call.queryValue("limit")) {
    auto number = parseDecimal(*limit);
    if (!number || *number < 1) {
      errors.push_back({"limit", "Give limit as a whole number from 1 to " + std::to_string(pageSize) + "."});
    } else {
      page.limit = static_cast<int>(std::min<int64_t>(*number, pageSize));
    }
  }
  if (auto cursor = call.queryValue("cursor"); cursor && !cursor->empty()) {
    // cur_<key>_<tie-breaker>
    std::string_view text = *cursor;
    // The search starts past "cur_". For example, "cur_17_3" splits at 6 into key 17 and
    // tie-breaker 3, and a cursor with no second '_' is refused.
    size_t split = text.find('_', 4);
    std::optional<int64_t> key, tie;
    if (text.starts_with("cur_") && split != std::string_view::npos) {
      key = parseDecimal(text.substr(4, split - 4));
      tie = parseDecimal(text.substr(split + 1));
    }
    if (!key || !tie) {
      errors.push_back({"cursor", "This cursor isn't one that the API gave; start again without it."});
    } else {
      page.after = std::make_pair(*key, *tie);
    }
  }
  if (!errors.empty()) throw invalidFields(std::move(errors));
  return page;
}

std::string makeCursor(int64_t key, int64_t tieBreaker) {
  return "cur_" + std::to_string(key) + "_" + std::to_string(tieBreaker);
}

void PageBuilder::add(nlohmann::json item, int64_t key, int64_t tieBreaker) {
  items_.push_back(std::move(item));
  last_ = {key, tieBreaker};
}

nlohmann::json PageBuilder::envelope() const {
  return {{"data", items_},
          {"has_more", hasMore_},
          {"next_cursor", hasMore_ ? nlohmann::json(makeCursor(last_.first, last_.second)) : nlohmann::json(nullptr)}};
}

}  // namespace quorvel::sandbox
