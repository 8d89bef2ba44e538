#include "commands/format_time.h"

#include <cstdlib>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "platform/local_time.h"

namespace quorvel::commands {

namespace {

// Formats parsed when compiled: a table prints a time a row, and parsing the format at each call was most of it.
std::string dateText(const platform::LocalTime& t) {
  return fmt::format(FMT_COMPILE("{:04}-{:02}-{:02}"), t.year, t.month, t.day);
}

std::string minuteText(const platform::LocalTime& t) { return fmt::format(FMT_COMPILE("{:02}:{:02}"), t.hour, t.minute); }

std::string dateMinuteText(const platform::LocalTime& t) {
  return fmt::format(FMT_COMPILE("{:04}-{:02}-{:02} {:02}:{:02}"), t.year, t.month, t.day, t.hour, t.minute);
}

// The zone's abbreviation, or its offset from UTC as a sign and four digits (+0530) when it has none.
std::string zoneText(const platform::LocalTime& t) {
  if (!t.zone.empty()) return t.zone;
  const int64_t offsetMinutes = t.offsetSeconds / 60;
  const int64_t minutes = std::llabs(offsetMinutes);
  return fmt::format("{}{:02}{:02}", offsetMinutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace

std::string formatTime(std::string_view rfc3339, TimeForm form) {
  const auto seconds = platform::parseRFC3339(rfc3339);
  if (!seconds) return "-";
  const platform::LocalTime t = platform::toLocal(*seconds);
  switch (form) {
    case TimeForm::date: return dateText(t);
    case TimeForm::dateMinute: return dateMinuteText(t);
    case TimeForm::dateSecond: return fmt::format("{} {}:{:02}", dateText(t), minuteText(t), t.second);
    case TimeForm::dateMinuteZone: return dateText(t) + " " + minuteText(t) + " " + zoneText(t);
    case TimeForm::minuteOnDate: return minuteText(t) + " on " + dateText(t);
  }
  return "-";
}

}  // namespace quorvel::commands
