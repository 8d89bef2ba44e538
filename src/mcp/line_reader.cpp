#include "mcp/line_reader.h"

#include <utility>

#include <fmt/format.h>

namespace quorvel::mcp {
namespace {

Error tooLong(size_t maxLine) { return Error(fmt::format("a message is longer than {} bytes", maxLine)); }

}  // namespace

Result<std::optional<std::string>> LineReader::next() {
  for (;;) {
    size_t end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) {
      if (end - start_ > maxLine_) return fail(tooLong(maxLine_));
      std::string line = buffer_.substr(start_, end - start_);
      start_ = scanned_ = end + 1;
      return std::optional<std::string>(std::move(line));
    }
    // The lines given out leave the buffer only now, so that a chunk of many short lines is not moved per line.
    buffer_.erase(0, start_);
    start_ = 0;
    scanned_ = buffer_.size();
    if (buffer_.size() > maxLine_) return fail(tooLong(maxLine_));
    if (ended_) {
      if (buffer_.empty()) return std::optional<std::string>();
      scanned_ = 0;
      return std::optional<std::string>(std::exchange(buffer_, {}));
    }
    // Read no more than one byte past the limit, so an over-long line is found holding at most that much.
    size_t room = maxLine_ + 2 - buffer_.size();
    size_t chunk = room < 65536 ? room : 65536;
    // Read straight into the buffer's room, which is not cleared first: a short line must not cost 64 KB of it.
    // (The size the callback is given can be the new capacity rather than the size asked for with g++ 12.)
    Result<std::optional<size_t>> n;
    const size_t old = buffer_.size();
    buffer_.resize_and_overwrite(old + chunk, [&](char* data, size_t) {
      n = readSome(data + old, chunk);
      return old + (n && *n ? **n : 0);
    });
    if (!n) return fail(n.error());
    if (!*n) return std::optional<std::string>();
    if (**n == 0) ended_ = true;
  }
}

}  // namespace quorvel::mcp
