// The local zone of the Windows build, beyond the shared interface of local_time.h.
#pragma once

#include <string_view>

namespace quorvel::platform {

// Puts the Windows zone with that key name ("Eastern Standard Time") in place of the computer's zone, which is
// otherwise read once, at the first conversion: for tests, which run the same conversions in several zones.
// False, and nothing changed, when Windows knows no such zone. Not safe while another thread converts times.
bool replaceLocalZone(std::wstring_view keyName);

}  // namespace quorvel::platform
