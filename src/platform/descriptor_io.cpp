/*
 * Writes a whole buffer by calling writeSome until every byte is out; a write that takes nothing
 * sets errno to EIO.
 */
#include "platform/descriptor_io.h"

#include <cerrno>

namespace quorvel::platform {

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const long written = writeSome(fd, data.data(), data.size());
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace quorvel::platform
