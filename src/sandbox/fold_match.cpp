#include "sandbox/fold_match.h"

#include "base/ascii.h"

namespace quorvel::sandbox {

// TODO: fold with the shared Unicode simple case folding once it is on main; ASCII only until then.
std::string foldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = asciiLower(c);
  return folded;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  return foldCase(text).find(foldCase(needle)) != std::string::npos;
}

}  // namespace quorvel::sandbox
