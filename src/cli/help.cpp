// Help and usage texts, laid out as users know them from Go command-line tools.
#include <algorithm>
#include <fmt/format.h>

#include "base/trim.h"
#include "cli/command.h"

namespace quorvel::cli {

namespace {

// Each flag is copied into a throwaway FlagSet, because add takes a Flag by value. This gives the
// copies FlagSet::usages' sorting and alignment, and leaves the command's own flags untouched.
std::string flagUsages(const std::vector<Flag*>& flags) {
  FlagSet view;
  for (Flag* f : flags) view.add(*f);
  return view.usages();
}

}  // namespace

std::string Command::usageText() {
  // This runs before any flag list is read, so the flags it adds are listed under Flags or Global
  // Flags.
  ensureBuiltInFlags();
  std::string out = "Usage:";
  if (runnable()) {
    std::string line = parent_ ? parent_->commandPath() + " " + use : use;
    // A use that already places "[flags]" itself keeps it where it is; otherwise it is appended
    // once at the end.
    if (line.find("[flags]") == std::string::npos) line += " [flags]";
    out += "\n  " + line;
  }
  if (!children_.empty()) out += "\n  " + commandPath() + " [command]";
  if (!example.empty()) out += "\n\nExamples:\n" + example;
  if (!children_.empty()) {
    std::vector<const Command*> sorted;
    // The column starts at 11 and widens to the longest listed name. Names such as "key" and
    // "activity" therefore both pad to 11, and their short help starts in the same column.
    size_t padding = 11;
    for (const auto& c : listedChildren()) {
      sorted.push_back(c.get());
      padding = std::max(padding, c->name().size());
    }
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    out += "\n\nAvailable Commands:";
    for (const Command* c : sorted) out += fmt::format("\n  {:<{}} {}", c->name(), padding, c->shortHelp);
  }
  if (auto local = localFlags(); !local.empty()) out += "\n\nFlags:\n" + flagUsages(local);
  if (auto inherited = inheritedFlags(); !inherited.empty()) out += "\n\nGlobal Flags:\n" + flagUsages(inherited);
  if (!children_.empty())
    out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.", commandPath());
  return out + "\n";
}

std::string Command::helpText() {
  std::string out;
  // longHelp is preferred, and shortHelp is used when it is empty. Trailing blanks are trimmed so
  // the "\n\n" leaves exactly one blank line before Usage.
  std::string about(trimEnd(longHelp.empty() ? shortHelp : longHelp));
  if (!about.empty()) out += about + "\n\n";
  // A command that neither runs nor has children gets only its about text, and no Usage section.
  if (runnable() || !children_.empty()) out += usageText();
  return out;
}

}  // namespace quorvel::cli
