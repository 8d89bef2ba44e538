/*
 * Parses signed whole numbers into int64_t under two grammars: plain decimal, and a base-prefixed
 * form with underscores that reports failures in strconv's wording. Both take the sign with
 * takeSign, gather an unsigned 128-bit magnitude capped at 2^64 so long texts cannot wrap, and
 * leave it to withSign to decide whether that magnitude fits with its sign.
 */
#include "base/whole_number.h"

#include <algorithm>
#include <fmt/format.h>

#include "base/quote.h"

namespace quorvel {

namespace {

using Wide = unsigned __int128;

// Past int64_t's range either way; a magnitude stops growing here, so that long texts cannot wrap around.
constexpr Wide saturated = Wide{1} << 64;

// Takes a leading "+" or "-" off text; whether it was "-".
bool takeSign(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

// The magnitude with its sign, when that fits in int64_t.
std::optional<int64_t> withSign(Wide magnitude, bool negative) {
  // The negative side reaches one further: a magnitude of 9223372036854775808 fits only with "-",
  // and the 128-bit negation and narrowing cast then give INT64_MIN.
  const Wide limit = negative ? Wide{INT64_MAX} + 1 : Wide{INT64_MAX};
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<int64_t>(-magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

std::optional<int64_t> parseDecimal(std::string_view text) {
  const bool negative = takeSign(text);
  if (text.empty()) return std::nullopt;
  Wide magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Since magnitude never passes 2^64, times 10 plus a digit stays far inside 128 bits; the same
    // holds for base 16 below.
    magnitude = std::min(magnitude * 10 + static_cast<unsigned>(c - '0'), saturated);
  }
  return withSign(magnitude, negative);
}

Result<int64_t> parsePrefixedWholeNumber(std::string_view text) {
  // The message quotes the whole original text, sign and prefix included.
  auto syntax = [&] { return fail(fmt::format("strconv.ParseInt: parsing {}: invalid syntax", quote(text))); };
  std::string_view s = text;
  const bool negative = takeSign(s);
  if (s.empty()) return syntax();
  unsigned base = 10;
  bool prefixed = false;
  // A single "0" is not a prefix and is read as decimal zero; "012" is octal and gives 10, while
  // "09" fails because 9 is not an octal digit.
  if (s.size() > 1 && s[0] == '0') {
    const char p = static_cast<char>(s[1] | 0x20);
    prefixed = true;
    if (p == 'x') base = 16, s.remove_prefix(2);
    else if (p == 'o') base = 8, s.remove_prefix(2);
    else if (p == 'b') base = 2, s.remove_prefix(2);
    else base = 8, s.remove_prefix(1);
  }
  // For hex and binary, a prefix with nothing after it is invalid syntax.
  if (s.empty() && base != 8) return syntax();
  Wide magnitude = 0;
  // Starting lastUnderscore at prefixed means an underscore must follow a digit: "0x1_F" is
  // accepted, "1_000" fails for lack of a prefix, and "0x1__F" fails on the doubled underscore.
  bool lastUnderscore = prefixed, sawDigit = false;
  for (char c : s) {
    if (c == '_') {
      if (!prefixed || lastUnderscore) return syntax();
      lastUnderscore = true;
      continue;
    }
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    else return syntax();
    if (digit >= base) return syntax();
    magnitude = std::min(magnitude * base + digit, saturated);
    lastUnderscore = false;
    sawDigit = true;
  }
  // A trailing underscore after digits, as in "0x1F_", is invalid syntax.
  if (lastUnderscore && sawDigit) return syntax();
  auto value = withSign(magnitude, negative);
  // Syntax is checked over the whole text first, so an over-long text that also holds a bad
  // character reports invalid syntax, not out of range.
  if (!value) return fail(fmt::format("strconv.ParseInt: parsing {}: value out of range", quote(text)));
  return *value;
}

}  // namespace quorvel
