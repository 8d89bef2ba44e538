#include "httpapi/answer_outcome.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "httpapi/problem.h"
#include "httpapi/records.h"

namespace quorvel::httpapi {
namespace {

// Longest wait the client accepts before retrying; a longer one is better left to the user.
constexpr int64_t maxRetryWait = 60;

// The first value of the header (names compared without case), or nullptr.
const std::string* findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return &value;
  }
  return nullptr;
}

// A decimal whole number: an optional sign, then digits only. No blanks, no dates, nothing out of range.
std::optional<int64_t> parseWholeNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  constexpr uint64_t limit = uint64_t{std::numeric_limits<int64_t>::max()} + 1;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  if (!negative && magnitude == limit) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

std::optional<std::chrono::seconds> retryDelay(const Answer& answer) {
  if (answer.status != 429) return std::nullopt;
  const std::string* header = findHeader(answer.headers, "Retry-After");
  if (header == nullptr) return std::nullopt;
  std::optional<int64_t> seconds = parseWholeNumber(*header);
  if (!seconds || *seconds > maxRetryWait) return std::nullopt;
  return std::chrono::seconds(std::max<int64_t>(*seconds, 0));
}

Result<std::string> answerResult(Answer&& answer) {
  if (answer.status < 400) return std::move(answer.body);
  Problem problem;
  if (decodeInto(answer.body, problem) && !problem.Detail.empty()) return fail(problemError(std::move(problem)));
  Problem fallback;
  fallback.Status = answer.status;
  fallback.Detail = "The API answered " + answer.statusLine + ".";
  return fail(problemError(std::move(fallback)));
}

}  // namespace quorvel::httpapi
