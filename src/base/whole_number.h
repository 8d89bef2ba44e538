// Whole numbers read from text, under the two rules the system meets: plain decimal (what the API sends) and
// the base-prefixed form users may type for integer flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace quorvel {

// An optional sign, then ASCII decimal digits only (leading zeros allowed): no blanks, no prefix, no
// underscore, nothing outside int64_t; otherwise nothing.
std::optional<int64_t> parseDecimal(std::string_view text);

// An optional sign, then decimal digits, or 0x/0o/0b or a bare leading 0 (octal) followed by digits of that
// base, underscores allowed between digits only after such a prefix. Fails with strconv's wording:
// "strconv.ParseInt: parsing %q: invalid syntax" or "... value out of range".
[[nodiscard]] Result<int64_t> parsePrefixedWholeNumber(std::string_view text);

}  // namespace quorvel
