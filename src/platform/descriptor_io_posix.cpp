/*
 * Wraps the POSIX read and write, calling again whenever a signal interrupts them (EINTR); every
 * other result, errors included, goes straight back to the caller.
 */
#include "platform/descriptor_io.h"

#include <cerrno>

#include <unistd.h>

namespace quorvel::platform {

long writeSome(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long readSome(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace quorvel::platform
