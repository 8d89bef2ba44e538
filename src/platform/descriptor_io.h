// One read or write on a descriptor, retried when a signal interrupts it.
#pragma once

#include <cstddef>

namespace quorvel::platform {

// The number of bytes written, at least one; 0 or less when the descriptor takes no more.
long writeSome(int fd, const char* data, std::size_t size);

// The number of bytes read; 0 at the end of the input, less than 0 on an error.
long readSome(int fd, char* buffer, std::size_t capacity);

}  // namespace quorvel::platform
