// The user's configuration folder.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvel::platform {

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config; fails when neither can be had.
// (macOS: ~/Library/Application Support; Windows: %AppData%.)
[[nodiscard]] Result<std::string> userConfigDir();

// relative (its parts joined by "/") inside folder, written with the system's separator; relative alone when
// folder is empty.
std::string inFolder(std::string_view folder, std::string_view relative);

}  // namespace quorvel::platform
