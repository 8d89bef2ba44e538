#include "platform/file_reader.h"

#include <algorithm>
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

Result<std::string> FileReader::readRest(std::optional<std::size_t> maxBytes) {
  std::string content;
  // One byte more than the size, so that the end shows at once; a file that grew keeps being read, up to one
  // byte past the limit, which is enough to tell that it is too large.
  std::size_t capacity = static_cast<std::size_t>(size_) + 1;
  for (;;) {
    if (maxBytes) capacity = std::min(capacity, *maxBytes + 1 - content.size());
    const std::size_t before = content.size();
    content.resize(before + capacity);
    auto n = readFull(content.data() + before, capacity);
    if (!n) return fail(n.error());
    content.resize(before + *n);
    if (maxBytes && content.size() > *maxBytes) return fail(systemErrorText(EFBIG));
    if (*n < capacity) return content;
    capacity = 64 * 1024;
  }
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

Result<std::string> readWholeFile(const std::string& path) {
  auto file = FileReader::open(path);
  if (!file) return fail(file.error());
  return file->readRest(std::nullopt);
}

Result<std::string> readSmallRegularFile(const std::string& path, std::size_t maxBytes) {
  auto file = FileReader::openRegular(path, maxBytes);
  if (!file) return fail(file.error());
  return file->readRest(maxBytes);
}

}  // namespace quorvel::platform
