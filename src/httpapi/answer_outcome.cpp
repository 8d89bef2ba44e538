#include "httpapi/answer_outcome.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/whole_number.h"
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

}  // namespace

std::optional<std::chrono::seconds> retryDelay(const Answer& answer) {
  if (answer.status != 429) return std::nullopt;
  const std::string* header = findHeader(answer.headers, "Retry-After");
  if (header == nullptr) return std::nullopt;
  std::optional<int64_t> seconds = parseDecimal(*header);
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
