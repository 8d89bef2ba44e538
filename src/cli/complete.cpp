/*
 * Computes shell completions for a partly typed command line. run replays every word but the last
 * through the tree, following subcommands, flags and their values and "--", and from the state
 * reached decides whether the last word completes a flag value, a flag, a subcommand, a help topic
 * or a domain name. The private helpers build each kind of Completion, and writeCompletion prints
 * one candidate per line followed by a marker line.
 */
#include "cli/complete.h"

#include <algorithm>

namespace quorvel::cli {

void Command::markDomainArg(size_t position) { domainArgs_.push_back(position); }

bool Command::isDomainArg(size_t position) const {
  // A position may be marked more than once; only its presence is asked for.
  return std::find(domainArgs_.begin(), domainArgs_.end(), position) != domainArgs_.end();
}

namespace {

// A description on one line: its first line, tabs as blanks, so that it cannot break the line protocol.
std::string oneLine(std::string_view text) {
  // find gives npos when there is no newline, and substr then keeps the whole text.
  std::string out(text.substr(0, text.find('\n')));
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

bool hasControlCharacter(std::string_view text) {
  // Candidates travel one per line, so domains drops a name holding a newline or any other control
  // byte.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

class Completer {
 public:
  static Completion run(Command& root, const Args& words) {
    // The built-in help and completion commands must exist before the walk: they can be typed as
    // words, and helpCommand_ is compared below.
    root.addBuiltInCommands();
    // The last word is the one being completed, possibly empty; only the words before it are
    // replayed.
    std::string current = words.empty() ? "" : words.back();
    Command* cmd = &root;
    Args positional;
    std::vector<const Flag*> given;
    Flag* awaitingValue = nullptr;
    bool flagsEnded = false;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      const std::string& word = words[i];
      if (awaitingValue) {
        // This word is the value of the flag before it, whatever it looks like.
        awaitingValue = nullptr;
      } else if (!flagsEnded && word == "--") {
        flagsEnded = true;
      } else if (!flagsEnded && word.size() > 1 && word[0] == '-') {
        awaitingValue = readFlag(*cmd, word, given);
      } else if (Command* next = positional.empty() && !flagsEnded ? cmd->findChild(word) : nullptr) {
        cmd = next;
      } else {
        positional.push_back(word);
      }
    }

    if (awaitingValue) return values(*awaitingValue, current, "");
    // A joined "--name=part" completes the part after '=', keeping "--name=" in front of each
    // candidate; an unknown or boolean flag gives no candidates.
    if (!flagsEnded && current.starts_with("--") && current.find('=') != std::string::npos) {
      auto eq = current.find('=');
      Flag* flag = longFlag(*cmd, std::string_view(current).substr(2, eq - 2));
      if (!flag || flag->isBoolean()) return {};
      return values(*flag, current.substr(eq + 1), current.substr(0, eq + 1));
    }
    if (!flagsEnded && current.starts_with("-")) return flags(*cmd, current, given);
    // help's positional words are a command path: each must name a child of the one before, or
    // nothing is offered.
    if (cmd == root.helpCommand_) {
      // help takes a command's path: complete its words as the tree goes.
      Command* topic = &root;
      for (const auto& word : positional) {
        topic = topic->findChild(word);
        if (!topic) return {};
      }
      return commands(*topic, current);
    }
    if (!flagsEnded && positional.empty() && !cmd->children_.empty()) return commands(*cmd, current);
    // The position is the number of positional words already given, 0 for the first.
    if (cmd->runnable() && cmd->isDomainArg(positional.size())) return domains(root, current, "");
    return {};
  }

 private:
  static Flag* longFlag(Command& cmd, std::string_view name) {
    // The built-in flags are added on demand so --help and, at the root, --version can be found.
    cmd.ensureBuiltInFlags();
    for (Flag* f : cmd.allFlags())
      if (f->name == name) return f;
    return nullptr;
  }

  static Flag* shortFlag(Command& cmd, char letter) {
    cmd.ensureBuiltInFlags();
    for (Flag* f : cmd.allFlags())
      if (f->shorthand == letter) return f;
    return nullptr;
  }

  // Notes the flag word as given; the flag when it takes the next word as its value.
  static Flag* readFlag(Command& cmd, std::string_view word, std::vector<const Flag*>& given) {
    if (word.starts_with("--")) {
      auto eq = word.find('=');
      Flag* flag = longFlag(cmd, word.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2));
      // An unknown flag returns null, so the next word is not taken as its value.
      if (!flag) return nullptr;
      given.push_back(flag);
      // A separate word follows only a non-boolean flag written without '=': "--name value"
      // returns the flag, "--name=value" does not.
      return eq == std::string_view::npos && !flag->isBoolean() ? flag : nullptr;
    }
    // One-letter flags run together: "-y", "-ojson", "-o".
    for (size_t i = 1; i < word.size(); ++i) {
      Flag* flag = shortFlag(cmd, word[i]);
      if (!flag) return nullptr;
      given.push_back(flag);
      // With a flag of shorthand o taking a value, "-ojson" holds its value and returns null, "-o"
      // returns the flag so the next word is its value, and in "-yo" the boolean y is noted first.
      if (!flag->isBoolean()) return i + 1 == word.size() ? flag : nullptr;
    }
    return nullptr;
  }

  static Completion commands(Command& cmd, std::string_view typed) {
    std::vector<const Command*> sorted;
    for (const auto& c : cmd.listedChildren()) sorted.push_back(c.get());
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    Completion out;
    for (const Command* c : sorted)
      if (c->name().starts_with(typed)) out.candidates.push_back({c->name(), oneLine(c->shortHelp)});
    return out;
  }

  // The flags the word may begin; one given already is left out unless it may repeat.
  static Completion flags(Command& cmd, std::string_view typed, const std::vector<const Flag*>& given) {
    cmd.ensureBuiltInFlags();
    auto all = cmd.allFlags();
    std::sort(all.begin(), all.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
    Completion out;
    for (const Flag* f : all) {
      // A flag bound to a list may be given again, so it stays on offer.
      bool repeats = std::holds_alternative<std::vector<std::string>*>(f->target);
      if (!repeats && std::find(given.begin(), given.end(), f) != given.end()) continue;
      std::string name = "--" + f->name;
      if (name.starts_with(typed)) out.candidates.push_back({name, oneLine(f->help)});
      // Once typed starts with "--" no one-letter form can match; typed "-" offers both the long
      // and the one-letter form.
      if (f->shorthand && !typed.starts_with("--")) {
        std::string letter = {'-', f->shorthand};
        if (letter.starts_with(typed)) out.candidates.push_back({letter, oneLine(f->help)});
      }
    }
    return out;
  }

  // The values of a flag that begin with typed, each after keep (the "--name=" of a joined flag word).
  static Completion values(const Flag& flag, std::string_view typed, const std::string& keep) {
    Completion out;
    for (const auto& choice : flag.choices)
      if (choice.starts_with(typed)) out.candidates.push_back({keep + choice, ""});
    // A file-name hint tells the shell to offer file names besides any listed choices.
    if (flag.hint == ValueHint::fileName) out.fileNames = true;
    return out;
  }

  static Completion domains(Command& root, std::string_view typed, const std::string& keep) {
    Completion out;
    if (!root.domainNames) return out;
    // The source gets the typed prefix, yet each name it returns is filtered again here.
    DomainNames found = root.domainNames(typed);
    // Passed on so the caller knows an answer may still come and can end without waiting for it.
    out.stillRunning = found.stillRunning;
    for (const auto& name : found.names)
      if (name.starts_with(typed) && !name.empty() && !hasControlCharacter(name))
        out.candidates.push_back({keep + name, ""});
    return out;
  }
};

Completion complete(Command& root, const Args& words) { return Completer::run(root, words); }

void writeCompletion(std::ostream& out, const Completion& completion) {
  for (const auto& c : completion.candidates) {
    out << c.value;
    // A tab separates value from description, which oneLine keeps free of tabs and newlines.
    if (!c.description.empty()) out << '\t' << c.description;
    out << '\n';
  }
  // The closing line tells the shell whether to add file names to the candidates.
  out << (completion.fileNames ? ":files\n" : ":done\n");
}

}  // namespace quorvel::cli
