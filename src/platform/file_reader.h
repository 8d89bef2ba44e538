// Reading a whole file named by the user: its size known when it is opened, its bytes read in pieces. Failures
// carry the system's own words ("no such file or directory", "is a directory").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace quorvel::platform {

class FileReader {
 public:
  // The file opened for reading; a folder is refused with "is a directory".
  [[nodiscard]] static Result<FileReader> open(const std::string& path);

  FileReader(FileReader&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  FileReader& operator=(FileReader&&) = delete;
  FileReader(const FileReader&) = delete;
  ~FileReader();

  // A regular file of at most maxBytes, opened without waiting; see readSmallRegularFile for the failures.
  [[nodiscard]] static Result<FileReader> openRegular(const std::string& path, std::size_t maxBytes);

  // The size when it was opened; a file that grows or shrinks meanwhile is still read to its end.
  uint64_t size() const { return size_; }

  // Fills buffer as far as the file goes: the number of bytes read, fewer than capacity only at the end.
  [[nodiscard]] Result<std::size_t> readFull(char* buffer, std::size_t capacity);

  // Everything from here to the end; with maxBytes, "file too large" as soon as more than maxBytes have come.
  [[nodiscard]] Result<std::string> readRest(std::optional<std::size_t> maxBytes);

 private:
  FileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// The whole content of the file.
[[nodiscard]] Result<std::string> readWholeFile(const std::string& path);

// The whole content of a regular file of at most maxBytes. Anything else fails without waiting and without
// reading past maxBytes: a FIFO, a device or a folder with "not a regular file", a larger file (or one that
// grows past the limit while read) with "file too large".
[[nodiscard]] Result<std::string> readSmallRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace quorvel::platform
