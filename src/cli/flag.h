// Command-line flags: text, repeatable text, boolean and whole number, with long and short names, bound to the
// fields of a command's options record. A flag "was given" when it appeared on the command line, whatever its
// value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace quorvel::cli {

// What kind of value completion offers for a flag or a positional argument beyond fixed words.
enum class ValueHint { none, fileName };

struct Flag {
  std::string name;      // long name, without dashes
  char shorthand = 0;    // one-letter name, or 0
  std::string help;
  std::string defaultText;  // the default as help shows it; "", "false", "0" and "[]" are not shown
  // Where parsed values go: text, repeatable text (each use appends one whole value), boolean, whole number.
  std::variant<std::string*, std::vector<std::string>*, bool*, int64_t*> target;
  bool changed = false;
  bool required = false;
  // What shell completion offers for the flag's value; the parser itself accepts any value.
  std::vector<std::string> choices;  // fixed words, in the order offered
  ValueHint hint = ValueHint::none;

  // Declarations for completion, chained onto the flag's declaration: its fixed words, or that it takes a file
  // name. (A positional argument that takes a domain is marked on its command: markDomainArg.)
  Flag& oneOf(std::vector<std::string> words) {
    choices = std::move(words);
    return *this;
  }
  Flag& takesFileName() {
    hint = ValueHint::fileName;
    return *this;
  }

  bool isBoolean() const { return std::holds_alternative<bool*>(target); }
  // The value's type as help shows it after the flag's name: "string", "stringArray", "int", or "" for booleans.
  std::string typeName() const;
  // What help shows after the help text: " (default ...)", or "" when the default is empty, false, 0 or [].
  std::string defaultNote() const;
  // Parses and stores one value; the error is the parser's message for a bad value.
  [[nodiscard]] Result<void> set(std::string_view value);
};

// A set of flags in the order they were declared.
class FlagSet {
 public:
  Flag& add(Flag flag);
  Flag* find(std::string_view name);
  const Flag* find(std::string_view name) const;
  Flag* findShort(char shorthand);
  std::vector<Flag*> all();
  std::vector<const Flag*> all() const;
  bool empty() const { return flags_.empty(); }

  // The help lines of these flags, sorted by name, aligned as Go command-line tools align them; no final newline.
  std::string usages() const;

 private:
  // Stable addresses, since commands keep pointers to their flags; an empty set allocates nothing (a deque
  // would allocate its first block for every command of the tree).
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Parses args against flags: flags may stand before, between and after positional arguments; "--" ends them.
// Gives back the positional arguments.
[[nodiscard]] Result<std::vector<std::string>> parseFlags(const std::vector<std::string>& args,
                                                         const std::vector<Flag*>& flags);

}  // namespace quorvel::cli
