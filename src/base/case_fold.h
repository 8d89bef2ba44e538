// Unicode simple case folding (the C and S mappings of Unicode's CaseFolding.txt): each code point folds to one
// code point, so "É" folds to "é" while "ß" stays "ß" (full folding, which turns it into "ss", is not used).
// The table is generated at build time from the Unicode data files, the same on every platform.
#pragma once

#include <string_view>

namespace quorvel {

// The simple case folding of c; c itself when it has none.
char32_t simpleFold(char32_t c);

// Whether a and b are the same text once every code point is simply folded. Bytes that are not UTF-8 match only
// the same bytes.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace quorvel
