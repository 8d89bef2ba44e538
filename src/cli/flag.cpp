/*
 * Handles command-line flags. Each Flag writes parsed text through a typed pointer to a string,
 * string list, bool or 64-bit whole number and records that it was given. FlagSet owns flags and
 * finds them by long or short name. parseFlags walks the argument words, sets the flags it
 * recognises and returns the remaining positional words in order. usages builds the help listing
 * from each flag's names, type, help and non-zero default. Parsing stops at the first bad word,
 * and flags set before it stay changed.
 */
#include "cli/flag.h"

#include <algorithm>
#include <optional>
#include <fmt/format.h>

#include "base/quote.h"
#include "base/trim.h"
#include "base/whole_number.h"

namespace quorvel::cli {

namespace {

// Go's strconv.ParseBool.
std::optional<bool> parseBool(std::string_view s) {
  // Only these twelve spellings are accepted; yes, on or a mixed case such as tRUE is an error.
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto y : yes)
    if (s == y) return true;
  for (auto n : no)
    if (s == n) return false;
  return std::nullopt;
}

std::string displayName(const Flag& flag) {
  // Used in error messages, for example "-o, --output", or "--output" when there is no shorthand.
  if (flag.shorthand) return fmt::format("-{}, --{}", flag.shorthand, flag.name);
  return "--" + flag.name;
}

// A default that reads as empty, false, 0 or an empty list is left out of the help.
bool defaultIsZero(const Flag& flag) {
  return flag.defaultText.empty() || flag.defaultText == "false" || flag.defaultText == "0" ||
         flag.defaultText == "[]";
}

}  // namespace

std::string Flag::typeName() const {
  struct Visitor {
    std::string operator()(std::string*) const { return "string"; }
    std::string operator()(std::vector<std::string>*) const { return "stringArray"; }
    // Boolean flags show no type word, so usages prints "--verbose" rather than "--verbose bool".
    std::string operator()(bool*) const { return ""; }
    std::string operator()(int64_t*) const { return "int"; }
  };
  return std::visit(Visitor{}, target);
}

std::string Flag::defaultNote() const {
  if (defaultIsZero(*this)) return "";
  // String defaults go through quote; other defaults are shown as written, for example (default
  // 10).
  return std::holds_alternative<std::string*>(target) ? fmt::format(" (default {})", quote(defaultText))
                                                      : fmt::format(" (default {})", defaultText);
}

// A failed parse returns before anything is written, so both the target and changed are left as
// they were.
Result<void> Flag::set(std::string_view value) {
  auto invalid = [&](const std::string& why) {
    return fail(fmt::format("invalid argument {} for {} flag: {}", quote(value), quote(displayName(*this)), why));
  };
  if (auto* text = std::get_if<std::string*>(&target)) {
    (*text)->assign(value);
  } else if (auto* list = std::get_if<std::vector<std::string>*>(&target)) {
    // The first use replaces the default; later uses append.
    if (!changed) (*list)->clear();
    (*list)->emplace_back(value);
  } else if (auto* boolean = std::get_if<bool*>(&target)) {
    auto parsed = parseBool(value);
    if (!parsed) return invalid(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", quote(value)));
    **boolean = *parsed;
  } else {
    // Any other target is the int64 one, and parsePrefixedWholeNumber's message becomes the reason
    // in the error.
    auto parsed = parsePrefixedWholeNumber(value);
    if (!parsed) return invalid(parsed.error().message());
    *std::get<int64_t*>(target) = *parsed;
  }
  // changed is set after every successful use; the required-flag and group checks read it. For a
  // list flag with default {a}, --x b --x c gives {b, c}.
  changed = true;
  return {};
}

// Flags are held through unique_ptr, so pointers handed out by find and all stay valid as more
// flags are added.
Flag& FlagSet::add(Flag flag) {
  flags_.push_back(std::make_unique<Flag>(std::move(flag)));
  return *flags_.back();
}

Flag* FlagSet::find(std::string_view name) {
  for (auto& f : flags_)
    if (f->name == name) return f.get();
  return nullptr;
}

const Flag* FlagSet::find(std::string_view name) const {
  for (auto& f : flags_)
    if (f->name == name) return f.get();
  return nullptr;
}

Flag* FlagSet::findShort(char shorthand) {
  for (auto& f : flags_)
    if (f->shorthand && f->shorthand == shorthand) return f.get();
  return nullptr;
}

std::vector<Flag*> FlagSet::all() {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (auto& f : flags_) out.push_back(f.get());
  return out;
}

std::vector<const Flag*> FlagSet::all() const {
  std::vector<const Flag*> out;
  out.reserve(flags_.size());
  for (auto& f : flags_) out.push_back(f.get());
  return out;
}

std::string FlagSet::usages() const {
  auto sorted = all();
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  // Each line is its names and type, then the help aligned two blanks after the longest such head.
  std::vector<std::pair<std::string, std::string>> lines;
  size_t longest = 0;
  for (const Flag* f : sorted) {
    // A head without a shorthand starts with six blanks, so "      --" lines up with the "--" of "
    // -o, --" and long names form one column.
    std::string head = f->shorthand ? fmt::format("  -{}, --{}", f->shorthand, f->name) : "      --" + f->name;
    if (auto type = f->typeName(); !type.empty()) head += " " + type;
    std::string help = f->help + f->defaultNote();
    longest = std::max(longest, head.size());
    lines.emplace_back(std::move(head), std::move(help));
  }
  std::string out;
  for (auto& [head, help] : lines) {
    std::string indentedHelp;
    for (char c : help) {
      indentedHelp += c;
      // Continuation lines of a multi-line help are indented to the same column as the first
      // line's help.
      if (c == '\n') indentedHelp += std::string(longest + 3, ' ');
    }
    out += head + std::string(longest - head.size() + 3, ' ') + indentedHelp + "\n";
  }
  // The string is cut to the length trimEnd keeps, so the final newline does not end the listing.
  out.resize(trimEnd(out).size());
  return out;
}

// Flags may sit anywhere among the positional words; every word after "--" is positional, even one
// that starts with "-".
Result<std::vector<std::string>> parseFlags(const std::vector<std::string>& args, const std::vector<Flag*>& flags) {
  auto byName = [&](std::string_view name) -> Flag* {
    for (Flag* f : flags)
      if (f->name == name) return f;
    return nullptr;
  };
  auto byShort = [&](char c) -> Flag* {
    for (Flag* f : flags)
      if (f->shorthand == c) return f;
    return nullptr;
  };
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // A lone "-" and any word not starting with "-" are positional.
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the flags
        positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
        break;
      }
      std::string_view name = std::string_view(s).substr(2);
      // Words such as ---x or --=x are rejected as bad syntax.
      if (name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
      std::optional<std::string_view> value;
      if (auto eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      Flag* flag = byName(name);
      if (!flag) return fail(fmt::format("unknown flag: --{}", name));
      if (!value) {
        // A boolean long flag never takes the next word: in --verbose false, false stays
        // positional, and only --verbose=false turns the flag off.
        if (flag->isBoolean()) value = "true";
        else if (i + 1 < args.size()) value = args[++i];
        else return fail("flag needs an argument: " + s);
      }
      if (auto r = flag->set(*value); !r) return fail(r.error());
      continue;
    }
    // One or more one-letter flags: "-y", "-ojson", "-o=json", "-o json".
    std::string_view shorts = std::string_view(s).substr(1);
    while (!shorts.empty()) {
      char c = shorts[0];
      Flag* flag = byShort(c);
      // The message shows what is left of the word, so -vx with an unknown x reports 'x' in -x.
      if (!flag) return fail(fmt::format("unknown shorthand flag: '{}' in -{}", c, shorts));
      std::string value;
      // Cases in order: -o=json takes json. A boolean letter sets true and moves to the next
      // letter, so -vo json sets v and gives json to o. Otherwise the rest of the word is the
      // value, as in -ojson. A last lone letter takes the next word.
      if (shorts.size() > 2 && shorts[1] == '=') {
        value = shorts.substr(2);
        shorts = {};
      } else if (flag->isBoolean()) {
        value = "true";
        shorts.remove_prefix(1);
      } else if (shorts.size() > 1) {
        value = shorts.substr(1);
        shorts = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
        shorts = {};
      } else {
        return fail(fmt::format("flag needs an argument: '{}' in -{}", c, shorts));
      }
      if (auto r = flag->set(value); !r) return fail(r.error());
    }
  }
  return positional;
}

}  // namespace quorvel::cli
