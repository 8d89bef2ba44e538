// quorvel scheduled: the emails sent with --send-at that wait for their time, one per recipient, and stopping
// one. scheduledFilter and cancelScheduled serve the tool server too.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/command.h"
#include "httpapi/session.h"

namespace quorvel::commands {

// The API path of the scheduled sends of every domain (filtered by scheduledFilter).
inline constexpr std::string_view scheduledSendsPath = "/domains/scheduled-sends";

// The list's query: empty when domain is empty, else "domain" = domain.
httpapi::Query scheduledFilter(std::string_view domain);

// DELETE of the scheduled send with that log id (one escaped path segment), without a body; the raw answer.
[[nodiscard]] Result<std::string> cancelScheduled(const httpapi::Session& session, std::string_view logID);

std::unique_ptr<cli::Command> newScheduledCmd();
std::unique_ptr<cli::Command> newScheduledShowCmd();
std::unique_ptr<cli::Command> newScheduledCancelCmd();

}  // namespace quorvel::commands
