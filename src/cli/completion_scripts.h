// The completion scripts for bash, zsh, fish and PowerShell. Each is a thin adapter between its shell and the
// program's hidden completion entry (cli/complete.h): it holds no command, flag or value of its own, so it never
// falls out of step with the command tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cli {

enum class Shell { bash, zsh, fish, powershell };

// The script that completes program (the root command's name) in shell; with descriptions off, candidates are
// offered bare.
std::string completionScript(Shell shell, std::string_view program, bool descriptions);

}  // namespace quorvel::cli
