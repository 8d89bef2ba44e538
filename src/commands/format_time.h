// Times from the API shown in the local time zone.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::commands {

enum class TimeForm {
  date,              // 2026-12-16
  dateMinute,        // 2026-12-16 17:05
  dateSecond,        // 2026-12-16 17:05:09
  dateMinuteZone,    // 2026-12-16 17:05 IST (or +0530 when the zone has no abbreviation)
  minuteOnDate,      // 17:05 on 2026-12-16
};

// The RFC 3339 time in the local zone in the form; "-" when the text is empty or not an RFC 3339 date-time.
std::string formatTime(std::string_view rfc3339, TimeForm form);

}  // namespace quorvel::commands
