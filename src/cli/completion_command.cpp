// The completion command the engine adds to the root: one subcommand per shell, each printing its script.
#include <fmt/format.h>

#include "cli/command.h"
#include "cli/completion_scripts.h"

namespace quorvel::cli {

namespace {

// Each entry becomes one subcommand of completion: name is the word typed after "completion", and
// shell selects the script that subcommand prints.
struct ShellHelp {
  Shell shell;
  std::string_view name;
  std::string_view title;       // the shell as a user writes it
  std::string_view howToLoad;   // the long help after its first paragraph; {0} is the program's name
};

// The order here is the order in which the subcommands are added. The texts go through
// fmt::format, so a literal brace must be doubled: the zsh line's ${{fpath[1]}} prints as
// ${fpath[1]}.
constexpr ShellHelp shells[] = {
    {Shell::bash, "bash", "bash",
     "The script needs the bash-completion package; most systems have it already.\n"
     "\n"
     "To load completions in your current shell session:\n"
     "\n"
     "  source <({0} completion bash)\n"
     "\n"
     "To load completions for every new session, run once:\n"
     "\n"
     "  mkdir -p ~/.local/share/bash-completion/completions\n"
     "  {0} completion bash > ~/.local/share/bash-completion/completions/{0}\n"
     "\n"
     "Start a new shell for this to take effect."},
    {Shell::zsh, "zsh", "zsh",
     "If shell completion is not already enabled in your environment, enable it once:\n"
     "\n"
     "  echo \"autoload -U compinit; compinit\" >> ~/.zshrc\n"
     "\n"
     "To load completions in your current shell session:\n"
     "\n"
     "  source <({0} completion zsh)\n"
     "\n"
     "To load completions for every new session, save the script as _{0} in a folder of your fpath, such as:\n"
     "\n"
     "  {0} completion zsh > \"${{fpath[1]}}/_{0}\"\n"
     "\n"
     "Start a new shell for this to take effect."},
    {Shell::fish, "fish", "fish",
     "To load completions in your current shell session:\n"
     "\n"
     "  {0} completion fish | source\n"
     "\n"
     "To load completions for every new session, run once:\n"
     "\n"
     "  {0} completion fish > ~/.config/fish/completions/{0}.fish\n"
     "\n"
     "Start a new shell for this to take effect."},
    {Shell::powershell, "powershell", "PowerShell",
     "To load completions in your current shell session:\n"
     "\n"
     "  {0} completion powershell | Out-String | Invoke-Expression\n"
     "\n"
     "To load completions for every new session, add the output of the above command to your PowerShell "
     "profile."},
};

// The --no-descriptions value lives in a shared bool. The flag writes through its raw pointer, the
// action reads it, and both the action's capture and options hold the shared pointer, so the bool
// outlives this function.
std::unique_ptr<Command> newShellCmd(const ShellHelp& help, const std::string& program) {
  auto noDescriptions = std::make_shared<bool>(false);
  auto cmd = std::make_unique<Command>();
  cmd->use = std::string(help.name);
  cmd->shortHelp = fmt::format("Generate the autocompletion script for {}", help.name);
  // fmt::runtime is needed because howToLoad is not a compile-time format string here. Every {0}
  // becomes program, so for a program named qv the bash text reads "source <(qv completion bash)".
  cmd->longHelp = fmt::format("Generate the autocompletion script for the {} shell.\n\n", help.title) +
                  fmt::format(fmt::runtime(help.howToLoad), program);
  cmd->args = noArgs();
  cmd->boolean("no-descriptions", 0, "disable completion descriptions", noDescriptions.get());
  Shell shell = help.shell;
  // The script is named after self.root().name() at run time. Descriptions stay on unless
  // --no-descriptions was given.
  cmd->action = [shell, noDescriptions](Command& self, const Args&) -> Result<void> {
    *self.io().out << completionScript(shell, self.root().name(), !*noDescriptions);
    return {};
  };
  cmd->options = noDescriptions;
  return cmd;
}

std::unique_ptr<Command> newCompletionCmd(const Command& parent) {
  auto completion = std::make_unique<Command>();
  completion->use = "completion";
  completion->longHelp = fmt::format(
      "Generate the autocompletion script for {} for the specified shell.\n"
      "See each subcommand's help for how to load the script.",
      parent.name());
  // parent's name fills both the command's long help and every shell's loading instructions.
  for (const auto& shell : shells) completion->add(newShellCmd(shell, parent.name()));
  return completion;
}

}  // namespace

void Command::addCompletionCommand() {
  // Returns early when a child named completion already exists, so a command of that name defined
  // by the program is kept and repeated calls add nothing.
  for (const auto& c : children_)
    if (c->name() == "completion") return;
  // Made only when a command line reaches it or its help is shown, as the families are: its four shells' help
  // texts were a tenth of the instructions of a start that never shows them.
  auto standIn = std::make_unique<Command>();
  standIn->use = "completion";
  standIn->shortHelp = "Generate the autocompletion script for the specified shell";
  // newCompletionCmd is given the command this child sits under and returns the completion command
  // with one subcommand per entry of shells, four in all.
  standIn->makeBelow_ = newCompletionCmd;
  add(std::move(standIn));
}

}  // namespace quorvel::cli
