/*
 * Appends JSON to one string, and afterValue_ says whether a comma goes before the next key, value
 * or opening bracket. A key clears it, so its value follows the colon with no comma, and a closing
 * bracket sets it for the next sibling.
 */
#include "sandbox/json_text.h"

#include <charconv>

#include "mcp/message.h"

namespace quorvel::sandbox {

void JsonText::separate() {
  if (afterValue_) out_ += ',';
}

JsonText& JsonText::open(char bracket) {
  separate();
  out_ += bracket;
  afterValue_ = false;
  return *this;
}

JsonText& JsonText::close(char bracket) {
  out_ += bracket;
  afterValue_ = true;
  return *this;
}

JsonText& JsonText::literal(std::string_view text) {
  separate();
  out_ += text;
  afterValue_ = true;
  return *this;
}

JsonText& JsonText::key(std::string_view name) {
  string(name);
  out_ += ':';
  afterValue_ = false;
  return *this;
}

JsonText& JsonText::string(std::string_view text) {
  separate();
  mcp::appendJSONString(out_, text);
  afterValue_ = true;
  return *this;
}

JsonText& JsonText::number(int64_t value) {
  char digits[24];
  // Any int64_t fits in 24 chars, since its longest form, INT64_MIN, takes 20.
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return literal(std::string_view(digits, static_cast<size_t>(end - digits)));
}

}  // namespace quorvel::sandbox
