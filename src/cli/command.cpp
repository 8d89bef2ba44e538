#include "cli/command.h"

#include <algorithm>
#include <fmt/format.h>

#include "base/ascii.h"
#include "base/quote.h"

namespace quorvel::cli {

ArgRule noArgs() {
  return [](const Command& cmd, const Args& args) -> Result<void> {
    // Only the first surplus argument is named, together with the full path of the command that
    // rejected it.
    if (!args.empty()) return fail(fmt::format("unknown command {} for {}", quote(args[0]), quote(cmd.commandPath())));
    return {};
  };
}

ArgRule exactArgs(int n) {
  return [n](const Command&, const Args& args) -> Result<void> {
    if (static_cast<int>(args.size()) != n) return fail(fmt::format("accepts {} arg(s), received {}", n, args.size()));
    return {};
  };
}

ArgRule minimumArgs(int n) {
  return [n](const Command&, const Args& args) -> Result<void> {
    if (static_cast<int>(args.size()) < n)
      return fail(fmt::format("requires at least {} arg(s), only received {}", n, args.size()));
    return {};
  };
}

ArgRule maximumArgs(int n) {
  return [n](const Command&, const Args& args) -> Result<void> {
    if (static_cast<int>(args.size()) > n)
      return fail(fmt::format("accepts at most {} arg(s), received {}", n, args.size()));
    return {};
  };
}

ArgRule rangeArgs(int low, int high) {
  return [low, high](const Command&, const Args& args) -> Result<void> {
    int n = static_cast<int>(args.size());
    if (n < low || n > high) return fail(fmt::format("accepts between {} and {} arg(s), received {}", low, high, n));
    return {};
  };
}

Command& Command::add(std::unique_ptr<Command> child) {
  // The parent link is what later lets changed, commandPath and inheritedFlags walk upward.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::addLater(std::string name, std::string shortHelp, std::unique_ptr<Command> (*make)()) {
  auto standIn = std::make_unique<Command>();
  standIn->use = std::move(name);
  standIn->shortHelp = std::move(shortHelp);
  standIn->make_ = make;
  return add(std::move(standIn));
}

Command& Command::made(std::unique_ptr<Command>& slot) const {
  if (slot->make_ || slot->makeBelow_) {
    auto child = slot->make_ ? slot->make_() : slot->makeBelow_(*slot->parent_);
    child->parent_ = slot->parent_;
    if (child->shortHelp.empty()) child->shortHelp = std::move(slot->shortHelp);
    slot = std::move(child);
  }
  return *slot;
}

const std::vector<std::unique_ptr<Command>>& Command::children() const {
  for (auto& slot : children_) made(slot);
  return children_;
}

const std::vector<std::unique_ptr<Command>>& Command::listedChildren() const {
  for (auto& slot : children_)
    if (slot->shortHelp.empty()) made(slot);
  return children_;
}

Command* Command::findChild(std::string_view word) const {
  for (auto& slot : children_)
    if (slot->name() == word) return &made(slot);
  return nullptr;
}

Flag& Command::text(std::string name, char shorthand, std::string defaultValue, std::string help,
                    std::string* target) {
  *target = defaultValue;
  return flags_.add(Flag{std::move(name), shorthand, std::move(help), std::move(defaultValue), target});
}

Flag& Command::textList(std::string name, char shorthand, std::string help, std::vector<std::string>* target) {
  target->clear();
  // "[]" is only the default shown in help; the list itself starts empty.
  return flags_.add(Flag{std::move(name), shorthand, std::move(help), "[]", target});
}

Flag& Command::boolean(std::string name, char shorthand, std::string help, bool* target) {
  *target = false;
  return flags_.add(Flag{std::move(name), shorthand, std::move(help), "false", target});
}

Flag& Command::wholeNumber(std::string name, char shorthand, int64_t defaultValue, std::string help,
                           int64_t* target) {
  *target = defaultValue;
  return flags_.add(Flag{std::move(name), shorthand, std::move(help), std::to_string(defaultValue), target});
}

Flag& Command::persistentText(std::string name, char shorthand, std::string defaultValue, std::string help,
                              std::string* target) {
  // The name is recorded before it is moved into the flag.
  persistent_.push_back(name);
  return text(std::move(name), shorthand, std::move(defaultValue), std::move(help), target);
}

void Command::markRequired(std::string_view flagName) {
  // A name with no flag of this command's own is ignored.
  if (Flag* f = flags_.find(flagName)) f->required = true;
}

void Command::markExclusive(std::vector<std::string> flagNames) { exclusiveGroups_.push_back(std::move(flagNames)); }

void Command::markOneRequired(std::vector<std::string> flagNames) {
  oneRequiredGroups_.push_back(std::move(flagNames));
}

bool Command::changed(std::string_view flagName) const {
  // The nearest command with a flag of that name decides, unless it is an ancestor whose flag is
  // not persistent: such a flag is not inherited, so the walk continues upward.
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (const Flag* f = c->flags_.find(flagName)) {
      bool inherited = c != this;
      if (!inherited || std::find(c->persistent_.begin(), c->persistent_.end(), flagName) != c->persistent_.end())
        return f->changed;
    }
  }
  return false;
}

std::string Command::name() const {
  auto blank = use.find(' ');
  return blank == std::string::npos ? use : use.substr(0, blank);
}

std::string Command::commandPath() const {
  // The path is the names from the root down, one blank apart; use "find <name>" contributes
  // "find".
  return parent_ ? parent_->commandPath() + " " + name() : name();
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

void Command::ensureBuiltInFlags() {
  // The two booleans keep repeated calls from adding these flags twice; --version exists only on
  // the root and only when version text is set.
  if (!helpFlag_) {
    helpFlag_ = true;
    flags_.add(Flag{"help", 'h', "help for " + name(), "false", &helpValue_});
  }
  if (!parent_ && !version.empty() && !versionFlag_) {
    versionFlag_ = true;
    flags_.add(Flag{"version", 'v', "version for " + name(), "false", &versionValue_});
  }
}

std::vector<Flag*> Command::localFlags() { return flags_.all(); }

std::vector<Flag*> Command::inheritedFlags() {
  std::vector<Flag*> out;
  // Walking up from the parent, a nearer command's persistent flag is taken first and hides a
  // same-named one further up; an own flag of that name hides them all.
  for (Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& name : c->persistent_) {
      bool shadowed = flags_.find(name) != nullptr ||
                      std::any_of(out.begin(), out.end(), [&](Flag* f) { return f->name == name; });
      if (!shadowed) out.push_back(c->flags_.find(name));
    }
  }
  return out;
}

std::vector<Flag*> Command::allFlags() {
  auto out = localFlags();
  auto inherited = inheritedFlags();
  out.insert(out.end(), inherited.begin(), inherited.end());
  return out;
}

namespace {

// Case-insensitive edit distance, as the suggestions use it.
size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the edit table: row[j] holds the distance between the first i characters of a and
  // the first j of b, and diagonal keeps the previous row's row[j-1] before it is overwritten.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      size_t cost = asciiLower(a[i - 1]) == asciiLower(b[j - 1]) ? 0 : 1;
      // Deletion, insertion or substitution: "dmoain" and "domain" differ in two places, distance
      // 2, so the first would bring up the second.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed) {
  std::vector<std::string> out;
  for (const auto& child : parent.listedChildren()) {
    if (child.get() == parent.builtInHelp()) continue;  // the built-in help command is never suggested
    std::string name = child->name();
    // A distance of at most 2 admits typos of up to two edits; the prefix test can admit names
    // further off than that.
    if (editDistance(typed, name) <= 2 || startsWithIgnoringCase(name, typed)) out.push_back(name);
  }
  return out;
}

}  // namespace quorvel::cli
