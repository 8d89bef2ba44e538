// What an API answer means for the caller: whether to ask again after a 429, and the body or the error it
// stands for. Shared by single requests and the concurrent chains so that both treat answers alike.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "httpapi/session.h"

namespace quorvel::httpapi {

// For a 429 answer whose Retry-After is a plain whole number of at most 60 seconds: how long to wait before
// the one retry (no wait for a number of 0 or below). std::nullopt for any other answer: no retry.
std::optional<std::chrono::seconds> retryDelay(const Answer& answer);

// The body of an answer below 400. Otherwise the error it stands for: the Problem the API sent when its body
// decodes as one with a detail, else a Problem of the status alone with "The API answered <status line>.".
[[nodiscard]] Result<std::string> answerResult(Answer&& answer);

}  // namespace quorvel::httpapi
