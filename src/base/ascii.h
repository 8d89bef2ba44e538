// ASCII letter case: lowering one letter, and comparing words (header names, URL schemes, command names)
// without regard to it. Text beyond ASCII is compared as it is.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace quorvel {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// The text with its ASCII letters lowered (or raised); other bytes stay as they are.
inline std::string asciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = asciiLower(c);
  return lowered;
}
inline std::string asciiUppered(std::string_view text) {
  std::string raised(text);
  for (char& c : raised) c = asciiUpper(c);
  return raised;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace quorvel
