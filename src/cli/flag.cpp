#include "cli/flag.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <fmt/format.h>

#include "base/quote.h"

namespace quorvel::cli {

namespace {

// Go's strconv.ParseBool.
std::optional<bool> parseBool(std::string_view s) {
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto y : yes)
    if (s == y) return true;
  for (auto n : no)
    if (s == n) return false;
  return std::nullopt;
}

// Go's strconv.ParseInt(s, 0, 64): an optional sign, then 0x/0o/0b or a leading 0 for octal, underscores
// allowed between digits only after a base prefix. The error text follows strconv's.
Result<int64_t> parseWholeNumber(std::string_view text) {
  auto syntax = [&] { return fail(fmt::format("strconv.ParseInt: parsing {}: invalid syntax", quote(text))); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntax();
  int base = 10;
  bool prefixed = false;
  if (s.size() > 1 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') base = 16, s.remove_prefix(2), prefixed = true;
    else if (p == 'o') base = 8, s.remove_prefix(2), prefixed = true;
    else if (p == 'b') base = 2, s.remove_prefix(2), prefixed = true;
    else base = 8, s.remove_prefix(1), prefixed = true;
  }
  if (s.empty() && base != 8) return syntax();
  unsigned __int128 value = 0;
  bool lastUnderscore = prefixed, sawDigit = false;
  for (char c : s) {
    if (c == '_') {
      if (!prefixed || lastUnderscore) return syntax();
      lastUnderscore = true;
      continue;
    }
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') d = (c | 0x20) - 'a' + 10;
    else return syntax();
    if (d >= base) return syntax();
    value = value * base + d;
    if (value > (static_cast<unsigned __int128>(1) << 64)) value = static_cast<unsigned __int128>(1) << 64;
    lastUnderscore = false;
    sawDigit = true;
  }
  if (lastUnderscore && sawDigit) return syntax();
  const unsigned __int128 limit = negative ? static_cast<unsigned __int128>(INT64_MAX) + 1 : INT64_MAX;
  if (value > limit) return fail(fmt::format("strconv.ParseInt: parsing {}: value out of range", quote(text)));
  return negative ? static_cast<int64_t>(-value) : static_cast<int64_t>(value);
}

std::string displayName(const Flag& flag) {
  if (flag.shorthand) return fmt::format("-{}, --{}", flag.shorthand, flag.name);
  return "--" + flag.name;
}

bool defaultIsZero(const Flag& flag) {
  return flag.defaultText.empty() || flag.defaultText == "false" || flag.defaultText == "0" ||
         flag.defaultText == "[]";
}

}  // namespace

std::string Flag::typeName() const {
  struct Visitor {
    std::string operator()(std::string*) const { return "string"; }
    std::string operator()(std::vector<std::string>*) const { return "stringArray"; }
    std::string operator()(bool*) const { return ""; }
    std::string operator()(int64_t*) const { return "int"; }
  };
  return std::visit(Visitor{}, target);
}

std::string Flag::defaultNote() const {
  if (defaultIsZero(*this)) return "";
  return std::holds_alternative<std::string*>(target) ? fmt::format(" (default {})", quote(defaultText))
                                                      : fmt::format(" (default {})", defaultText);
}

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
    auto parsed = parseWholeNumber(value);
    if (!parsed) return invalid(parsed.error().message());
    *std::get<int64_t*>(target) = *parsed;
  }
  changed = true;
  return {};
}

Flag& FlagSet::add(Flag flag) {
  flags_.push_back(std::move(flag));
  return flags_.back();
}

Flag* FlagSet::find(std::string_view name) {
  for (auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

const Flag* FlagSet::find(std::string_view name) const {
  for (auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

Flag* FlagSet::findShort(char shorthand) {
  for (auto& f : flags_)
    if (f.shorthand && f.shorthand == shorthand) return &f;
  return nullptr;
}

std::vector<Flag*> FlagSet::all() {
  std::vector<Flag*> out;
  for (auto& f : flags_) out.push_back(&f);
  return out;
}

std::vector<const Flag*> FlagSet::all() const {
  std::vector<const Flag*> out;
  for (auto& f : flags_) out.push_back(&f);
  return out;
}

std::string FlagSet::usages() const {
  auto sorted = all();
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  // Each line is its names and type, then the help aligned two blanks after the longest such head.
  std::vector<std::pair<std::string, std::string>> lines;
  size_t longest = 0;
  for (const Flag* f : sorted) {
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
      if (c == '\n') indentedHelp += std::string(longest + 3, ' ');
    }
    out += head + std::string(longest - head.size() + 3, ' ') + indentedHelp + "\n";
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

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
      if (name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
      std::optional<std::string_view> value;
      if (auto eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      Flag* flag = byName(name);
      if (!flag) return fail(fmt::format("unknown flag: --{}", name));
      if (!value) {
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
      if (!flag) return fail(fmt::format("unknown shorthand flag: '{}' in -{}", c, shorts));
      std::string value;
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
