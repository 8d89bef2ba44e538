/*
 * Fills the buffer from getrandom, looping because one call may return fewer bytes than were asked
 * for.
 */
#include "platform/secure_random.h"

#include <cerrno>
#include <sys/random.h>

#include <fmt/format.h>

#include "base/quote.h"

namespace quorvel::platform {

Result<void> secureRandomBytes(uint8_t* bytes, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      // An interrupted call is retried; any other error fails the whole fill.
      if (errno == EINTR) continue;
      return fail(fmt::format("could not read the system's random source: {}", systemErrorText(errno)));
    }
    filled += static_cast<size_t>(got);
  }
  return {};
}

}  // namespace quorvel::platform
