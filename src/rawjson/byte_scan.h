// Fast searches over JSON bytes: the end of a run of white space, and the next byte a string body has to stop at.
// String bodies make up most of an answer, so their search looks at 16 bytes at a time where the processor can.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORVEL_RAWJSON_SSE2 1
#endif

namespace quorvel::rawjson::detail {

// JSON's four white-space bytes: space, tab, line feed, carriage return.
inline bool isSpace(char c) {
  constexpr std::uint64_t spaces = (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\r');
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((spaces >> u) & 1) != 0;
}

inline const char* skipSpace(const char* p, const char* end) {
  while (p != end && isSpace(*p)) ++p;
  return p;
}

// The bytes a string body stops at: its closing quote, a backslash, a control character (never allowed raw), and
// with HTML escaping the bytes that get rewritten ("<", ">", "&", and 0xE2, the lead byte of U+2028 and U+2029).
inline constexpr std::array<bool, 256> makeStringStops(bool html) {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = stops['\\'] = true;
  if (html) stops['<'] = stops['>'] = stops['&'] = stops[0xE2] = true;
  return stops;
}

template <bool Html>
inline constexpr std::array<bool, 256> stringStops = makeStringStops(Html);

// The first byte in [p, end) that a string body stops at, or end; with AboveASCII, also any byte above ASCII.
template <bool Html, bool AboveASCII = false>
inline const char* findStringByte(const char* p, const char* end) {
#ifdef QUORVEL_RAWJSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v));  // v <= 0x1F, unsigned
    if constexpr (Html) {
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))));
    }
    // The mask takes each byte's top bit: bytes above ASCII count as hits without a comparison.
    if constexpr (AboveASCII) hit = _mm_or_si128(hit, v);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p != end && !stringStops<Html>[static_cast<unsigned char>(*p)] &&
         !(AboveASCII && static_cast<unsigned char>(*p) >= 0x80)) {
    ++p;
  }
  return p;
}

template <bool Html>
inline const char* findStringStop(const char* p, const char* end) {
  return findStringByte<Html>(p, end);
}

// The first byte in [p, end) that is a quote, a backslash, a control character or above ASCII, or end: where the
// run of a string body that decodes to itself ends.
inline const char* findPlainStringEnd(const char* p, const char* end) { return findStringByte<false, true>(p, end); }

// What HTML escaping writes for the byte at p, one that findStringStop<true> stopped at other than a quote, a
// backslash or a control character: "<", ">" and "&" become \u003c, \u003e and \u0026, the three bytes of U+2028
// and U+2029 become \u2028 and \u2029 (length 3), and any other 0xE2 lead byte stays (escaped is null).
struct HtmlRewrite {
  const char* escaped = nullptr;  // six bytes
  std::size_t length = 1;         // of the input rewritten
};

inline HtmlRewrite htmlRewrite(const char* p, const char* end) {
  switch (*p) {
    case '<': return {"\\u003c"};
    case '>': return {"\\u003e"};
    case '&': return {"\\u0026"};
    default:  // 0xE2
      if (end - p < 3 || p[1] != '\x80' || (p[2] != '\xA8' && p[2] != '\xA9')) return {};
      return {p[2] == '\xA8' ? "\\u2028" : "\\u2029", 3};
  }
}

inline bool isDigit(char c) { return static_cast<unsigned>(c - '0') < 10; }

// The length of the literal (true, false or null) that starts at p, before end, or 0 where none does. Each word is
// compared whole, four bytes as one number, rather than by a call to memcmp that the compiler may or may not expand.
inline std::size_t literalLength(const char* p, const char* end) {
  auto startsWith = [p](const char* word) {
    std::uint32_t have, want;
    std::memcpy(&have, p, 4);
    std::memcpy(&want, word, 4);
    return have == want;
  };
  const std::ptrdiff_t left = end - p;
  if (left >= 1 && *p == 'f') return left >= 5 && startsWith("fals") && p[4] == 'e' ? 5 : 0;
  return left >= 4 && (startsWith("true") || startsWith("null")) ? 4 : 0;
}

inline bool isHexDigit(char c) {
  return isDigit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6;
}

// Whether c, after a backslash in a string, makes a whole escape of two bytes (every escape but \u).
inline bool isShortEscape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    default:
      return false;
  }
}

// Whether the backslash at p, before end, starts a \u escape whole: the letter and four hexadecimal digits.
inline bool isUnicodeEscape(const char* p, const char* end) {
  return end - p >= 6 && p[1] == 'u' && isHexDigit(p[2]) && isHexDigit(p[3]) && isHexDigit(p[4]) &&
         isHexDigit(p[5]);
}

}  // namespace quorvel::rawjson::detail
