/*
 * Builds the quoted forms of outside texts for messages. cutForMessage bounds the length in code
 * points, quote then walks what is left one decoded code point at a time and escapes each through
 * appendEscapedRune, and the two list functions join items through one bracketing template.
 * Invalid UTF-8 is escaped byte by byte, so only escapes and the input's own valid sequences reach
 * the output.
 */
#include "base/quote.h"

#include <cstring>

#include "base/hex_escape.h"
#include "base/printable.h"
#include "base/utf8.h"

namespace quorvel {

namespace {

void appendEscapedRune(std::string& out, char32_t rune, std::string_view encoded) {
  // Quote and backslash are handled before the printable test, which would otherwise copy them and
  // end or corrupt the quoted form.
  if (rune == '"' || rune == '\\') {
    out += '\\';
    out += static_cast<char>(rune);
    return;
  }
  if (isPrintable(rune)) {
    // A printable code point is copied as its original bytes, not re-encoded.
    out += encoded;
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // ESC (0x1B) becomes \x1b here; a non-printable code point past ASCII, such as U+2028, goes to
  // appendCodePointEscape.
  if (rune < 0x20 || rune == 0x7F) {
    appendHexEscape(out, "\\x", rune, 2);
  } else {
    appendCodePointEscape(out, rune);
  }
}

template <class Item>
std::string bracketed(const std::vector<std::string>& items, Item item) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // One blank between items and none at the ends; an empty list gives "[]".
    if (i > 0) out += ' ';
    out += item(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace

std::pair<std::string_view, bool> cutForMessage(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size(); ++count) {
    // The limit is checked only while bytes remain: a text of exactly 200 code points reaches its
    // end with count 200 and comes back uncut.
    if (count == messageValueLimit) return {text.substr(0, end), true};
    end += utf8::decodeFirst(text.substr(end)).width;
  }
  return {text, false};
}

std::string quote(std::string_view whole) {
  const auto [text, cut] = cutForMessage(whole);
  std::string out;
  // Room for the two quotes and a possible "..."; escapes can still grow the string past it.
  out.reserve(text.size() + 5);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decodeFirst(text.substr(i));
    if (d.valid) {
      appendEscapedRune(out, d.rune, text.substr(i, d.width));
    } else {
      // An invalid sequence has width 1, so each bad byte gets its own \x escape and decoding
      // resumes at the next byte.
      appendHexEscape(out, "\\x", static_cast<unsigned char>(text[i]), 2);
    }
    i += d.width;
  }
  out += '"';
  if (cut) out += "...";
  return out;
}

std::string quoteList(const std::vector<std::string>& items) {
  return bracketed(items, [](const std::string& item) { return quote(item); });
}

std::string plainList(const std::vector<std::string>& items) {
  return bracketed(items, [](const std::string& item) { return item; });
}

}  // namespace quorvel
