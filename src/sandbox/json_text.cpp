#include "sandbox/json_text.h"

#include <charconv>

#include "base/hex_escape.h"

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
  out_ += '"';
  size_t run = 0;  // the start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default: appendHexEscape(out_, "\\u", c, 4);
    }
  }
  out_.append(text.substr(run));
  out_ += '"';
  afterValue_ = true;
  return *this;
}

JsonText& JsonText::number(int64_t value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return literal(std::string_view(digits, static_cast<size_t>(end - digits)));
}

}  // namespace quorvel::sandbox
