#include "platform/secure_random.h"

namespace quorvel::platform {

Result<uint32_t> secureRandomBelow(uint64_t bound) {
  if (bound == 0 || bound > (uint64_t{1} << 32)) return fail("a random draw needs a bound from 1 to 2^32.");
  // Draws at or above the largest multiple of bound that fits in 32 bits are thrown away, so every remainder
  // is equally likely.
  const uint64_t range = uint64_t{1} << 32;
  const uint64_t limit = range - range % bound;
  for (;;) {
    uint8_t raw[4];
    if (auto r = secureRandomBytes(raw, sizeof raw); !r) return fail(r.error());
    uint64_t value = uint64_t{raw[0]} | uint64_t{raw[1]} << 8 | uint64_t{raw[2]} << 16 | uint64_t{raw[3]} << 24;
    if (value < limit) return static_cast<uint32_t>(value % bound);
  }
}

}  // namespace quorvel::platform
