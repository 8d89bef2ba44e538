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

// The last second of a calendar day written "YYYY-MM-DD" in the local zone, whatever the day's length (23 or 25
// hours on a day the clocks change, even at midnight); nullopt for any other text or a date that is not real.
std::optional<int64_t> lastSecondOfLocalDay(std::string_view date);

// The moment as RFC 3339 text in UTC with whole seconds and "Z", such as 2026-12-31T18:29:59Z.
std::string formatUTC(int64_t unixSeconds);

// The instant at which the local clock shows that date and time (fields in range, as a parser checked them).
// Every such time gives one instant: one the clock skips when it goes forward is read with the offset before the
// change, so it lands as far after the gap as it lay inside it; one the clock shows twice when it goes back is
// its first showing.
int64_t fromLocal(int year, int month, int day, int hour, int minute, int second);

// The instant of a local date and time written "YYYY-MM-DD HH:MM", "YYYY-MM-DDTHH:MM", "YYYY-MM-DD HH:MM:SS" or
// "YYYY-MM-DDTHH:MM:SS" (two digits per field, four for the year, each in range), read by fromLocal; nullopt
// for any other text.
std::optional<int64_t> parseLocalDateTime(std::string_view text);

// The instant as RFC 3339 in whole seconds with the offset in force there locally: "2026-11-04T09:00:00+05:30",
// or "Z" in place of a zero offset.
std::string formatLocalRFC3339(int64_t unixSeconds);

}  // namespace quorvel::platform
