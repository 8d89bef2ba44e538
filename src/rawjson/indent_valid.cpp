// Re-indenting text that has already been checked: the layout of the checking indent, made from a walk that only
// looks for the bytes that change the layout. Input that is not valid JSON gives output that means nothing, but
// every read stays inside the text and the nesting level never goes below zero.
#include <array>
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

// Writes the value in [p, end) to buffer, white space around it dropped, as the checking indent lays it out at
// outerDepth. The cursor is kept in locals while it runs: stored in the buffer, it would be read again after every
// byte written, since a byte written through a char pointer may change anything.
template <bool Html, class Buffer>
void indentValid(Buffer& buffer, std::size_t outerDepth, const char* p, const char* end) {
  char* cur = buffer.cursor();
  char* limit = buffer.limit();
  auto room = [&](std::size_t n) {
    if (static_cast<std::size_t>(limit - cur) < n) [[unlikely]] {
      buffer.advance(static_cast<std::size_t>(cur - buffer.cursor()));
      buffer.reserve(n);
      cur = buffer.cursor();
      limit = buffer.limit();
    }
  };
  auto copy = [&](const char* from, std::size_t n) {
    room(n);
    detail::copyBytes(cur, from, n);
    cur += n;
  };
  // A line break and the blanks of a line at level. Shallow lines, nearly all of them, take one fixed-size copy.
  auto newline = [&](std::size_t level) {
    static constexpr char lineStart[] = "\n                                                               ";
    static_assert(sizeof lineStart - 1 == 64);
    const std::size_t blanks = 2 * (outerDepth + level);
    if (blanks < 64) {
      room(64);
      std::memcpy(cur, lineStart, 64);
    } else {
      room(blanks + 1);
      *cur = '\n';
      std::memset(cur + 1, ' ', blanks);
    }
    cur += blanks + 1;
  };

  std::size_t level = 0;
  while (p != end) {
    switch (*p) {
      case '"': {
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
        p = detail::skipSpace(p + 1, end);
        room(2);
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
        room(1);
        *cur++ = ',';
        newline(level);
        ++p;
        break;
      case ':':
        room(2);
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
        copy(start, static_cast<std::size_t>(p - start));
      }
    }
  }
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
    indentValid<true>(buffer, 1, item.text.data(), item.text.data() + item.text.size());
    buffer.write(",\n", 2);
  }
  buffer.commit();
}

void appendIndentedItems(std::string& out, std::span<const ItemView> items) { appendItems(out, items); }

void appendIndentedItems(platform::LargeString& out, std::span<const ItemView> items) { appendItems(out, items); }

}  // namespace quorvel::rawjson
