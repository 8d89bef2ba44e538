// Domain names for shell completion: the account's domains that begin with what was typed, asked of the API with
// a short time limit, and nothing at all, silently, when there is no key, the API fails or it is slow.
#pragma once

#include <chrono>
#include <string_view>

#include "cli/command.h"

namespace quorvel::commands {

// The account's domain names that contain prefix (the API's search; the completer keeps those that begin with
// it), in the API's order. Makes no request without a key (and never asks for one); any failure gives no names. After timeLimit it stops waiting and says so, leaving the
// request to run out on its own thread.
cli::DomainNames completeDomainNames(std::string_view prefix,
                                     std::chrono::milliseconds timeLimit = std::chrono::seconds(1));

}  // namespace quorvel::commands
