// Cutting blanks off the ends of a text. Each caller names which characters count as blanks for it.
#pragma once

#include <string_view>

namespace quorvel {

// ASCII white space: blank, tab, line feed, carriage return, vertical tab, form feed.
inline constexpr std::string_view asciiWhiteSpace = " \t\n\r\v\f";

// The text without the leading and trailing characters that are in blanks.
constexpr std::string_view trim(std::string_view text, std::string_view blanks = asciiWhiteSpace) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text without the trailing characters that are in blanks.
constexpr std::string_view trimEnd(std::string_view text, std::string_view blanks = asciiWhiteSpace) {
  const auto last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace quorvel
