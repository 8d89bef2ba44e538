#include "sandbox/fold_match.h"

#include "base/case_fold.h"
#include "base/utf8.h"

namespace quorvel::sandbox {
namespace {

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

}  // namespace

std::string foldCase(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  while (!text.empty()) {
    utf8::Decoded d = utf8::decodeFirst(text);
    if (d.valid) {
      appendUtf8(folded, simpleFold(d.rune));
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
