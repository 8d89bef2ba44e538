/*
 * Fills the buffer from the system-preferred BCryptGenRandom generator, in calls of at most 2^30
 * bytes, because each count is a ULONG.
 */
#include "platform/secure_random.h"

#include <windows.h>
#include <bcrypt.h>

#include <fmt/format.h>

#include "platform/windows_error.h"

namespace quorvel::platform {

Result<void> secureRandomBytes(uint8_t* bytes, size_t count) {
  while (count > 0) {
    // For example, a count of 2^31 + 5 takes calls of 2^30, 2^30 and 5 bytes.
    const ULONG chunk = count > (1u << 30) ? (1u << 30) : static_cast<ULONG>(count);
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS means failure.
    if (status < 0) {
      return fail(fmt::format("could not read the system's random source: {}",
                              windowsErrorText(static_cast<uint32_t>(status))));
    }
    bytes += chunk;
    count -= chunk;
  }
  return {};
}

}  // namespace quorvel::platform
