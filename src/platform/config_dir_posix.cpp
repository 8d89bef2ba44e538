#include "platform/config_dir.h"

#include <cstdlib>

namespace quorvel::platform {

Result<std::string> userConfigDir() {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say: it would depend on the current folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.config";
  }
  return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

std::string inFolder(std::string_view folder, std::string_view relative) {
  if (folder.empty()) return std::string(relative);
  return std::string(folder) + "/" + std::string(relative);
}

}  // namespace quorvel::platform
