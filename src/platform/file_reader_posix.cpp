#include "platform/file_reader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/quote.h"

namespace quorvel::platform {

Result<FileReader> FileReader::openRegular(const std::string& path, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; the kind is then judged on what was opened, so
  // that nothing can swap the file between a look and the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(systemErrorText(errno));
  FileReader file(fd, 0);
  struct stat info;
  if (fstat(fd, &info) != 0) return fail(systemErrorText(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return fail(systemErrorText(EFBIG));
  file.size_ = static_cast<uint64_t>(info.st_size);
  return file;
}

Result<FileReader> FileReader::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(systemErrorText(errno));
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(systemErrorText(error));
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return fail(systemErrorText(EISDIR));
  }
  return FileReader(fd, S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0);
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> FileReader::readFull(char* buffer, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity) {
    const ssize_t n = ::read(fd_, buffer + filled, capacity - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemErrorText(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace quorvel::platform
