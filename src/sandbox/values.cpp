/*
 * Implements the value rules of the service. Reading the clock and formatting RFC 3339 text are
 * left to the platform. Parsing is done here: it checks each field at a fixed position, checks the
 * ranges, and then counts civil days since the epoch. Random ids draw each character separately
 * from the platform's secure source, over a 32-character alphabet. The domain and address checks
 * look only at syntax, and isEmailAddress applies isDomainName to everything after the last "@".
 */
#include "sandbox/values.h"

#include <chrono>
#include <stdexcept>

#include "base/ascii.h"
#include "platform/local_time.h"
#include "platform/secure_random.h"

namespace quorvel::sandbox {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so the counted year starts in March
  // and its leap day falls at its end.
  y -= m <= 2;
  // Subtracting 399 first makes the division round toward minus infinity for negative years, so
  // each era is a whole 400-year block.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are counted from March: (153*m+2)/5 gives the days before each month, for example 0 for
  // March and (153+2)/5 = 31 for April.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The subtraction makes 1970-01-01 come out as day 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool digits(std::string_view text, size_t at, size_t count, int& value) {
  // A field that runs past the end fails here, before any byte is read.
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<int64_t> numericId(std::string_view text) {
  // At most 17 digits keeps the value below 10^17, so the loop below cannot overflow int64.
  if (text.empty() || text.size() >= 18 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int64_t id = 0;
  for (char c : text) id = id * 10 + (c - '0');
  return id;
}

std::string rfc3339(int64_t seconds) { return platform::formatUTC(seconds); }

std::optional<int64_t> parseRfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The length check comes after the four-digit year and before any fixed index from 4 to 18 is
  // read. The 20 bytes are the 19 of date and time plus at least one byte of zone.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February gains a day in leap years, and a second of 60 is admitted as a leap second.
  if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + (month == 2 && isLeap(year)) ||
      hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  size_t at = 19;
  // A fraction needs at least one digit, but its value is dropped because the result is in whole
  // seconds.
  if (at < text.size() && text[at] == '.') {
    size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  int offset = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh, om;
    if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // For example, "+05:30" gives an offset of 19800 seconds, which is subtracted below to reach
    // UTC.
    offset = (text[at] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A leap second of 60 counts as 59. For example, 1970-01-01T00:00:00+01:00 gives 0 - 3600 =
  // -3600.
  return days * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offset;
}

std::string newId(std::string_view prefix, int length) {
  // There are 32 symbols, so each character carries 5 random bits.
  static constexpr std::string_view alphabet = "0123456789abcdefghjkmnpqrstvwxyz";
  std::string id(prefix);
  for (int i = 0; i < length; ++i) {
    auto draw = platform::secureRandomBelow(alphabet.size());
    if (!draw) throw std::runtime_error("the random source failed: " + draw.error().message());
    id += alphabet[*draw];
  }
  return id;
}

bool isDomainName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  int labels = 0;
  size_t start = 0;
  // Looping while start <= size makes a trailing dot yield an empty last label, so "a.b." is
  // refused.
  while (start <= name.size()) {
    size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
    }
    ++labels;
    start = end + 1;
  }
  // A single label such as "localhost" is refused.
  return labels >= 2;
}

bool isEmailAddress(std::string_view address) {
  // The local part is limited to 64 bytes. An extra "@" in it fails the loop below.
  size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at > 64) return false;
  for (char c : address.substr(0, at)) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f || c == '<' || c == '>' ||
        c == ',' || c == '"' || c == '@') {
      return false;
    }
  }
  return isDomainName(address.substr(at + 1));
}

std::string domainOf(std::string_view address) {
  size_t at = address.rfind('@');
  return at == std::string_view::npos ? "" : asciiLowered(address.substr(at + 1));
}

}  // namespace quorvel::sandbox
