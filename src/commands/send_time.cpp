// The send time of a scheduled email, as the user writes it, made into RFC 3339.
#include <fmt/format.h>

#include "base/quote.h"
#include "commands/send.h"
#include "platform/local_time.h"

namespace quorvel::commands {

namespace {

// An RFC 3339 time (checked) in whole seconds with its own offset, "Z" standing for a zero one.
std::string wholeSecondsRFC3339(std::string_view text) {
  std::string_view zone = text.substr(19);
  if (zone.starts_with('.')) zone = zone.substr(zone.find_first_not_of("0123456789", 1));
  const bool zero = zone == "Z" || zone == "z" || zone == "+00:00" || zone == "-00:00";
  return fmt::format("{}T{}{}", text.substr(0, 10), text.substr(11, 8), zero ? std::string_view("Z") : zone);
}

}  // namespace

Result<std::string> parseSendAt(std::string_view text) {
  if (platform::parseRFC3339(text)) return wholeSecondsRFC3339(text);
  if (auto local = platform::parseLocalDateTime(text)) return platform::formatLocalRFC3339(*local);
  return fail(fmt::format("Write the send time as \"2026-11-04 09:00\" in your time zone, or as RFC 3339, not {}.",
                          quote(text)));
}

}  // namespace quorvel::commands
