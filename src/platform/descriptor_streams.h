// The process's standard input, output and error as C++ streams over descriptors 0, 1 and 2. They stand in for
// std::cin, std::cout and std::cerr, whose start-up builds eight streams (four of them wide) and their buffers
// in every run, help or --version included.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>

namespace quorvel::platform {

// Writes to a descriptor through a buffer; a write that fails (a closed pipe, a full disk) makes the stream bad
// and its flush fail, and nothing more is written.
class DescriptorOutput : public std::streambuf {
 public:
  DescriptorOutput(int fd, std::size_t bufferSize);

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool drain();  // writes out what the buffer holds
  bool writeAll(const char* data, std::size_t size);
  int fd_;
  bool failed_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
};

// Reads from a descriptor through a buffer; a read error ends the input as its end does.
class DescriptorInput : public std::streambuf {
 public:
  explicit DescriptorInput(int fd) : fd_(fd) {}

 protected:
  int underflow() override;

 private:
  int fd_;
  char buffer_[4096];
};

// The three standard streams: output buffered, error written as soon as each message is complete.
struct StandardStreams {
  DescriptorInput inBuffer{0};
  DescriptorOutput outBuffer{1, 64 * 1024};
  DescriptorOutput errBuffer{2, 1024};
  std::istream in{&inBuffer};
  std::ostream out{&outBuffer};
  std::ostream err{&errBuffer};

  StandardStreams() { err.setf(std::ios::unitbuf); }
};

}  // namespace quorvel::platform
