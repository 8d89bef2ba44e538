/*
 * Tests the platform time helpers. parseRFC3339 turns RFC 3339 text into Unix seconds or nothing.
 * toLocal splits seconds into local fields, a zone abbreviation and an offset. formatTime chains
 * the two to print a UTC timestamp in one of several TimeForm layouts, or a dash. The
 * LocalTimeTest fixture lets each test pick the process zone through TZ with useZone and restores
 * it in TearDown. A helper writes a minimal compiled zone file whose abbreviation is empty, so the
 * formatter has to fall back to a numeric offset.
 */
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "commands/format_time.h"
#include "platform/local_time.h"

namespace quorvel {
namespace {

using commands::formatTime;
using commands::TimeForm;
using platform::parseRFC3339;

// Runs a test in the zone named by zone (a TZ value), and puts the old zone back afterwards.
class LocalTimeTest : public ::testing::Test {
 protected:
  // Runs after every test. It restores the TZ saved by the first useZone call, or removes TZ when
  // none was saved, and tzset makes the C library read the restored value.
  void TearDown() override {
    if (oldZone_) {
      setenv("TZ", oldZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Only the first call in a test saves the old TZ, so a test that switches zones twice still
  // restores the zone from before the test. tzset is called after each setenv; without it, local
  // time conversions may keep using the previous zone.
  void useZone(const std::string& zone) {
    if (!saved_) {
      saved_ = true;
      if (const char* old = std::getenv("TZ")) oldZone_ = old;
    }
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

 private:
  bool saved_ = false;
  std::optional<std::string> oldZone_;
};

// A compiled zone file with one fixed offset and an empty abbreviation, as some zone data has.
std::string writeZoneWithoutAbbreviation(const std::string& name, int32_t offsetSeconds) {
  std::string data = "TZif";
  data.append(16, '\0');  // version 1 and the reserved bytes
  // Writes each value as four big-endian bytes, the byte order of compiled zone files.
  auto put32 = [&data](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((value >> shift) & 0xFF);
  };
  // These are the six header counts in their file order; only the local time type count and the
  // name byte count are one.
  for (uint32_t count : {0u, 0u, 0u, 0u, 1u, 1u}) put32(count);  // one local time type, one byte of names
  // A negative offset, such as -12600 west of UTC, is stored as its two's complement bit pattern.
  put32(static_cast<uint32_t>(offsetSeconds));
  data.append(3, '\0');  // not daylight time, abbreviation at index 0, the empty name
  // The stream is a temporary, so it is flushed and closed before the path is returned and used as
  // a TZ value.
  const auto path = std::filesystem::path(::testing::TempDir()) / name;
  std::ofstream(path, std::ios::binary) << data;
  return path.string();
}

struct ParseCase {
  const char* name;
  std::string text;
  // nullopt means the text must be refused.
  std::optional<int64_t> seconds;
};

class ParseRFC3339Test : public ::testing::TestWithParam<ParseCase> {};

// Compares the whole optional, so a refused text must give nullopt and a good one its exact
// seconds. For example, 2024-02-29T00:00:00-23:59 is 23:59 UTC that day, 1709251140, because the
// offset is subtracted from the local time.
TEST_P(ParseRFC3339Test, GivesUnixSecondsOrNothing) { EXPECT_EQ(parseRFC3339(GetParam().text), GetParam().seconds); }

// Each case's name becomes its test name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    LocalTime, ParseRFC3339Test,
    ::testing::Values(ParseCase{"epoch", "1970-01-01T00:00:00Z", 0},
                      ParseCase{"beforeEpoch", "1969-12-31T23:59:59Z", -1},
                      ParseCase{"utc", "2026-12-16T11:35:09Z", 1797420909},
                      ParseCase{"positiveOffset", "2026-12-16T17:05:09+05:30", 1797420909},
                      ParseCase{"lowerCaseAndLongFraction", "2026-12-16t11:35:09.123456789123z", 1797420909},
                      ParseCase{"leapDayLargestOffset", "2024-02-29T00:00:00-23:59", 1709251140},
                      ParseCase{"leapCentury", "2000-02-29T12:00:00Z", 951825600},
                      ParseCase{"yearZero", "0000-03-01T00:00:00Z", -62162035200},
                      ParseCase{"lastSecond", "9999-12-31T23:59:59Z", 253402300799},
                      ParseCase{"empty", "", std::nullopt},
                      ParseCase{"dateOnly", "2026-12-16", std::nullopt},
                      ParseCase{"noZone", "2026-12-16T17:05:09", std::nullopt},
                      ParseCase{"blankForT", "2026-12-16 17:05:09Z", std::nullopt},
                      ParseCase{"month13", "2026-13-01T00:00:00Z", std::nullopt},
                      ParseCase{"month0", "2026-00-01T00:00:00Z", std::nullopt},
                      ParseCase{"feb29NotLeap", "2100-02-29T00:00:00Z", std::nullopt},
                      ParseCase{"april31", "2026-04-31T00:00:00Z", std::nullopt},
                      ParseCase{"hour24", "2026-12-16T24:00:00Z", std::nullopt},
                      ParseCase{"minute60", "2026-12-16T17:60:00Z", std::nullopt},
                      ParseCase{"second60", "2026-12-16T17:05:60Z", std::nullopt},
                      ParseCase{"dotWithoutDigits", "2026-12-16T17:05:09.Z", std::nullopt},
                      ParseCase{"offsetHour24", "2026-12-16T17:05:09+24:00", std::nullopt},
                      ParseCase{"offsetWithoutColon", "2026-12-16T17:05:09+0530", std::nullopt},
                      ParseCase{"trailingText", "2026-12-16T17:05:09Zx", std::nullopt},
                      ParseCase{"signInYear", "+026-12-16T17:05:09Z", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalTimeTest, ToLocalGivesFieldsAbbreviationAndOffset) {
  useZone("Asia/Kolkata");
  // 1797420909 is 2026-12-16T11:35:09Z; the zone adds 19800 seconds (5 h 30 min), giving 17:05:09
  // local time.
  const platform::LocalTime t = platform::toLocal(1797420909);
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 16);
  EXPECT_EQ(t.hour, 17);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 9);
  EXPECT_EQ(t.zone, "IST");
  EXPECT_EQ(t.offsetSeconds, 19800);
}

TEST_F(LocalTimeTest, FormatTimeFormsShiftUTCIntoTheLocalZone) {
  useZone("Asia/Kolkata");
  // The .75 fraction is dropped, not rounded: dateSecond still prints :09.
  const std::string utc = "2026-12-16T11:35:09.75Z";
  EXPECT_EQ(formatTime(utc, TimeForm::date), "2026-12-16");
  EXPECT_EQ(formatTime(utc, TimeForm::dateMinute), "2026-12-16 17:05");
  EXPECT_EQ(formatTime(utc, TimeForm::dateSecond), "2026-12-16 17:05:09");
  EXPECT_EQ(formatTime(utc, TimeForm::dateMinuteZone), "2026-12-16 17:05 IST");
  EXPECT_EQ(formatTime(utc, TimeForm::minuteOnDate), "17:05 on 2026-12-16");
  // Half an hour of offset carries the time into the next day and year.
  EXPECT_EQ(formatTime("2026-12-31T20:00:00-02:00", TimeForm::dateMinute), "2027-01-01 03:30");
}

TEST_F(LocalTimeTest, FormatTimeOfNoTimeIsADash) {
  useZone("Asia/Kolkata");
  // An impossible date such as February 30 is refused the same way as text that is no timestamp at
  // all.
  for (const char* text : {"", "2026-12-16", "yesterday", "2026-02-30T00:00:00Z"}) {
    for (TimeForm form : {TimeForm::date, TimeForm::dateMinuteZone, TimeForm::minuteOnDate}) {
      EXPECT_EQ(formatTime(text, form), "-") << text;
    }
  }
}

TEST_F(LocalTimeTest, ZoneWithoutAbbreviationShowsItsOffset) {
  // 19800 seconds prints as +0530 and -12600 as -0330: sign first, then hours and minutes, with no
  // colon.
  useZone(writeZoneWithoutAbbreviation("plus0530", 19800));
  EXPECT_EQ(formatTime("2026-12-16T11:35:09Z", TimeForm::dateMinuteZone), "2026-12-16 17:05 +0530");
  useZone(writeZoneWithoutAbbreviation("minus0330", -12600));
  EXPECT_EQ(formatTime("2026-12-16T11:35:09Z", TimeForm::dateMinuteZone), "2026-12-16 08:05 -0330");
}

TEST_F(LocalTimeTest, NumericAbbreviationIsShownAsTheLibraryGivesIt) {
  // In a POSIX TZ rule the angle brackets quote the abbreviation and the offset counts west as
  // positive, so -5:30 is 5 h 30 min east of UTC.
  useZone("<+0530>-5:30");
  EXPECT_EQ(formatTime("2026-12-16T11:35:09Z", TimeForm::dateMinuteZone), "2026-12-16 17:05 +0530");
}

TEST_F(LocalTimeTest, EveryNumberIsZeroPadded) {
  useZone("<+0530>-5:30");  // a rule for all times, with no older local mean time to interfere
  // Year 5 prints as 0005, and 00:01:02 UTC plus 5 h 30 min gives 05:31:02.
  EXPECT_EQ(formatTime("0005-01-02T00:01:02Z", TimeForm::dateSecond), "0005-01-02 05:31:02");
}

}  // namespace
}  // namespace quorvel
