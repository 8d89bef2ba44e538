// The command tree: nested commands with usage, help, examples, an argument rule, flags (persistent ones are
// inherited by every command below), flag groups and an action. Execute picks a command from the arguments and
// runs it in the fixed order: find, parse flags, --help, --version, grouping commands print help, argument rule,
// the persistent pre-run hook, required flags and flag groups, the action.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/flag.h"

namespace quorvel::cli {

// The streams a command reads and writes. inFd is the input's descriptor, or -1 when it is not one.
struct IO {
  std::istream* in;
  std::ostream* out;
  std::ostream* err;
  int inFd = -1;
};

class Command;
using Args = std::vector<std::string>;
using ArgRule = std::function<Result<void>(const Command&, const Args&)>;
using Action = std::function<Result<void>(Command&, const Args&)>;

// The account's domain names that begin with prefix, for completion. stillRunning: it stopped waiting for an
// answer that may yet come, so the process must end without waiting for it.
struct DomainNames {
  std::vector<std::string> names;
  bool stillRunning = false;
};
using DomainSource = std::function<DomainNames(std::string_view prefix)>;

// The five argument rules.
ArgRule noArgs();
ArgRule exactArgs(int n);
ArgRule minimumArgs(int n);
ArgRule maximumArgs(int n);
ArgRule rangeArgs(int low, int high);

class Command {
 public:
  std::string use;        // the name, then the shape of the positional arguments
  std::string shortHelp;  // shown in the parent's list of commands
  std::string longHelp;   // shown in its own help
  std::string example;    // shown under "Examples:"
  std::string version;    // the root's only: enables --version
  ArgRule args;           // none for grouping commands
  Action action;          // none for grouping commands
  // Runs before the action of this command and of every command below it.
  std::function<Result<void>(Command&)> persistentPreRun;
  // The options record the command's flags are bound to, kept alive as long as the command.
  std::shared_ptr<void> options;
  // The root's: where completion gets domain names from. Never called for anything but a domain's place.
  DomainSource domainNames;

  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Command& add(std::unique_ptr<Command> child);
  // A subcommand that make builds only when a command line reaches it or its help is shown: a run needs one
  // family of the tree, and making every family was a third of a start's work, and half of the root's help.
  // name must be the made command's name; shortHelp becomes its short help, which lists of the subcommands
  // (help, completion) show without making it.
  Command& addLater(std::string name, std::string shortHelp, std::unique_ptr<Command> (*make)());

  // Declaring flags: each binds a field of the command's options record and gives back the flag.
  Flag& text(std::string name, char shorthand, std::string defaultValue, std::string help, std::string* target);
  Flag& textList(std::string name, char shorthand, std::string help, std::vector<std::string>* target);
  Flag& boolean(std::string name, char shorthand, std::string help, bool* target);
  Flag& wholeNumber(std::string name, char shorthand, int64_t defaultValue, std::string help, int64_t* target);
  // A flag inherited by every command below this one.
  Flag& persistentText(std::string name, char shorthand, std::string defaultValue, std::string help,
                       std::string* target);

  void markRequired(std::string_view flagName);
  void markExclusive(std::vector<std::string> flagNames);    // at most one of them may be given
  void markOneRequired(std::vector<std::string> flagNames);  // at least one of them must be given
  // For completion: the positional argument at position (0 for the first) names one of the account's domains.
  void markDomainArg(size_t position);
  bool isDomainArg(size_t position) const;

  // Whether the flag (own or inherited) appeared on the command line.
  bool changed(std::string_view flagName) const;

  std::string name() const;         // the first word of use
  std::string commandPath() const;  // the root's name and the words down to this command
  Command* parent() const { return parent_; }
  // Every subcommand, made.
  const std::vector<std::unique_ptr<Command>>& children() const;
  // Every subcommand by its name and short help, as lists of them show it: a stand-in that knows its short help
  // is left unmade.
  const std::vector<std::unique_ptr<Command>>& listedChildren() const;
  // The subcommand of that name, made, or null; no other subcommand is made.
  Command* findChild(std::string_view word) const;
  bool runnable() const { return static_cast<bool>(action); }
  Command& root();
  // The help command the engine added below this command, or null.
  const Command* builtInHelp() const { return helpCommand_; }
  // Adds the engine's own commands below the root, help and completion, as running a command line does.
  void addBuiltInCommands();

  // The streams of the running command line.
  cli::IO& io() { return *root().io_; }

  // The help text (long help, usage, examples, commands, flags), ending in one newline.
  std::string helpText();
  // The usage text alone, as help shows it after the long help.
  std::string usageText();

  // Runs the command line args (without the program's name) with this command as the root.
  [[nodiscard]] Result<void> execute(const Args& args, cli::IO& io);

 private:
  friend class Executor;
  friend class Completer;
  friend class ManWriter;
  std::vector<Flag*> localFlags();      // own flags, the help flag and, at the root, the version flag
  std::vector<Flag*> inheritedFlags();  // persistent flags of the commands above
  std::vector<Flag*> allFlags();
  void ensureBuiltInFlags();
  void addHelpCommand();
  void addCompletionCommand();

  Command& made(std::unique_ptr<Command>& slot) const;

  Command* parent_ = nullptr;
  // Mutable: a subcommand added with addLater is made in its slot when first looked at.
  mutable std::vector<std::unique_ptr<Command>> children_;
  std::unique_ptr<Command> (*make_)() = nullptr;  // set on the stand-in of a subcommand not yet made
  std::unique_ptr<Command> (*makeBelow_)(const Command& parent) = nullptr;  // the same, for the engine's own
  FlagSet flags_;
  std::vector<std::string> persistent_;  // names of own flags that are inherited
  std::vector<std::vector<std::string>> exclusiveGroups_;
  std::vector<std::vector<std::string>> oneRequiredGroups_;
  std::vector<size_t> domainArgs_;
  bool helpFlag_ = false, versionFlag_ = false;
  bool helpValue_ = false, versionValue_ = false;
  Command* helpCommand_ = nullptr;
  cli::IO* io_ = nullptr;
};

// The near names among a command's subcommands (by edit distance or prefix), for "Did you mean this?".
std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed);

}  // namespace quorvel::cli
