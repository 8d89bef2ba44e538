/*
 * Stream buffers over descriptors: output collects bytes in its buffer and drains them through
 * writeAll, and after the first failed write no later one is tried; input refills a small array
 * with one readSome each time it runs dry.
 */
#include "platform/descriptor_streams.h"

#include <cstring>
#include <string_view>

#include "platform/descriptor_io.h"

namespace quorvel::platform {

DescriptorOutput::DescriptorOutput(int fd, std::size_t bufferSize)
    : fd_(fd), buffer_(new char[bufferSize]), size_(bufferSize) {
  setp(buffer_.get(), buffer_.get() + size_);
}

bool DescriptorOutput::writeAll(const char* data, std::size_t size) {
  // A failure lasts, so nothing is written after a write that broke.
  if (failed_) return false;
  failed_ = !platform::writeAll(fd_, std::string_view(data, size));
  return !failed_;
}

bool DescriptorOutput::drain() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  // Resetting first drops the pending bytes even when the write fails, so they are never sent
  // again.
  setp(buffer_.get(), buffer_.get() + size_);
  return writeAll(buffer_.get(), pending);
}

int DescriptorOutput::overflow(int c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorOutput::xsputn(const char* data, std::streamsize size) {
  const auto count = static_cast<std::size_t>(size);
  const auto room = static_cast<std::size_t>(epptr() - pptr());
  if (count <= room) {
    std::memcpy(pptr(), data, count);
    pbump(static_cast<int>(count));
    return size;
  }
  // Text larger than the room left goes out at once, after what the buffer holds, without being copied.
  if (!drain()) return 0;
  // Example: with a 64 KiB buffer, 10 KiB of room and 20 KiB of text, the text is copied after the
  // drain; 70 KiB would go straight out.
  if (count < size_) {
    std::memcpy(pptr(), data, count);
    pbump(static_cast<int>(count));
    return size;
  }
  return writeAll(data, count) ? size : 0;
}

int DescriptorOutput::sync() { return drain() ? 0 : -1; }

int DescriptorInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const long got = readSome(fd_, buffer_, sizeof buffer_);
  if (got <= 0) return traits_type::eof();
  setg(buffer_, buffer_, buffer_ + got);
  return traits_type::to_int_type(*gptr());
}

}  // namespace quorvel::platform
