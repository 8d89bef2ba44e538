// Appending to a std::string through a raw cursor: the string is grown ahead in large steps without filling the
// new room first, bytes are written without a size check each, and at the end it is cut to what was written.
// Until commit(), the string's original text stays untouched, and dropping the buffer cuts the string back to
// exactly that text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quorvel::rawjson::detail {

// Sets out's size to n; bytes past its old size are left as they are in memory, for the caller to overwrite.
template <class String>
inline void resizeForOverwrite(String& out, std::size_t n) {
  out.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
}

// Copies n bytes. The short copies that make up most of a JSON text (keys, numbers, short strings) take a few
// fixed-size moves instead of a call into the C library.
inline void copyBytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + n - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + n - 16, tail, 16);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

template <class String>
class BasicOutputBuffer {
 public:
  BasicOutputBuffer(String& out, std::size_t expected) : out_(out), start_(out.size()) {
    resizeForOverwrite(out_, start_ + std::max<std::size_t>(expected, 64));
    cur_ = out_.data() + start_;
    end_ = out_.data() + out_.size();
  }
  BasicOutputBuffer(const BasicOutputBuffer&) = delete;
  BasicOutputBuffer& operator=(const BasicOutputBuffer&) = delete;
  ~BasicOutputBuffer() {
    if (!committed_) out_.resize(start_);
  }

  // Makes room for n more bytes at cursor().
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
  }
  char* cursor() { return cur_; }
  // The end of the room made so far: bytes up to it may be written at cursor() before advancing past them.
  char* limit() { return end_; }
  void advance(std::size_t n) { cur_ += n; }

  void put(char c) {
    reserve(1);
    *cur_++ = c;
  }
  void write(const char* p, std::size_t n) {
    reserve(n);
    copyBytes(cur_, p, n);
    cur_ += n;
  }

  // Drops everything written so far.
  void rewind() { cur_ = out_.data() + start_; }
  // Where the cursor stands, for rewindTo, which drops what was written after it.
  std::size_t mark() const { return static_cast<std::size_t>(cur_ - out_.data()); }
  void rewindTo(std::size_t mark) { cur_ = out_.data() + mark; }

  // Keeps what was written: the string ends at the cursor.
  void commit() {
    out_.resize(static_cast<std::size_t>(cur_ - out_.data()));
    committed_ = true;
  }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(cur_ - out_.data());
    resizeForOverwrite(out_, std::max(out_.size() * 2, used + n));
    cur_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  String& out_;
  std::size_t start_;
  char* cur_;
  char* end_;
  bool committed_ = false;
};

// The one most writers use.
using OutputBuffer = BasicOutputBuffer<std::string>;

}  // namespace quorvel::rawjson::detail
