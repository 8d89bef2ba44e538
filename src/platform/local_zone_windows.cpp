#include <cwchar>
#include <mutex>
#include <string_view>

#include <windows.h>

#include "platform/civil_date.h"
#include "platform/local_time.h"
#include "platform/local_zone_windows.h"

namespace quorvel::platform {

namespace {

// Windows names its zones with long words ("W. Europe Standard Time"), which are never shown. The zones below
// have abbreviations in common use; every other zone is shown by its offset.
struct Abbreviations {
  std::wstring_view zone;
  const char* standard;
  const char* daylight;
};

constexpr Abbreviations knownZones[] = {
    {L"UTC", "UTC", "UTC"},
    {L"GMT Standard Time", "GMT", "BST"},
    {L"Greenwich Standard Time", "GMT", "GMT"},
    {L"W. Europe Standard Time", "CET", "CEST"},
    {L"Romance Standard Time", "CET", "CEST"},
    {L"Central Europe Standard Time", "CET", "CEST"},
    {L"Central European Standard Time", "CET", "CEST"},
    {L"E. Europe Standard Time", "EET", "EEST"},
    {L"GTB Standard Time", "EET", "EEST"},
    {L"FLE Standard Time", "EET", "EEST"},
    {L"Israel Standard Time", "IST", "IDT"},
    {L"South Africa Standard Time", "SAST", "SAST"},
    {L"Russian Standard Time", "MSK", "MSK"},
    {L"India Standard Time", "IST", "IST"},
    {L"Pakistan Standard Time", "PKT", "PKT"},
    {L"China Standard Time", "CST", "CST"},
    {L"Tokyo Standard Time", "JST", "JST"},
    {L"Korea Standard Time", "KST", "KST"},
    {L"W. Australia Standard Time", "AWST", "AWST"},
    {L"Cen. Australia Standard Time", "ACST", "ACDT"},
    {L"AUS Central Standard Time", "ACST", "ACST"},
    {L"AUS Eastern Standard Time", "AEST", "AEDT"},
    {L"E. Australia Standard Time", "AEST", "AEST"},
    {L"New Zealand Standard Time", "NZST", "NZDT"},
    {L"Hawaiian Standard Time", "HST", "HST"},
    {L"Alaskan Standard Time", "AKST", "AKDT"},
    {L"Pacific Standard Time", "PST", "PDT"},
    {L"US Mountain Standard Time", "MST", "MST"},
    {L"Mountain Standard Time", "MST", "MDT"},
    {L"Central Standard Time", "CST", "CDT"},
    {L"Eastern Standard Time", "EST", "EDT"},
    {L"Atlantic Standard Time", "AST", "ADT"},
    {L"Newfoundland Standard Time", "NST", "NDT"},
};

// The computer's zone, read once.
DYNAMIC_TIME_ZONE_INFORMATION& systemZone() {
  static DYNAMIC_TIME_ZONE_INFORMATION zone{};
  static std::once_flag read;
  std::call_once(read, [] {
    if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) zone = {};
  });
  return zone;
}

const Abbreviations* abbreviationsOf(const DYNAMIC_TIME_ZONE_INFORMATION& zone) {
  const std::wstring_view name(zone.TimeZoneKeyName, wcsnlen(zone.TimeZoneKeyName, 128));
  for (const auto& known : knownZones) {
    if (known.zone == name) return &known;
  }
  return nullptr;
}

constexpr int64_t epochAsFileTime = 11644473600;  // seconds from 1601-01-01 to 1970-01-01
constexpr int64_t ticksPerSecond = 10000000;

bool toSystemTime(int64_t unixSeconds, SYSTEMTIME& time) {
  const int64_t ticks = (unixSeconds + epochAsFileTime) * ticksPerSecond;
  FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
  return ticks >= 0 && FileTimeToSystemTime(&file, &time);
}

int64_t secondsOf(const SYSTEMTIME& time) {
  return daysFromCivil(time.wYear, time.wMonth, time.wDay) * 86400 + time.wHour * 3600 + time.wMinute * 60 +
         time.wSecond;
}

// The offset east of UTC in force at that instant, by the zone's rules for its year.
int64_t offsetAt(const DYNAMIC_TIME_ZONE_INFORMATION& zone, int64_t unixSeconds) {
  // Windows knows years 1601 to 30827; outside them, the zone's offset at the nearer end.
  constexpr int64_t first = -11644473600;  // 1601-01-01
  constexpr int64_t last = 910692730085;   // 30827-12-31
  const int64_t at = unixSeconds < first + 86400 ? first + 86400 : unixSeconds > last - 86400 ? last - 86400 : unixSeconds;
  // The rules for that year (the zone's dynamic rules where it has them), applied to the instant.
  SYSTEMTIME utc{}, local{};
  TIME_ZONE_INFORMATION rules{};
  if (!toSystemTime(at, utc) ||
      !GetTimeZoneInformationForYear(utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&zone), &rules) ||
      !SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) {
    return 0;
  }
  return secondsOf(local) - at;
}

}  // namespace

LocalTime toLocal(int64_t unixSeconds) {
  const DYNAMIC_TIME_ZONE_INFORMATION& zone = systemZone();
  const int64_t offset = offsetAt(zone, unixSeconds);
  const CivilTime t = civilTime(unixSeconds + offset);
  LocalTime local;
  local.year = static_cast<int>(t.year);
  local.month = t.month;
  local.day = t.day;
  local.hour = t.hour;
  local.minute = t.minute;
  local.second = t.second;
  local.offsetSeconds = offset;
  if (const Abbreviations* known = abbreviationsOf(zone)) {
    // Daylight time when the offset differs from the zone's standard offset in that year.
    TIME_ZONE_INFORMATION year{};
    const bool daylight = t.year >= 1601 && t.year <= 30827 &&
                          GetTimeZoneInformationForYear(static_cast<USHORT>(t.year), const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&zone), &year) &&
                          offset != -int64_t{year.Bias + year.StandardBias} * 60;
    local.zone = daylight ? known->daylight : known->standard;
  }
  return local;
}

bool replaceLocalZone(std::wstring_view keyName) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (keyName.size() >= std::size(zone.TimeZoneKeyName)) return false;
  keyName.copy(zone.TimeZoneKeyName, keyName.size());
  // Windows finds the zone's rules by its key name; a name it does not know has none.
  TIME_ZONE_INFORMATION rules{};
  if (!GetTimeZoneInformationForYear(2000, &zone, &rules)) return false;
  zone.Bias = rules.Bias;
  systemZone() = zone;
  return true;
}

}  // namespace quorvel::platform
