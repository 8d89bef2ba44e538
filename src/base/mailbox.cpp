#include "base/mailbox.h"

#include <optional>

#include "base/utf8.h"

namespace quorvel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Bytes of a UTF-8 character beyond ASCII; the whole text is checked to be valid UTF-8 first.
bool isNonASCII(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Printable ASCII other than the blank.
bool isVisible(char c) { return c >= 33 && c <= 126; }

// atext: letters, digits and the symbols that may stand in an atom.
bool isAtomChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (char symbol : std::string_view("!#$%&'*+-/=?^_`{|}~")) {
    if (c == symbol) return true;
  }
  return isNonASCII(c);
}

// A character allowed as it stands inside quotation marks (qtext).
bool isQuotedChar(char c) { return (isVisible(c) && c != '"' && c != '\\') || isNonASCII(c); }

// A character allowed as it stands inside a comment (ctext).
bool isCommentChar(char c) { return (isVisible(c) && c != '(' && c != ')' && c != '\\') || isNonASCII(c); }

// A character allowed as it stands inside a domain literal (dtext).
bool isDomainLiteralChar(char c) { return isVisible(c) && c != '[' && c != ']' && c != '\\'; }

bool isValidUTF8(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = utf8::decodeFirst(text);
    if (!decoded.valid) return false;
    text.remove_prefix(decoded.width);
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Mailbox> mailbox() {
    if (!isValidUTF8(text_)) return fail("the text is not valid UTF-8");
    if (auto skipped = skipSpace(); !skipped) return fail(skipped.error());
    if (atEnd()) return fail("no address");
    if (peek() == '<') return angleAddress("");

    // A bare address, or else a display name before an address in angle brackets.
    const size_t start = pos_;
    auto bare = addressSpec();
    if (bare) {
      if (auto end = expectEnd(); !end) return fail(end.error());
      return Mailbox{std::move(*bare), ""};
    }
    pos_ = start;
    auto name = phrase();
    if (!name) return fail(name.error());
    if (atEnd() || peek() != '<') return fail(bare.error());  // no angle brackets: say what the address lacks
    return angleAddress(std::move(*name));
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Skips blanks and comments (CFWS); true when something was skipped.
  Result<bool> skipSpace() {
    const size_t start = pos_;
    while (!atEnd()) {
      if (isBlank(peek())) {
        ++pos_;
      } else if (peek() == '(') {
        if (auto c = comment(); !c) return fail(c.error());
      } else {
        break;
      }
    }
    return pos_ > start;
  }

  // A comment, possibly holding further comments; pos_ is at its "(".
  Result<void> comment() {
    int depth = 0;
    while (!atEnd()) {
      const char c = peek();
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) {
          ++pos_;
          return {};
        }
      } else if (c == '\\') {
        if (!quotedPair()) return fail("invalid character in a comment");
        continue;
      } else if (!isCommentChar(c) && !isBlank(c)) {
        return fail("invalid character in a comment");
      }
      ++pos_;
    }
    return fail("unclosed comment");
  }

  // A backslash and the character it stands for; pos_ is at the backslash and moves past the pair.
  std::optional<char> quotedPair() {
    if (pos_ + 1 >= text_.size()) return std::nullopt;
    const char c = text_[pos_ + 1];
    if (!isVisible(c) && !isBlank(c) && !isNonASCII(c)) return std::nullopt;
    pos_ += 2;
    return c;
  }

  // A quoted string; pos_ is at its opening quotation mark. Gives its content with the quoting undone; raw, when
  // given, receives the string as written.
  Result<std::string> quotedString(std::string* raw = nullptr) {
    const size_t start = pos_++;
    std::string content;
    while (!atEnd()) {
      const char c = peek();
      if (c == '"') {
        ++pos_;
        if (raw != nullptr) *raw = std::string(text_.substr(start, pos_ - start));
        return content;
      }
      if (c == '\\') {
        auto escaped = quotedPair();
        if (!escaped) return fail("invalid character in quotation marks");
        content += *escaped;
        continue;
      }
      if (!isQuotedChar(c) && !isBlank(c)) return fail("invalid character in quotation marks");
      content += c;
      ++pos_;
    }
    return fail("unclosed quotation marks");
  }

  // dot-atom-text: words of atom characters joined by single dots. Empty when pos_ is at no atom character.
  Result<std::string> dotAtomText() {
    const size_t start = pos_;
    for (;;) {
      const size_t word = pos_;
      while (!atEnd() && isAtomChar(peek())) ++pos_;
      const bool emptyWord = pos_ == word;
      if (emptyWord && pos_ == start && (atEnd() || peek() != '.')) return std::string();
      if (emptyWord) return fail("misplaced dot in the address");
      if (atEnd() || peek() != '.') break;
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  // addr-spec: local-part "@" domain, with blanks and comments allowed around each part.
  Result<std::string> addressSpec() {
    if (auto s = skipSpace(); !s) return fail(s.error());
    std::string local;
    if (!atEnd() && peek() == '"') {
      auto quoted = quotedString(&local);
      if (!quoted) return fail(quoted.error());
    } else {
      auto atom = dotAtomText();
      if (!atom) return fail(atom.error());
      local = std::move(*atom);
    }
    if (auto s = skipSpace(); !s) return fail(s.error());
    if (atEnd()) return fail("missing @ in the address");
    if (peek() != '@') return fail(local.empty() ? "invalid character in the address" : "missing @ in the address");
    if (local.empty()) return fail("missing the part before @");
    ++pos_;
    if (auto s = skipSpace(); !s) return fail(s.error());
    auto domain = domainPart();
    if (!domain) return fail(domain.error());
    if (auto s = skipSpace(); !s) return fail(s.error());
    return local + "@" + *domain;
  }

  // A domain name or a domain literal in square brackets.
  Result<std::string> domainPart() {
    if (!atEnd() && peek() == '[') {
      const size_t start = pos_++;
      while (!atEnd() && peek() != ']') {
        if (!isDomainLiteralChar(peek()) && !isBlank(peek())) return fail("invalid character in a domain literal");
        ++pos_;
      }
      if (atEnd()) return fail("unclosed domain literal");
      ++pos_;
      return std::string(text_.substr(start, pos_ - start));
    }
    auto name = dotAtomText();
    if (!name) return fail(name.error());
    if (name->empty()) return fail("missing the domain after @");
    return name;
  }

  // A display name: words (atoms or quoted strings) and dots, each run of blanks and comments becoming one blank.
  Result<std::string> phrase() {
    std::string name;
    bool spaced = false;
    for (;;) {
      if (atEnd()) break;
      const char c = peek();
      std::string piece;
      if (c == '"') {
        auto quoted = quotedString();
        if (!quoted) return fail(quoted.error());
        piece = std::move(*quoted);
      } else if (isAtomChar(c) || (c == '.' && !name.empty())) {
        const size_t start = pos_;
        while (!atEnd() && (isAtomChar(peek()) || peek() == '.')) ++pos_;
        piece = std::string(text_.substr(start, pos_ - start));
      } else {
        break;
      }
      if (spaced && !name.empty()) name += ' ';
      name += piece;
      auto skipped = skipSpace();
      if (!skipped) return fail(skipped.error());
      spaced = *skipped;
    }
    return name;
  }

  // "<" addr-spec ">" and the end of the text; pos_ is at "<".
  Result<Mailbox> angleAddress(std::string name) {
    ++pos_;
    if (auto s = skipSpace(); !s) return fail(s.error());
    if (!atEnd() && peek() == '>') return fail("no address between < and >");
    auto email = addressSpec();
    if (!email) return fail(email.error());
    if (atEnd() || peek() != '>') return fail("missing > after the address");
    ++pos_;
    if (auto end = expectEnd(); !end) return fail(end.error());
    return Mailbox{std::move(*email), std::move(name)};
  }

  // Only blanks and comments may follow the address.
  Result<void> expectEnd() {
    if (auto s = skipSpace(); !s) return fail(s.error());
    if (atEnd()) return {};
    if (peek() == ',' || peek() == ';' || peek() == ':') return fail("expected a single address");
    return fail("unexpected text after the address");
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Result<Mailbox> parseMailbox(std::string_view text) { return Parser(text).mailbox(); }

}  // namespace quorvel
