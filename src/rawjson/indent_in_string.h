// The quick way through one value for IndentWriter's InString form: the same grammar as the value scanner and the
// same calls on the writer, in one loop that keeps its place in the output in a local, with the short strings
// that make up most of a list (keys, names, dates) checked and written inline. It reads only what it can check
// whole without the scanner's means: a value nested no deeper than 64 levels. Whatever it does not take (that, or
// any fault) it leaves, for the value scanner to read again and to tell what is wrong.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rawjson/byte_scan.h"
#include "rawjson/check_value.h"
#include "rawjson/output_buffer.h"
#include "rawjson/writers.h"

namespace quorvel::rawjson::detail {

// Writes the value at p (white space before it skipped) as the value scanner would have the writer write it;
// returns the position after it, or null when it leaves the value to the scanner (what it wrote is then for the
// caller to drop).
template <bool Html>
const char* indentValueInString(IndentWriter<Html, true>& writer, const char* p, const char* const end) {
  constexpr std::size_t maxLevels = 64;
  // The room looked for before each value, and again after each closing bracket and after each write through the
  // writer or the buffer (which may leave little room): enough for a value written here (a number of up to 64
  // bytes, a string of up to 32 in two blocks) and what follows it up to the next look: a comma, a line break and
  // its blanks at the deepest level, a key of up to 32 bytes in two blocks and its colon; or a closing bracket on
  // a line of its own.
  constexpr std::ptrdiff_t stepRoom = 256;
  OutputBuffer& out = writer.out;
  char* w = out.cursor();
  auto sync = [&] __attribute__((always_inline)) { out.advance(static_cast<std::size_t>(w - out.cursor())); };
  auto room = [&] __attribute__((always_inline)) {
    if (out.limit() - w >= stepRoom) return;
    sync();
    out.reserve(stepRoom);
    w = out.cursor();
  };
  // A line break and the blanks of a line at level, as IndentWriter writes them.
  auto newline = [&](std::size_t level) __attribute__((always_inline)) {
    static constexpr std::size_t shallowSize = 64;
    static constexpr auto shallow = [] {
      std::array<char, shallowSize> start{};
      start.fill(' ');
      start[0] = '\\';
      start[1] = 'n';
      return start;
    }();
    const std::size_t size = 2 + 2 * (writer.outerDepth + level);
    if (size <= shallowSize / 2) {
      std::memcpy(w, shallow.data(), shallowSize / 2);  // within the step's room; only size bytes are kept
    } else if (size <= shallowSize) {
      std::memcpy(w, shallow.data(), shallowSize);
    } else {
      std::memcpy(w, "\\n", 2);
      std::memset(w + 2, ' ', size - 2);
    }
    w += size;
  };
  // The string whose opening quote is at p: inline when it ends within 32 bytes with nothing in it to escape or
  // check, else through the writer.
  auto string = [&](const char* at) __attribute__((always_inline)) -> const char* {
#ifdef QUORVEL_RAWJSON_SSE2
    if (end - at > 32) {
      // Control bytes and bytes above ASCII at once (a signed comparison); with HTML escaping, '"' and '&' differ
      // only in bit 2, '<' and '>' only in bit 1.
      auto special = [](__m128i v) __attribute__((always_inline)) {
        __m128i hit = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        if constexpr (Html) {
          hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8('&')));
          hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')));
        } else {
          hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        }
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
      };
      // The second block is looked at only when the first holds nothing to stop at.
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 17));
      unsigned mask = special(first);
      if (mask == 0) mask = special(second) << 16;
      if (mask != 0) {
        const int length = std::countr_zero(mask);
        if (at[1 + length] == '"') {
          std::memcpy(w, "\\\"", 2);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2), first);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 18), second);
          std::memcpy(w + 2 + length, "\\\"", 2);
          w += 4 + length;
          return at + 2 + length;
        }
      }
    }
#endif
    sync();
    const char* after = writer.string(at, end);
    w = out.cursor();
    room();
    return after;
  };
  auto skip = [&](const char* at) __attribute__((always_inline)) { return skipSpace(at, end); };
  // An object member up to its value: key, colon, and the white space before the value.
  auto member = [&](const char* at) __attribute__((always_inline)) -> const char* {
    if (at == end || *at != '"') return nullptr;
    if (!(at = string(at))) return nullptr;
    at = skip(at);
    if (at == end || *at != ':') return nullptr;
    std::memcpy(w, ": ", 2);
    w += 2;
    return skip(at + 1);
  };

  std::uint64_t objects = 0;  // bit n-1: the container open at level n is an object
  std::size_t level = 0;      // containers open inside this value
  for (;;) {
    room();
    // A value starts at p.
    if (p == end) return nullptr;
    const char c = *p;
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      const char closer = object ? '}' : ']';
      if (level == maxLevels) return nullptr;
      *w++ = c;
      p = skip(p + 1);
      if (p != end && *p == closer) {  // empty: stays "[]" or "{}"
        *w++ = closer;
        ++p;
      } else {
        ++level;
        const std::uint64_t bit = std::uint64_t{1} << (level - 1);
        objects = object ? objects | bit : objects & ~bit;
        newline(level);
        if (object && !(p = member(p))) return nullptr;
        continue;
      }
    } else if (c == '"') {
      if (!(p = string(p))) return nullptr;
    } else if (c == 't' || c == 'f' || c == 'n') {
      const std::size_t length = literalLength(p, end);
      if (length == 0) return nullptr;
      std::memcpy(w, p, length);
      w += length;
      p += length;
    } else {
      const char* start = p;
      if (!(p = checkNumberQuick(p, end))) return nullptr;
      const auto size = static_cast<std::size_t>(p - start);
      if (size > 64) {
        sync();
        out.write(start, size);
        w = out.cursor();
        room();
      } else {
        copyBytes(w, start, size);
        w += size;
      }
    }
    // A value ended at p: close the containers that end here, then go on to the next item or stop after the
    // outermost one.
    for (;;) {
      if (level == 0) {
        sync();
        return p;
      }
      p = skip(p);
      if (p == end) return nullptr;
      const bool object = (objects >> (level - 1)) & 1;
      if (*p == ',') {
        *w++ = ',';
        newline(level);
        p = skip(p + 1);
        if (object && !(p = member(p))) return nullptr;
        break;
      }
      if (*p != (object ? '}' : ']')) return nullptr;
      newline(level - 1);
      *w++ = *p++;
      --level;
      room();
    }
  }
}

}  // namespace quorvel::rawjson::detail
