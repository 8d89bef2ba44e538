/*
 * Case-insensitive substring search: foldCase maps each valid UTF-8 character through simpleFold
 * and keeps other bytes as they are, and containsIgnoringCase folds both texts before searching.
 */
#include "sandbox/fold_match.h"

#include "base/case_fold.h"
#include "base/utf8.h"

namespace quorvel::sandbox {

std::string foldCase(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  while (!text.empty()) {
    utf8::Decoded d = utf8::decodeFirst(text);
    if (d.valid) {
      utf8::appendEncoded(folded, simpleFold(d.rune));
    } else {
      folded += text[0];  // a byte that is not UTF-8 matches only itself
    }
    text.remove_prefix(d.width);
  }
  return folded;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  return foldCase(text).find(foldCase(needle)) != std::string::npos;
}

}  // namespace quorvel::sandbox
