// The sandbox's command line.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "sandbox/server.h"
#include "sandbox/store.h"

namespace quorvel::sandbox {

struct Options {
  std::string state;  // empty: the default file under the user's data folder
  bool memory = false;
  bool reset = false;
  bool help = false;
  Seeds seeds;
  ServerOptions server;
};

// The options of args (without the program's name), or an error sentence.
[[nodiscard]] Result<Options> parseOptions(const std::vector<std::string>& args);

// The help text.
std::string usage();

// $XDG_DATA_HOME/quorvel/sandbox.db when XDG_DATA_HOME is an absolute path, else ~/.local/share/quorvel/sandbox.db.
[[nodiscard]] Result<std::string> defaultStatePath();

}  // namespace quorvel::sandbox
