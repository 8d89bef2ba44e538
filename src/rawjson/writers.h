// What the value scanner does with the tokens it has checked: nothing (validation), write them without white space
// (compact), or write them one item a line (indent). The scanner hands over the input's own bytes for strings,
// numbers and literals; a writer only decides the layout between them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "rawjson/byte_scan.h"
#include "base/utf8.h"
#include "rawjson/output_buffer.h"

namespace quorvel::rawjson::detail {

// Writes nothing: the scanner only checks the grammar.
struct NoWriter {
  static constexpr bool html = false;
  // Checks the string whose opening quote is at p, 16 bytes at a time: the position after its closing quote when
  // no escape or control byte comes before it, which is nearly always; else null, and the scanner reads it.
  static const char* string(const char* p, const char* end) {
#ifdef QUORVEL_RAWJSON_SSE2
    ++p;
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const auto quote = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
      const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')),
                                         _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));  // <= 0x1F
      const unsigned stop = quote | static_cast<unsigned>(_mm_movemask_epi8(other));
      if (stop != 0) {
        const int at = std::countr_zero(stop);
        return (quote >> at) & 1 ? p + at + 1 : nullptr;
      }
      p += 16;
    }
#else
    (void)p;
    (void)end;
#endif
    return nullptr;
  }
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
// InString writes that text as the inside of a JSON string holding it, escaped as a JSON writer escapes it (the
// quote, the backslash and the line feed; nothing else that valid JSON holds outside a string's escapes needs it);
// a byte that is not part of valid UTF-8 is written as it is but noted in invalidUTF8, for the caller to redo
// the text with the replacement that calls for.
template <bool Html, bool InString = false>
struct IndentWriter {
  static constexpr bool html = Html;
  // How a line break is written.
  static constexpr std::string_view lineBreak = InString ? "\\n" : "\n";
  OutputBuffer& out;
  std::size_t outerDepth;
  // InString only: the input the tokens come from, and whether a byte was not UTF-8.
  const char* inputBegin = nullptr;
  const char* inputEnd = nullptr;
  bool invalidUTF8 = false;
  bool stringRefused = false;

  void raw(const char* p, std::size_t n) {
    if constexpr (InString) {
      // Strings come through string() below; numbers and literals need no escape.
      if (stringRefused) return escaped(p, n);
    }
    out.write(p, n);
  }
  // InString only: checks and writes the string whose opening quote is at p, escaped; the position after its
  // closing quote, or null, with nothing written, for a string that is not valid JSON (the scanner then finds
  // what is wrong with it, and raw() escapes what it hands over from then on).
  const char* string(const char* p, const char* end)
    requires InString;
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
    static constexpr std::size_t lineStartSize = 64;
    static constexpr auto lineStart = [] {
      std::array<char, lineStartSize> start{};
      std::ranges::copy(lineBreak, start.begin());
      std::fill(start.begin() + lineBreak.size(), start.end(), ' ');
      return start;
    }();
    const std::size_t size = lineBreak.size() + 2 * (outerDepth + level);
    if (size <= lineStartSize) {
      out.reserve(lineStartSize);
      std::memcpy(out.cursor(), lineStart.data(), lineStartSize);
      out.advance(size);
      return;
    }
    out.reserve(size);
    char* p = out.cursor();
    std::memcpy(p, lineBreak.data(), lineBreak.size());
    std::memset(p + lineBreak.size(), ' ', size - lineBreak.size());
    out.advance(size);
  }

  // Writes n bytes with the quote and the backslash escaped, checking that bytes from 0x80 on form UTF-8. A token
  // is never cut inside a UTF-8 sequence, so each is checked whole.
  void escaped(const char* p, std::size_t n) {
    out.reserve(2 * n + 16);  // each byte at most doubled, and room for a block stored whole
    char* w = out.cursor();
    // A string's quotes are taken off first, so that a short string is one block with nothing to stop at.
    const bool quoted = n >= 2 && p[0] == '"' && p[n - 1] == '"';
    if (quoted) {
      std::memcpy(w, "\\\"", 2);
      w += 2;
      ++p;
      n -= 2;
    }
    const char* const end = p + n;
#ifdef QUORVEL_RAWJSON_SSE2
    // Sixteen bytes at a time up to the next byte that needs more than a copy; most tokens are shorter, so a block
    // may reach past the token's end into the rest of the input, which is there to read.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (p != end && inInput(p, 16)) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v));
      const auto left = static_cast<std::size_t>(end - p);
      if (left < 16) mask |= 1u << left;  // the token's end stops the copy
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      if (mask == 0) {
        p += 16;
        w += 16;
        continue;
      }
      const int plain = std::countr_zero(mask);
      p += plain;
      w += plain;
      if (p != end) special(p, end, w);
    }
#endif
    while (p != end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x80 && c != '"' && c != '\\') {
        *w++ = static_cast<char>(c);
        ++p;
      } else {
        special(p, end, w);
      }
    }
    if (quoted) {
      std::memcpy(w, "\\\"", 2);
      w += 2;
    }
    out.advance(static_cast<std::size_t>(w - out.cursor()));
  }

  // Whether the n bytes from p lie inside the input (tokens written from elsewhere, such as HTML escapes, do not).
  bool inInput(const char* p, std::size_t n) const {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return at >= reinterpret_cast<std::uintptr_t>(inputBegin) && reinterpret_cast<std::uintptr_t>(inputEnd) - at >= n;
  }

  // The byte at p needs more than a copy: escapes it, or checks the UTF-8 sequence it starts.
  void special(const char*& p, const char* end, char*& w) {
    const char c = *p;
    if (c == '"' || c == '\\') {
      w[0] = '\\';
      w[1] = c;
      w += 2;
      ++p;
      return;
    }
    const utf8::Decoded decoded = utf8::decodeFirst(std::string_view(p, static_cast<std::size_t>(end - p)));
    invalidUTF8 |= !decoded.valid;
    std::memcpy(w, p, decoded.width);
    w += decoded.width;
    p += decoded.width;
  }
};

// The bytes of a string body that string() has to look at: the closing quote, a backslash, a control character,
// any byte above ASCII (its UTF-8 is checked), and with HTML escaping "<", ">" and "&".
template <bool Html>
inline constexpr std::array<bool, 256> inStringStops = [] {
  std::array<bool, 256> stops = makeStringStops(Html);
  for (int c = 0x80; c < 0x100; ++c) stops[c] = true;
  return stops;
}();

template <bool Html, bool InString>
const char* IndentWriter<Html, InString>::string(const char* p, const char* end)
  requires InString
{
  // The most one step below writes: 16 bytes of a block (of which up to 15 are kept), then an escape of at most 7.
  constexpr std::ptrdiff_t stepRoom = 32;
  char* w = out.cursor();
  // Makes room for a step at w, which stays where it is in the text written.
  auto room = [&] {
    if (out.limit() - w >= stepRoom) return;
    const auto written = w - out.cursor();
    out.reserve(static_cast<std::size_t>(written + stepRoom));
    w = out.cursor() + written;
  };
  auto put = [&](std::string_view bytes) {
    std::memcpy(w, bytes.data(), bytes.size());
    w += bytes.size();
  };
  room();
  put("\\\"");
  ++p;
  for (;;) {
    room();
#ifdef QUORVEL_RAWJSON_SSE2
    if (end - p >= 16) {
      // Control bytes and bytes above ASCII at once (a signed comparison); '"' and '&' differ only in bit 2, '<'
      // and '>' only in bit 1.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hit = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
      if constexpr (Html) {
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8('&')));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')));
      } else {
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (mask == 0) {
        p += 16;
        w += 16;
        continue;
      }
      const int plain = std::countr_zero(mask);
      p += plain;
      w += plain;
    } else
#endif
    {
      const char* const stop = p + std::min<std::ptrdiff_t>(end - p, 16);
      while (p != stop && !inStringStops<Html>[static_cast<unsigned char>(*p)]) *w++ = *p++;
      if (p == end) break;
      if (p == stop) continue;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      put("\\\"");
      out.advance(static_cast<std::size_t>(w - out.cursor()));
      return p + 1;
    }
    if (c == '\\') {
      // An escape, kept as written: its backslash escaped, and the quote or backslash it stands for too.
      if (end - p < 2) break;
      const char e = p[1];
      if (isShortEscape(e)) {
        put(e == '"' || e == '\\' ? "\\\\\\" : "\\\\");
        *w++ = e;
        p += 2;
        continue;
      }
      if (isUnicodeEscape(p, end)) {
        put("\\\\");
        std::memcpy(w, p + 1, 5);
        w += 5;
        p += 6;
        continue;
      }
      break;
    }
    if (c < 0x20) break;
    if constexpr (Html) {
      if (c < 0x80) {  // "<", ">" or "&": its HTML escape, escaped in turn
        *w++ = '\\';
        put(std::string_view(htmlRewrite(p, end).escaped, 6));
        ++p;
        continue;
      }
      if (c == 0xE2) {
        if (const HtmlRewrite rewrite = htmlRewrite(p, end); rewrite.escaped != nullptr) {
          put("\\");
          put(std::string_view(rewrite.escaped, 6));
          p += rewrite.length;
          continue;
        }
      }
    }
    const utf8::Decoded decoded = utf8::decodeFirst(std::string_view(p, static_cast<std::size_t>(end - p)));
    invalidUTF8 |= !decoded.valid;
    std::memcpy(w, p, decoded.width);
    w += decoded.width;
    p += decoded.width;
  }
  stringRefused = true;
  return nullptr;
}

}  // namespace quorvel::rawjson::detail
