// RFC 3339 times and the computer's local time zone (the TZ variable, else the system's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// Seconds since the epoch of an RFC 3339 date-time (optional fraction, Z or a ±hh:mm offset); nullopt when the
// text is not one (an empty text, a date alone, a bad field).
std::optional<int64_t> parseRFC3339(std::string_view text);

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string zone;        // the zone's abbreviation as the C library gives it; may be empty
  int64_t offsetSeconds = 0;  // east of UTC
};

LocalTime toLocal(int64_t unixSeconds);

}  // namespace quorvel::platform
