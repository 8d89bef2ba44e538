// Re-indenting text that has already been checked: the layout of the checking indent, made from a walk that only
// looks for the bytes that change the layout. Input that is not valid JSON gives output that means nothing, but
// every read stays inside the text and the nesting level never goes below zero.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

#include "rawjson/byte_scan.h"
#include "rawjson/output_buffer.h"
#include "rawjson/rawjson.h"

namespace quorvel::rawjson {

namespace {

using detail::BasicOutputBuffer;
using detail::OutputBuffer;

// The bytes that end a number, true, false or null in valid JSON.
constexpr std::array<bool, 256> makeScalarEnds() {
  std::array<bool, 256> ends{};
  for (const unsigned char c : {',', '}', ']', ':', ' ', '\t', '\n', '\r'}) ends[c] = true;
  return ends;
}
constexpr std::array<bool, 256> scalarEnds = makeScalarEnds();

// At least n bytes of room at cur, the buffer's write position that an indenter keeps in locals (cur, limit):
// where there is less, the bytes written so far are handed to the buffer and both are taken again.
template <class Buffer>
__attribute__((always_inline)) inline void ensureRoom(Buffer& buffer, char*& cur, char*& limit, std::size_t n) {
  if (static_cast<std::size_t>(limit - cur) < n) [[unlikely]] {
    buffer.advance(static_cast<std::size_t>(cur - buffer.cursor()));
    buffer.reserve(n);
    cur = buffer.cursor();
    limit = buffer.limit();
  }
}

// A line break and `blanks` blanks at cur. Shallow lines, nearly all of them, are one fixed-size copy within the
// room the caller's step already made; deeper ones first ask room(blanks + 1), which may move cur.
template <class Room>
__attribute__((always_inline)) inline void putLineStart(char*& cur, std::size_t blanks, Room& room) {
  static constexpr char lineStart[] = "\n                                                               ";
  static_assert(sizeof lineStart - 1 == 64);
  if (blanks < 32) {
    std::memcpy(cur, lineStart, 32);
  } else if (blanks < 64) {
    std::memcpy(cur, lineStart, 64);
  } else {
    room(blanks + 1);
    *cur = '\n';
    std::memset(cur + 1, ' ', blanks);
  }
  cur += blanks + 1;
}

// Whether any of the 16 bytes at p is one a short string's copy stops at, as a mask: the quote, the backslash and,
// with HTML escaping, the bytes it rewrites ('"' and '&' differ only in bit 2, '<' and '>' only in bit 1). Text
// already checked holds no control bytes in its strings.
#ifdef QUORVEL_RAWJSON_SSE2
template <bool Html>
inline unsigned shortStringStops(__m128i v) {
  __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  if constexpr (Html) {
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8('&')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))));
  } else {
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Writes the value in [p, end) to buffer, white space around it dropped, as the checking indent lays it out at
// outerDepth. The cursor is kept in locals while it runs: stored in the buffer, it would be read again after every
// byte written, since a byte written through a char pointer may change anything. Room is looked for once a token
// (stepRoom: a short string written in two 16-byte blocks, or a comma or bracket and a shallow line start); what
// may be longer looks for its own.
template <bool Html, class Buffer>
void indentValid(Buffer& buffer, std::size_t outerDepth, const char* p, const char* end) {
  constexpr std::size_t stepRoom = 128;
  char* cur = buffer.cursor();
  char* limit = buffer.limit();
  auto room = [&](std::size_t n) __attribute__((always_inline)) { ensureRoom(buffer, cur, limit, n); };
  auto copy = [&](const char* from, std::size_t n) {
    room(n);
    detail::copyBytes(cur, from, n);
    cur += n;
  };
  // A line break and the blanks of a line at level. Shallow lines, nearly all of them, take one fixed-size copy
  // within the step's room.
  auto newline = [&](std::size_t level) __attribute__((always_inline)) {
    putLineStart(cur, 2 * (outerDepth + level), room);
  };

  std::size_t level = 0;
  while (p != end) {
    room(stepRoom);
    switch (*p) {
      case '"': {
#ifdef QUORVEL_RAWJSON_SSE2
        // A string that ends within 32 bytes with nothing in it to rewrite: copied in two blocks.
        if (end - p > 32) {
          const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
          const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17));
          unsigned mask = shortStringStops<Html>(first);
          if (mask == 0) mask = shortStringStops<Html>(second) << 16;
          if (mask != 0) {
            const int length = std::countr_zero(mask);
            if (p[1 + length] == '"') {
              *cur = '"';
              _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + 1), first);
              _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + 17), second);
              cur[1 + length] = '"';
              cur += 2 + length;
              p += 2 + length;
              break;
            }
          }
        }
#endif
        const char* run = p++;  // the bytes not yet written
        for (;;) {
          p = detail::findStringStop<Html>(p, end);
          if (p == end) break;
          const auto c = static_cast<unsigned char>(*p);
          if (c == '"') {
            ++p;
            break;
          }
          if (c == '\\') {
            p = end - p > 2 ? p + 2 : end;  // the escaped byte cannot end the string
            continue;
          }
          if (Html && c >= 0x20) {
            if (const detail::HtmlRewrite rewrite = detail::htmlRewrite(p, end); rewrite.escaped != nullptr) {
              copy(run, static_cast<std::size_t>(p - run));
              copy(rewrite.escaped, 6);
              p = run = p + rewrite.length;
              continue;
            }
          }
          ++p;  // a byte that stays: 0xE2 of another character, or a control byte that checked text does not hold
        }
        copy(run, static_cast<std::size_t>(p - run));
        break;
      }
      case '{':
      case '[': {
        const char open = *p;
        const char closer = open == '{' ? '}' : ']';
        ++p;
        if (p != end && detail::isSpace(*p)) p = detail::skipSpace(p, end);
        *cur++ = open;
        if (p != end && *p == closer) {  // empty: stays "[]" or "{}"
          *cur++ = closer;
          ++p;
          break;
        }
        newline(++level);
        break;
      }
      case '}':
      case ']':
        if (level != 0) {
          newline(--level);
          room(1);
          *cur++ = *p;
        }
        ++p;
        break;
      case ',':
        *cur++ = ',';
        newline(level);
        ++p;
        break;
      case ':':
        cur[0] = ':';
        cur[1] = ' ';
        cur += 2;
        ++p;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        ++p;
        break;
      default: {  // a number or a literal, written as it stands
        const char* start = p;
        while (++p != end && !scalarEnds[static_cast<unsigned char>(*p)]) {
        }
        const auto n = static_cast<std::size_t>(p - start);
        if (n <= 32) {
          detail::copyBytes(cur, start, n);
          cur += n;
        } else {
          copy(start, n);
        }
      }
    }
  }
  buffer.advance(static_cast<std::size_t>(cur - buffer.cursor()));
}

// Whether [p, end) holds a byte that HTML escaping rewrites, or may: '<', '>', '&', or 0xE2, the lead byte of
// U+2028 and U+2029.
bool hasHtmlBytes(const char* p, const char* end) {
#ifdef QUORVEL_RAWJSON_SSE2
  auto any = [](const char* at) __attribute__((always_inline)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8('&'));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))));
    return _mm_movemask_epi8(hit) != 0;
  };
  if (end - p >= 16) {
    for (; end - p > 16; p += 16) {
      if (any(p)) return true;
    }
    return any(end - 16);  // the last 16 bytes, some of them looked at already
  }
#endif
  for (; p != end; ++p) {
    if (*p == '<' || *p == '>' || *p == '&' || *p == '\xE2') return true;
  }
  return false;
}

// Writes an item that the split read in the compact form and marked, with nothing in it for HTML escaping to
// rewrite, as indentValid lays it out at depth 1: the runs between its marks (keys, strings, numbers, literals)
// are copied as they stand, and only the marks change the layout.
template <class Buffer>
void indentMarked(Buffer& buffer, const ItemView& item) {
  constexpr std::size_t outerDepth = 1;
  constexpr std::size_t stepRoom = 128;  // a run's copy of 32 bytes, a mark and a shallow line start
  const char* const text = item.text.data();
  char* cur = buffer.cursor();
  char* limit = buffer.limit();
  auto room = [&](std::size_t n) __attribute__((always_inline)) { ensureRoom(buffer, cur, limit, n); };
  // The run of n bytes at offset from, within the room made for it: short runs in two 16-byte blocks where the
  // text goes on that far (from offset blockRuns on, it does not).
  const std::size_t blockRuns = item.text.size() >= 32 ? item.text.size() - 31 : 0;
  auto copyRun = [&](std::size_t from, std::size_t n) __attribute__((always_inline)) {
#ifdef QUORVEL_RAWJSON_SSE2
    if (n <= 32 && from < blockRuns) {
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cur), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + 16), second);
      cur += n;
      return;
    }
#endif
    detail::copyBytes(cur, text + from, n);
    cur += n;
  };
  auto newline = [&](std::size_t level) __attribute__((always_inline)) {
    putLineStart(cur, 2 * (outerDepth + level), room);
  };

  std::size_t level = 0;
  std::size_t run = 0;  // where the bytes not yet written begin
  const std::uint32_t* mark = item.marks.data();
  const std::uint32_t* const marksEnd = mark + item.marks.size();
  for (; mark != marksEnd; ++mark) {
    const std::size_t at = *mark;
    room(at - run + stepRoom);
    copyRun(run, at - run);
    run = at + 1;
    const char c = text[at];
    if (c == ':') {
      cur[0] = ':';
      cur[1] = ' ';
      cur += 2;
    } else if (c == ',') {
      *cur++ = ',';
      newline(level);
    } else if (c == '{' || c == '[') {
      *cur++ = c;
      const char closer = c == '{' ? '}' : ']';
      if (mark + 1 != marksEnd && mark[1] == at + 1 && text[at + 1] == closer) {  // empty: stays "[]" or "{}"
        *cur++ = closer;
        ++mark;
        run = at + 2;
      } else {
        newline(++level);
      }
    } else {  // '}' or ']'
      if (level != 0) --level;
      newline(level);
      *cur++ = c;
    }
  }
  const std::size_t last = item.text.size() - run;
  room(last + stepRoom);
  copyRun(run, last);
  buffer.advance(static_cast<std::size_t>(cur - buffer.cursor()));
}

// Room for twice the input, as the checking indent reserves.
std::size_t expectedSize(std::size_t input, std::size_t outerDepth) { return 2 * input + 2 * outerDepth + 16; }

}  // namespace

void appendIndentedValid(std::string& out, std::string_view json, int depth, HTMLEscape escape) {
  if (json.empty()) return;
  if (!std::less<const char*>()(json.data(), out.data()) &&
      std::less<const char*>()(json.data(), out.data() + out.capacity() + 1)) {
    const std::string copy(json);  // growing out would move the text
    appendIndentedValid(out, copy, depth, escape);
    return;
  }
  const std::size_t outerDepth = depth > 0 ? static_cast<std::size_t>(depth) : 0;
  OutputBuffer buffer(out, expectedSize(json.size(), outerDepth));
  const char* end = json.data() + json.size();
  if (escape == HTMLEscape::yes) {
    indentValid<true>(buffer, outerDepth, json.data(), end);
  } else {
    indentValid<false>(buffer, outerDepth, json.data(), end);
  }
  buffer.commit();
}

template <class String>
void appendItems(String& out, std::span<const ItemView> items) {
  if (items.empty()) return;
  std::size_t input = 0;
  for (const ItemView& item : items) input += item.text.size();
  BasicOutputBuffer<String> buffer(out, expectedSize(input, 1) + 4 * items.size());
  for (const ItemView& item : items) {
    buffer.write("  ", 2);
    const char* end = item.text.data() + item.text.size();
    if (item.marked && !hasHtmlBytes(item.text.data(), end)) {
      indentMarked(buffer, item);
    } else {
      indentValid<true>(buffer, 1, item.text.data(), end);
    }
    buffer.write(",\n", 2);
  }
  buffer.commit();
}

void appendIndentedItems(std::string& out, std::span<const ItemView> items) { appendItems(out, items); }

void appendIndentedItems(platform::LargeString& out, std::span<const ItemView> items) { appendItems(out, items); }

}  // namespace quorvel::rawjson
