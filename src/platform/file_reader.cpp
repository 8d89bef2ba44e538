#include "platform/file_reader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/quote.h"

namespace quorvel::platform {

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

Result<std::string> readWholeFile(const std::string& path) {
  auto file = FileReader::open(path);
  if (!file) return fail(file.error());
  std::string content;
  // One byte more than the size, so that the end shows at once; a file that grew keeps being read.
  std::size_t capacity = static_cast<std::size_t>(file->size()) + 1;
  for (;;) {
    const std::size_t before = content.size();
    content.resize(before + capacity);
    auto n = file->readFull(content.data() + before, capacity);
    if (!n) return fail(n.error());
    content.resize(before + *n);
    if (*n < capacity) return content;
    capacity = 64 * 1024;
  }
}

}  // namespace quorvel::platform
