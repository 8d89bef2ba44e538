// Reading a JSON text piece by piece, straight from its bytes, for decoding values into typed fields without
// building a tree. Objects are read as a list of members (every value in them checked, at any depth, in that
// pass); the values are then read where they stand. Positions are pointers into the text, always at the first
// byte of a value. Only members checks the grammar: the other functions take values inside an object it has
// accepted.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::rawjson {

namespace detail {
struct NoWriter;
}

// What a value is, told by its first byte.
enum class ValueKind { object, array, string, number, boolean, null };

// One member of an object.
struct Member {
  std::string_view rawKey;  // as written between its quotes
  std::string decodedKey;   // when rawKey holds an escape or a byte above ASCII: its decoded text
  bool decoded = false;
  const char* value = nullptr;  // where its value begins

  std::string_view key() const { return decoded ? std::string_view(decodedKey) : rawKey; }
};

class PullReader {
 public:
  explicit PullReader(std::string_view text);
  ~PullReader();
  PullReader(const PullReader&) = delete;
  PullReader& operator=(const PullReader&) = delete;

  // Where the top-level value begins: after a UTF-8 byte-order mark and white space. The end when there is none.
  const char* start() const { return start_; }
  const char* end() const { return end_; }
  // Whether only white space follows p.
  bool onlySpaceFrom(const char* p) const;

  // The kind of the value at p (which is not the end).
  static ValueKind kind(const char* p) {
    switch (*p) {
      case '{': return ValueKind::object;
      case '[': return ValueKind::array;
      case '"': return ValueKind::string;
      case 't':
      case 'f': return ValueKind::boolean;
      case 'n': return ValueKind::null;
      default: return ValueKind::number;
    }
  }

  // Sets the member's key from the key as written between its quotes, decoded when it holds an escape or a byte
  // above ASCII.
  static void setKey(std::string_view rawKey, Member& member);

  // The members of the object at p, in order, into members (replacing what it held); the position after the
  // object, or null when it is not valid JSON (message() tells why). Arrays inside may nest to any depth.
  const char* members(const char* p, std::vector<Member>& members);
  const std::string& message() const;
  // The first number members has met (in order, up to a syntax error) that is too large for a double, as
  // written; empty when there was none.
  std::string_view numberTooLarge() const;
  // As members, for an object inside one that members has accepted: its values are skipped, not checked again.
  const char* checkedMembers(const char* p, std::vector<Member>& members) const;

  // The text of the string at p, decoded (escapes resolved, invalid UTF-8 and lone surrogates as U+FFFD), into
  // out; the position after its closing quote.
  const char* string(const char* p, std::string& out) const;
  // The spelling of the number at p.
  std::string_view number(const char* p) const;
  // The position after the true, false or null at p.
  static const char* afterLiteral(const char* p) { return p + (*p == 'f' ? 5 : 4); }

  // An array's elements, one after the other: firstElement takes the position of its "[", nextElement the
  // position after the element just read. Each gives where the next element begins, or null when the array
  // has ended, and then sets `after` to the position after its "]".
  const char* firstElement(const char* p, const char*& after) const;
  const char* nextElement(const char* p, const char*& after) const;

 private:
  struct Scanner;

  // The position after the value at p, in text already checked: strings and brackets are matched, nothing else.
  const char* skipChecked(const char* p) const;
  // The position after the string whose opening quote is at p, in text already checked.
  const char* afterString(const char* p) const;
  // As string, for any string.
  const char* decodedString(const char* p, std::string& out) const;
  // Made at the first use: reading checked text needs none.
  Scanner& scanner();

  const char* start_;
  const char* end_;
  std::unique_ptr<Scanner> scanner_;
};

}  // namespace quorvel::rawjson
