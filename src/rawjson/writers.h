// What the value scanner does with the tokens it has checked: nothing (validation), write them without white space
// (compact), or write them one item a line (indent). The scanner hands over the input's own bytes for strings,
// numbers and literals; a writer only decides the layout between them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "rawjson/byte_scan.h"
#include "rawjson/output_buffer.h"

namespace quorvel::rawjson::detail {

// Writes nothing: the scanner only checks the grammar.
struct NoWriter {
  static constexpr bool html = false;
  void raw(const char*, std::size_t) {}
  void put(char) {}
  void firstItem(std::size_t) {}
  void nextItem(std::size_t) {}
  void close(char, std::size_t) {}
  void colon() {}
};

// Whether the JSON number, as written, is too large for a double.
inline bool tooLargeForDouble(std::string_view number) {
  // Without an exponent, only more than 309 digits reach 1.8e308.
  if (number.size() <= 309 && std::ranges::none_of(number, [](char c) { return (c | 0x20) == 'e'; })) return false;
  return std::isinf(std::strtod(std::string(number).c_str(), nullptr));
}

// Checks the grammar only, and notes the first number too large for a double (until told to forget it).
struct NumberWatch : NoWriter {
  std::string_view tooLarge;

  // Hands over every string, number and literal; a number is the one that starts with a digit or "-".
  void raw(const char* p, std::size_t n) {
    if (!tooLarge.empty() || (*p != '-' && !isDigit(*p))) return;
    if (tooLargeForDouble(std::string_view(p, n))) tooLarge = std::string_view(p, n);
  }
};

// Writes the tokens with no white space between them.
template <bool Html>
struct CompactWriter {
  static constexpr bool html = Html;
  OutputBuffer& out;

  void raw(const char* p, std::size_t n) { out.write(p, n); }
  void put(char c) { out.put(c); }
  void firstItem(std::size_t) {}
  void nextItem(std::size_t) { out.put(','); }
  void close(char c, std::size_t) { out.put(c); }
  void colon() { out.put(':'); }
};

// Writes each item of an array or object on a line of its own, two blanks deeper than its container, and a blank
// after each key's colon. outerDepth shifts every line as if the text stood that deep inside other containers.
template <bool Html>
struct IndentWriter {
  static constexpr bool html = Html;
  OutputBuffer& out;
  std::size_t outerDepth;

  void raw(const char* p, std::size_t n) { out.write(p, n); }
  void put(char c) { out.put(c); }
  void firstItem(std::size_t level) { newline(level); }
  void nextItem(std::size_t level) {
    out.put(',');
    newline(level);
  }
  void close(char c, std::size_t level) {
    newline(level - 1);
    out.put(c);
  }
  void colon() { out.write(": ", 2); }

 private:
  // A line break and the blanks of a line at `level`. Shallow lines, nearly all of them, take one fixed-size copy.
  void newline(std::size_t level) {
    static constexpr char lineStart[] =
        "\n                                                               ";
    static constexpr std::size_t lineStartSize = sizeof(lineStart) - 1;
    static_assert(lineStartSize == 64);
    const std::size_t blanks = 2 * (outerDepth + level);
    if (blanks < lineStartSize) {
      out.reserve(lineStartSize);
      std::memcpy(out.cursor(), lineStart, lineStartSize);
      out.advance(blanks + 1);
      return;
    }
    out.reserve(blanks + 1);
    char* p = out.cursor();
    *p = '\n';
    std::memset(p + 1, ' ', blanks);
    out.advance(blanks + 1);
  }
};

}  // namespace quorvel::rawjson::detail
