// The text of a Windows error code, in the form the Linux build gives errno's: lower-case first letter, no full
// stop ("access is denied"). Used by the Windows files of the platform layer only.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::platform {

std::string windowsErrorText(std::uint32_t code);

}  // namespace quorvel::platform
