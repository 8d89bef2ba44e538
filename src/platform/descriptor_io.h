// Reads and writes on a descriptor, retried when a signal interrupts them.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::platform {

// The number of bytes written, at least one; 0 or less when the descriptor takes no more.
long writeSome(int fd, const char* data, std::size_t size);

// Writes all of data; false when a write fails, with errno saying why (EIO for a descriptor that takes nothing).
bool writeAll(int fd, std::string_view data);

// The number of bytes read; 0 at the end of the input, less than 0 on an error.
long readSome(int fd, char* buffer, std::size_t capacity);

}  // namespace quorvel::platform
