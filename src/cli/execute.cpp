// Running a command line: find the command, parse its flags, then help, version, argument rule, pre-run hook,
// required flags and flag groups, and the action, in that order.
#include <algorithm>
#include <fmt/format.h>

#include "base/quote.h"
#include "cli/command.h"
#include "cli/complete.h"
#include "platform/standard_streams.h"

namespace quorvel::cli {

// Groups the static steps of running a line. It reads Command's underscored members such as
// flags_, children_ and io_ directly, and Command's help and execute members call into it.
class Executor {
 public:
  // Whether a flag word takes the next word as its value while the command is looked up.
  static bool takesValue(Command& cmd, std::string_view arg) {
    // Built-in flags are made on demand, so they are created here before the list is taken and can
    // be matched like the command's own.
    cmd.ensureBuiltInFlags();
    std::vector<Flag*> flags = cmd.flags_.all();
    auto inherited = cmd.inheritedFlags();
    flags.insert(flags.end(), inherited.begin(), inherited.end());
    auto isBoolean = [&](auto match) {
      auto it = std::find_if(flags.begin(), flags.end(), match);
      return it != flags.end() && (*it)->isBoolean();
    };
    // A flag that matches nothing counts as taking a value, because isBoolean is false when no
    // flag matches: in --foo bar, bar is skipped. A --name=value word carries its own value and
    // takes nothing more.
    if (arg.starts_with("--") && arg.find('=') == std::string_view::npos) {
      auto name = arg.substr(2);
      return !isBoolean([&](Flag* f) { return f->name == name; });
    }
    // Only a lone short flag such as -o can take the next word; -ojson or -o=x already holds its
    // value.
    if (arg.size() == 2 && arg[0] == '-' && arg[1] != '=') {
      return !isBoolean([&](Flag* f) { return f->shorthand == arg[1]; });
    }
    return false;
  }

  // The words of args that are not flags or flag values.
  static std::vector<std::string> stripFlags(Command& cmd, const Args& args) {
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& s = args[i];
      if (s == "--") break;
      if (s.starts_with("-") && takesValue(cmd, s)) {
        if (args.size() - i <= 2) break;
        ++i;
        continue;
      }
      // A bare "-" and empty words are dropped along with the flags, so neither can be taken as a
      // command name.
      if (!s.empty() && s[0] != '-') words.push_back(s);
    }
    return words;
  }

  // args without the first word equal to x (flag values skipped).
  static Args withoutFirst(Command& cmd, const Args& args, const std::string& x) {
    // Removes only the matched word and keeps flags where they were, so the command that is found
    // parses them later. For args {-v, sub, x} and x = sub, the result is {-v, x}.
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& s = args[i];
      if (s == "--") break;
      if (s.starts_with("-") && takesValue(cmd, s)) {
        ++i;
        continue;
      }
      if (!s.starts_with("-") && s == x) {
        Args out(args.begin(), args.begin() + static_cast<long>(i));
        out.insert(out.end(), args.begin() + static_cast<long>(i) + 1, args.end());
        return out;
      }
    }
    return args;
  }

  struct Found {
    Command* cmd;
    Args args;
  };

  // Descends one level per pass. It strips flags from what remains, looks the first word up among
  // the current command's children, and if found removes that word and moves down. For app --out f
  // get pods, with --out taking a value, get is found and rest becomes --out f pods; pods is then
  // looked up under get.
  [[nodiscard]] static Result<Found> find(Command& root, const Args& args) {
    Command* cmd = &root;
    Args rest = args;
    for (;;) {
      auto words = stripFlags(*cmd, rest);
      if (words.empty()) break;
      Command* next = cmd->findChild(words[0]);
      if (!next) break;
      rest = withoutFirst(*cmd, rest, words[0]);
      cmd = next;
    }
    // Only the root, when it has children and no argument rule, reports a leftover word as an
    // unknown command, with any close names from suggestionsFor listed below.
    if (!cmd->args && !cmd->children_.empty() && !cmd->parent_) {
      auto words = stripFlags(*cmd, rest);
      if (!words.empty()) {
        std::string message = fmt::format("unknown command {} for {}", quote(words[0]), quote(cmd->commandPath()));
        if (auto near = suggestionsFor(*cmd, words[0]); !near.empty()) {
          message += "\n\nDid you mean this?\n";
          for (const auto& n : near) message += "\t" + n + "\n";
        }
        return fail(message);
      }
    }
    return Found{cmd, std::move(rest)};
  }

  // Relies on changed, which Flag::set sets. Required flags are checked only among the command's
  // local flags and reported together in name order. Groups are checked against all flags and
  // sorted by their joined names, so which failing group is reported does not depend on
  // declaration order.
  [[nodiscard]] static Result<void> checkFlags(Command& cmd) {
    std::vector<std::string> missing;
    auto local = cmd.localFlags();
    std::sort(local.begin(), local.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
    for (Flag* f : local)
      if (f->required && !f->changed) missing.push_back(f->name);
    if (!missing.empty()) {
      std::string names;
      for (size_t i = 0; i < missing.size(); ++i) names += (i ? "\", \"" : "") + missing[i];
      return fail(fmt::format("required flag(s) \"{}\" not set", names));
    }
    auto all = cmd.allFlags();
    auto given = [&](const std::string& name) {
      auto it = std::find_if(all.begin(), all.end(), [&](Flag* f) { return f->name == name; });
      return it != all.end() && (*it)->changed;
    };
    auto exists = [&](const std::vector<std::string>& group) {
      return std::all_of(group.begin(), group.end(), [&](const std::string& name) {
        return std::any_of(all.begin(), all.end(), [&](Flag* f) { return f->name == name; });
      });
    };
    auto byName = [](std::vector<std::vector<std::string>> groups) {
      std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return fmt::format("{}", fmt::join(a, " ")) < fmt::format("{}", fmt::join(b, " "));
      });
      return groups;
    };
    for (const auto& group : byName(cmd.oneRequiredGroups_)) {
      // A group that names a flag this command lacks is skipped entirely.
      if (!exists(group)) continue;
      if (std::none_of(group.begin(), group.end(), given))
        return fail(fmt::format("at least one of the flags in the group [{}] is required", fmt::join(group, " ")));
    }
    for (const auto& group : byName(cmd.exclusiveGroups_)) {
      if (!exists(group)) continue;
      std::vector<std::string> set;
      for (const auto& name : group)
        if (given(name)) set.push_back(name);
      // For group [json yaml text] with --yaml and --json given, set holds yaml, json and is
      // sorted to json, yaml for the message.
      if (set.size() > 1) {
        std::sort(set.begin(), set.end());
        return fail(fmt::format("if any flags in the group [{}] are set none of the others can be; {} were all set",
                                fmt::join(group, " "), plainList(set)));
      }
    }
    return {};
  }

  [[nodiscard]] static Result<void> run(Command& root, const Args& args) {
    // The built-in help and completion commands are added before any lookup, so they are found
    // like any other child.
    root.addBuiltInCommands();
    // __complete must be the very first word. The rest goes to completion without flag parsing, so
    // a half-typed line cannot fail here.
    if (!args.empty() && args[0] == completeWord) return answerCompletion(root, Args(args.begin() + 1, args.end()));
    auto found = find(root, args);
    if (!found) return fail(found.error());
    Command& cmd = *found->cmd;
    cmd.ensureBuiltInFlags();
    auto positional = parseFlags(found->args, cmd.allFlags());
    if (!positional) return fail(positional.error());
    std::ostream& out = *root.io_->out;
    // Help comes before version, and both come before the argument rule, hook and flag checks, so
    // --help works even when a required flag is missing.
    if (cmd.helpValue_) {
      out << cmd.helpText();
      return {};
    }
    if (cmd.versionFlag_ && cmd.versionValue_) {
      out << fmt::format("{} version {}\n", cmd.name(), cmd.version);
      return {};
    }
    // A command that is not runnable prints its help and succeeds.
    if (!cmd.runnable()) {
      out << cmd.helpText();
      return {};
    }
    if (cmd.args) {
      if (auto r = cmd.args(cmd, *positional); !r) return r;
    }
    // Only the nearest persistentPreRun, walking from the found command up to the root, runs, and
    // it receives the found command rather than the one that declared it.
    for (Command* c = &cmd; c != nullptr; c = c->parent_) {
      if (c->persistentPreRun) {
        if (auto r = c->persistentPreRun(cmd); !r) return r;
        break;
      }
    }
    if (auto r = checkFlags(cmd); !r) return r;
    return cmd.action(cmd, *positional);
  }

  // The shells' completion request: candidates on standard output, never an error.
  [[nodiscard]] static Result<void> answerCompletion(Command& root, const Args& words) {
    Completion completion = complete(root, words);
    std::ostream& out = *root.io_->out;
    writeCompletion(out, completion);
    if (completion.stillRunning) {
      // A request that outlived its time limit is still running on another thread; ending the process normally
      // would tear down the HTTP library under it.
      out.flush();
      // The output is flushed first so every candidate line reaches the shell before the immediate
      // exit.
      platform::exitNow(0);
    }
    return {};
  }
};

void Command::addBuiltInCommands() {
  // A command without children gets neither built-in command.
  if (children_.empty()) return;
  addHelpCommand();
  addCompletionCommand();
}

void Command::addHelpCommand() {
  // helpCommand_ keeps a second call from adding help twice.
  if (children_.empty() || helpCommand_) return;
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->shortHelp = "Help about any command";
  help->longHelp = fmt::format(
      "Help provides help for any command in the application.\nSimply type {} help [path to command] for full "
      "details.",
      name());
  // "help" with no words finds the root and prints its help. Unknown topics are listed as `foo`
  // `bar`, followed by the root's usage on the error stream, and the call still succeeds.
  help->action = [](Command& self, const Args& args) -> Result<void> {
    Command& root = self.root();
    auto found = Executor::find(root, args);
    if (!found) {
      std::string topics;
      for (size_t i = 0; i < args.size(); ++i) topics += (i ? " `" : "`") + args[i] + "`";
      *root.io_->err << "Unknown help topic [" << topics << "]\n" << root.usageText();
      return {};
    }
    *root.io_->out << found->cmd->helpText();
    return {};
  };
  helpCommand_ = &add(std::move(help));
}

Result<void> Command::execute(const Args& args, cli::IO& io) {
  // The streams are stored before running because every output step reads them through root.io_.
  io_ = &io;
  return Executor::run(*this, args);
}

}  // namespace quorvel::cli
