// The operating system's cryptographically strong random source (getrandom(2) on Linux, BCryptGenRandom on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"

namespace quorvel::platform {

// Fills the bytes from the system's random source; fails (never falls back to a weaker source) when the source
// cannot be read.
[[nodiscard]] Result<void> secureRandomBytes(uint8_t* bytes, size_t count);

// A whole number from 0 to bound-1, each as likely as another (rejection sampling); bound is from 1 to 2^32.
[[nodiscard]] Result<uint32_t> secureRandomBelow(uint64_t bound);

}  // namespace quorvel::platform
