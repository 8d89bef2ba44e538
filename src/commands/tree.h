// The program's entry: the command tree, its --output switch, and the reporting of errors.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/version.h"
#include "cli/command.h"

namespace quorvel::commands {

// The root command with its flag, its --output check and every subcommand.
std::unique_ptr<cli::Command> newRootCmd();

// Runs the command line (without the program's name) on the given streams; the exit status.
int Run(const std::vector<std::string>& args, cli::IO& io);
// The process's entry: the command line on the standard streams; ends the process with the exit status.
[[noreturn]] void Run(int argc, char** argv);

// "Error: " and describeError of the error, and a newline; the API's words in it made harmless for a terminal.
void printError(std::ostream& out, const Error& error);

// The error's message, then one "\n  field: detail" line per field error of the first Problem among its causes.
std::string describeError(const Error& error);

}  // namespace quorvel::commands
