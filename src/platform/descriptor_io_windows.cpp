#include "platform/descriptor_io.h"

#include <algorithm>
#include <cerrno>

#include <io.h>

namespace quorvel::platform {

namespace {

// The C runtime's read and write take an unsigned int count.
constexpr std::size_t largestPiece = 1u << 30;

}  // namespace

long writeSome(int fd, const char* data, std::size_t size) {
  for (;;) {
    const int n = _write(fd, data, static_cast<unsigned>(std::min(size, largestPiece)));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

long readSome(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const int n = _read(fd, buffer, static_cast<unsigned>(std::min(capacity, largestPiece)));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace quorvel::platform
