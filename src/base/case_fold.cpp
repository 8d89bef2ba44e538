/*
 * Finds a code point's simple folding by binary search in a table sorted by source code point, and
 * compares two strings by decoding one code point from each at a time and comparing the folded
 * values.
 */
#include "base/case_fold.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace quorvel {

namespace {

struct Folding {
  char32_t from;
  char32_t to;
};

// In ascending order of from.
constexpr Folding foldings[] = {
#include "case_fold_table.inc"
};

}  // namespace

char32_t simpleFold(char32_t c) {
  if (c < 0x41) return c;  // nothing below 'A' folds
  auto it = std::lower_bound(std::begin(foldings), std::end(foldings), c,
                             [](const Folding& f, char32_t code) { return f.from < code; });
  return it != std::end(foldings) && it->from == c ? it->to : c;
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto x = utf8::decodeFirst(a);
    auto y = utf8::decodeFirst(b);
    if (x.valid != y.valid) return false;
    // Bytes that do not decode match only when both sides fail to decode and their first bytes are
    // equal.
    if (x.valid ? simpleFold(x.rune) != simpleFold(y.rune) : a[0] != b[0]) return false;
    a.remove_prefix(x.width);
    b.remove_prefix(y.width);
  }
  return a.empty() && b.empty();
}

}  // namespace quorvel
