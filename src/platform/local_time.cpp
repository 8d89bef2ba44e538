#include "platform/local_time.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/civil_date.h"

namespace quorvel::platform {

namespace {

// The number at text[pos, pos+count) when all are digits and it lies in [low, high].
std::optional<int> number(std::string_view text, std::size_t pos, std::size_t count, int low, int high) {
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

struct Civil {
  int year, month, day, hour, minute, second;
};

// The fields of "YYYY-MM-DD?HH:MM", followed by ":SS" when withSeconds, at the start of text, each in range (the
// day in its month); the character between date and time is left to the caller.
std::optional<Civil> civilFields(std::string_view text, bool withSeconds) {
  if (text.size() < (withSeconds ? 19u : 16u)) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || (withSeconds && text[16] != ':')) return std::nullopt;
  const auto year = number(text, 0, 4, 0, 9999);
  const auto month = number(text, 5, 2, 1, 12);
  if (!year || !month) return std::nullopt;
  const auto day = number(text, 8, 2, 1, daysInMonth(*year, *month));
  const auto hour = number(text, 11, 2, 0, 23);
  const auto minute = number(text, 14, 2, 0, 59);
  const auto second = withSeconds ? number(text, 17, 2, 0, 59) : std::optional<int>(0);
  if (!day || !hour || !minute || !second) return std::nullopt;
  return Civil{*year, *month, *day, *hour, *minute, *second};
}

}  // namespace

std::optional<int64_t> parseRFC3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS is 19 characters; the zone takes at least one more.
  if (text.size() < 20 || (text[10] != 'T' && text[10] != 't')) return std::nullopt;
  const auto t = civilFields(text, true);
  if (!t) return std::nullopt;

  std::string_view rest = text.substr(19);
  // A fraction of a second, of any length, does not change the whole second.
  if (!rest.empty() && rest[0] == '.') {
    std::size_t digits = 1;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 1) return std::nullopt;
    rest.remove_prefix(digits);
  }

  int64_t offset = 0;
  if (rest == "Z" || rest == "z") {
    offset = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    const auto offsetHours = number(rest, 1, 2, 0, 23);
    const auto offsetMinutes = number(rest, 4, 2, 0, 59);
    if (!offsetHours || !offsetMinutes) return std::nullopt;
    offset = (*offsetHours * 60 + *offsetMinutes) * 60 * (rest[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }

  return daysFromCivil(t->year, t->month, t->day) * 86400 + t->hour * 3600 + t->minute * 60 + t->second - offset;
}

std::optional<int64_t> lastSecondOfLocalDay(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  const auto yearRead = number(date, 0, 4, 0, 9999);
  const auto monthRead = number(date, 5, 2, 1, 12);
  if (!yearRead || !monthRead) return std::nullopt;
  const auto dayRead = number(date, 8, 2, 1, daysInMonth(*yearRead, *monthRead));
  if (!dayRead) return std::nullopt;
  const int year = *yearRead, month = *monthRead, day = *dayRead;
  constexpr int64_t secondsPerDay = 86400;
  const int64_t target = daysFromCivil(year, month, day);
  auto localDay = [](int64_t t) {
    const LocalTime l = toLocal(t);
    return daysFromCivil(l.year, l.month, l.day);
  };
  // Every offset in force near the end of the day; a quarter-hour step misses no change of offset.
  std::vector<int64_t> offsets;
  for (int64_t t = (target - 1) * secondsPerDay; t <= (target + 4) * secondsPerDay; t += 900) {
    const int64_t offset = toLocal(t).offsetSeconds;
    if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) offsets.push_back(offset);
  }
  // The day ends where the local date leaves it for the last time: a local midnight of one of the next two days
  // (the next one may be skipped) under one of those offsets, with the target day, or an earlier one, just before.
  std::optional<int64_t> end;
  for (int64_t next : {target + 1, target + 2}) {
    for (int64_t offset : offsets) {
      const int64_t start = next * secondsPerDay - offset;
      if (localDay(start - 1) <= target && localDay(start) > target && (!end || start > *end)) end = start;
    }
  }
  if (!end) return std::nullopt;
  return *end - 1;
}

std::string formatUTC(int64_t unixSeconds) {
  const CivilTime t = civilTime(unixSeconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

int64_t fromLocal(int year, int month, int day, int hour, int minute, int second) {
  const int64_t asIfUTC = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // The offsets in force a day before and a day after: a change of offset near that time lies between them.
  const int64_t before = toLocal(asIfUTC - 86400).offsetSeconds;
  const int64_t after = toLocal(asIfUTC + 86400).offsetSeconds;
  for (const int64_t offset : {before, after}) {
    if (toLocal(asIfUTC - offset).offsetSeconds == offset) return asIfUTC - offset;
  }
  return asIfUTC - before;  // in the skipped hour
}

std::optional<int64_t> parseLocalDateTime(std::string_view text) {
  if ((text.size() != 16 && text.size() != 19) || (text[10] != ' ' && text[10] != 'T')) {
    return std::nullopt;
  }
  const auto t = civilFields(text, text.size() == 19);
  if (!t) return std::nullopt;
  return fromLocal(t->year, t->month, t->day, t->hour, t->minute, t->second);
}

std::string formatLocalRFC3339(int64_t unixSeconds) {
  const LocalTime t = toLocal(unixSeconds);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute,
                                 t.second);
  if (t.offsetSeconds == 0) return text + "Z";
  const int64_t minutes = (t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds) / 60;
  return text + fmt::format("{}{:02}:{:02}", t.offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace quorvel::platform
