/*
 * Opens files for reading by wide-character path in binary mode, and reads them into a caller's
 * buffer. open refuses only folders, and records a size only for regular files. openRegular also
 * refuses anything that is not a regular file, or that is larger than maxBytes. Each reader owns
 * its descriptor and closes it when destroyed.
 */
#include "platform/file_reader.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "base/quote.h"
#include "platform/wide_text.h"

namespace quorvel::platform {

Result<FileReader> FileReader::open(const std::string& path) {
  const std::wstring wide = toWide(path);
  // Windows refuses to open a folder with "permission denied"; say what it is instead.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(systemErrorText(EISDIR));
  }
  // Binary: the bytes as they are, CR LF and Ctrl-Z included.
  const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return fail(systemErrorText(errno));
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0) {
    const int error = errno;
    _close(fd);
    return fail(systemErrorText(error));
  }
  // A pipe or device gets size 0 rather than its st_size.
  return FileReader(fd, (info.st_mode & _S_IFMT) == _S_IFREG ? static_cast<uint64_t>(info.st_size) : 0);
}

Result<FileReader> FileReader::openRegular(const std::string& path, std::size_t maxBytes) {
  const int fd = _wopen(toWide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    // A folder cannot be opened as a file on Windows at all.
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return fail("not a regular file");
    }
    return fail(systemErrorText(errno));
  }
  // The reader owns the descriptor from here, so each early return below closes it through the
  // destructor, unlike open, which closes it by hand.
  FileReader file(fd, 0);
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0) return fail(systemErrorText(errno));
  if ((info.st_mode & _S_IFMT) != _S_IFREG) return fail("not a regular file");
  // A file larger than maxBytes fails with the system's text for EFBIG.
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return fail(systemErrorText(EFBIG));
  file.size_ = static_cast<uint64_t>(info.st_size);
  return file;
}

FileReader::~FileReader() {
  if (fd_ >= 0) _close(fd_);
}

Result<std::size_t> FileReader::readFull(char* buffer, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity) {
    const std::size_t want = capacity - filled;
    // Each _read asks for at most 2^30 bytes, because its count is unsigned. For example, a
    // capacity of 3 × 2^30 takes three full reads; short reads just loop.
    const int n = _read(fd_, buffer + filled, want > (1u << 30) ? (1u << 30) : static_cast<unsigned>(want));
    if (n < 0) return fail(systemErrorText(errno));
    // End of file: the count returned is then below capacity.
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace quorvel::platform
