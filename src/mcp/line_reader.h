// Reads a stream one line at a time, never holding more than one line of at most a fixed length, and can be
// woken from another thread while it waits for input.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace quorvel::mcp {

class LineReader {
 public:
  // Reads from fd; lines longer than maxLine bytes (without the line feed) are an error.
  LineReader(int fd, size_t maxLine);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed; the last line may lack one. nullopt at the end of input, or once wake()
  // was called. A read failure or a line over the limit is an error.
  Result<std::optional<std::string>> next();

  // Makes a waiting or later next() give nullopt; safe from any thread.
  void wake();

  // Whether next() has bytes to give without reading: part of a line, or the end of the input.
  bool hasBuffered() const { return start_ < buffer_.size() || ended_; }
  // Tells that the input is readable (or has ended), as found by a wait elsewhere: the next read need not wait
  // for it first.
  void inputReady() { inputReady_ = true; }

 private:
  // What the system needs to wait for input or a wake(), made by the constructor.
  struct Waker;
  // Reads at most size bytes once input is there: how many (0 at the end of input), or nullopt after wake().
  Result<std::optional<size_t>> readSome(char* into, size_t size);

  int fd_;
  size_t maxLine_;
  std::unique_ptr<Waker> waker_;
  std::string buffer_;  // bytes read; those before start_ were given out already
  size_t start_ = 0;    // where the next line begins
  size_t scanned_ = 0;  // the bytes from start_ to here hold no line feed
  bool ended_ = false;
  bool inputReady_ = false;
};

}  // namespace quorvel::mcp
