// The user's configuration folder.
#pragma once

#include <string>

#include "base/error.h"

namespace quorvel::platform {

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config; fails when neither can be had.
// (macOS: ~/Library/Application Support; Windows: %AppData%.)
[[nodiscard]] Result<std::string> userConfigDir();

}  // namespace quorvel::platform
