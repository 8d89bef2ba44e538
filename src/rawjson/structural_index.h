// Where a compact JSON text's tokens start, found 64 bytes at a time: every bracket, comma and colon outside
// strings, every string's opening quote, and the first byte of every other token. The insides of strings are
// checked on the way (no raw control byte, every escape whole, none left open), so that a reader walking the index
// has only the grammar and the literals left to check. Text with white space between its tokens is not indexed;
// it is left to the byte-by-byte readers, as is everything on a processor without AVX2 and on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "rawjson/check_value.h"

namespace quorvel::rawjson::detail {

class StructuralIndex {
 public:
  // Indexes json. False, with nothing indexed, where json has white space between tokens, a control byte
  // anywhere, an escape that is not whole inside a string, or a string left open. Where json is invalid past
  // those, the index means nothing after the first fault; walkContainer finds it.
  [[nodiscard]] bool build(std::string_view json);

  // The tokens' offsets in order, ending with json's size; valid after a build that succeeded.
  const std::uint32_t* positions() const { return positions_.get(); }

 private:
  std::unique_ptr<std::uint32_t[]> positions_;
};

// Whether c is a bracket, a comma or a colon.
inline bool isOperator(char c) {
  return c == ',' || c == ':' || ((c | 0x20) == '{') || ((c | 0x20) == '}');
}

// Checks the array or object whose opening bracket the index entry *at names, in a text of size bytes at base that
// was indexed whole: the position after its closing bracket, with at moved past it. Null, with at left alone, when
// the value is not valid or nests deeper than 64 levels (the byte readers then read it again and tell the fault).
// marks.mark(p) is told of each bracket, comma and colon, in order.
template <class Marks>
inline const char* walkContainer(const char* base, std::size_t size, const std::uint32_t*& at, Marks& marks) {
  const char* const end = base + size;
  const std::uint32_t* i = at;
  auto byteAt = [base, size](std::uint32_t pos) { return pos < size ? base[pos] : '\0'; };
  // An object member up to its value: the key's opening quote, then the colon right after the key.
  auto member = [&]() __attribute__((always_inline)) {
    if (byteAt(*i) != '"' || byteAt(i[1]) != ':') return false;
    marks.mark(base + i[1]);
    i += 2;
    return true;
  };
  // A literal or a number runs up to the next token, which must be a bracket, a comma or a colon right after it
  // (after is null where the number is not one).
  auto endsAtOperator = [end](const char* after) { return after != nullptr && after != end && isOperator(*after); };
  OpenContainers open;
  if (const char c = byteAt(*i); c != '{' && c != '[') return nullptr;
  for (;;) {
    // A value starts at *i.
    const std::uint32_t pos = *i++;
    const char* p = base + pos;
    switch (byteAt(pos)) {
      case '"':  // checked whole by the index; what follows its closing quote is the next entry
        break;
      case '{':
      case '[': {
        const bool object = *p == '{';
        marks.mark(p);
        if (byteAt(*i) == (object ? '}' : ']')) {  // empty
          marks.mark(base + *i);
          if (open.none()) {
            at = i + 1;
            return base + *i + 1;
          }
          ++i;
          break;
        }
        if (!open.open(object) || (object && !member())) return nullptr;
        continue;
      }
      case 't':
      case 'n':
      case 'f': {
        const std::size_t length = literalLength(p, end);
        if (length == 0 || !endsAtOperator(p + length)) return nullptr;
        break;
      }
      default:
        if (pos >= size || !endsAtOperator(checkNumberQuick(p, end))) return nullptr;
    }
    // A value ended: close the containers that end here, then go on to the next member or element.
    for (;;) {
      const std::uint32_t next = *i;
      const char c = byteAt(next);
      if (c == ',') {
        marks.mark(base + next);
        ++i;
        if (open.inObject() && !member()) return nullptr;
        break;
      }
      if (c != open.closer()) return nullptr;
      marks.mark(base + next);
      ++i;
      if (!open.close()) {
        at = i;
        return base + next + 1;
      }
    }
  }
}

}  // namespace quorvel::rawjson::detail
