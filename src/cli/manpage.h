// Manual pages generated from the command tree: one roff page (the man macros) per command, with its name,
// synopsis, description, flags, inherited flags, examples and related commands, from the same texts its help
// shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace quorvel::cli {

struct ManPage {
  std::string fileName;  // the command's path joined by "-", then ".1": "quorvel-key-save.1"
  std::string text;
};

// The pages of root and every command below it, the engine's help command left out (the completion command
// included). source names the program and its version in each page's footer, such as "quorvel 2.0.0".
std::vector<ManPage> manPages(Command& root, std::string_view source);

}  // namespace quorvel::cli
