#include "mcp/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/quote.h"

namespace quorvel::mcp {
namespace {

Error tooLong(size_t maxLine) { return Error(fmt::format("a message is longer than {} bytes", maxLine)); }

}  // namespace

LineReader::LineReader(int fd, size_t maxLine) : fd_(fd), maxLine_(maxLine) {
  if (pipe(wakePipe_) == 0) {
    for (int end : wakePipe_) fcntl(end, F_SETFD, FD_CLOEXEC);
  }
}

LineReader::~LineReader() {
  for (int end : wakePipe_) {
    if (end >= 0) close(end);
  }
}

void LineReader::wake() {
  char byte = 0;
  if (wakePipe_[1] >= 0) {
    while (write(wakePipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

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
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int ready = poll(fds, wakePipe_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(systemErrorText(errno));
    }
    if (wakePipe_[0] >= 0 && (fds[1].revents & POLLIN)) return std::optional<std::string>();
    // Read no more than one byte past the limit, so an over-long line is found holding at most that much.
    size_t room = maxLine_ + 2 - buffer_.size();
    size_t chunk = room < 65536 ? room : 65536;
    size_t old = buffer_.size();
    buffer_.resize(old + chunk);
    ssize_t n = read(fd_, buffer_.data() + old, chunk);
    buffer_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) ended_ = true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return fail(systemErrorText(errno));
  }
}

}  // namespace quorvel::mcp
