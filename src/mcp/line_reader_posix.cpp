/*
 * The POSIX side of LineReader waits with poll on both the input and the read end of a pipe, so
 * wake() from any thread ends a wait by writing one byte to that pipe. If the constructor's pipe()
 * fails, both ends stay -1, readSome polls only the input, and wake() does nothing.
 */
#include "mcp/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/quote.h"

namespace quorvel::mcp {

// A pipe whose read end is watched beside the input: wake() writes a byte to it.
struct LineReader::Waker {
  int pipe[2] = {-1, -1};
};

LineReader::LineReader(int fd, size_t maxLine) : fd_(fd), maxLine_(maxLine), waker_(std::make_unique<Waker>()) {
  if (::pipe(waker_->pipe) == 0) {
    for (int end : waker_->pipe) fcntl(end, F_SETFD, FD_CLOEXEC);
  }
}

LineReader::~LineReader() {
  for (int end : waker_->pipe) {
    if (end >= 0) close(end);
  }
}

void LineReader::wake() {
  char byte = 0;
  if (waker_->pipe[1] >= 0) {
    while (write(waker_->pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

Result<std::optional<size_t>> LineReader::readSome(char* into, size_t size) {
  const int wakeEnd = waker_->pipe[0];
  // A wait elsewhere has already found input, so this read skips poll; EINTR or EAGAIN falls
  // through to the poll loop.
  if (std::exchange(inputReady_, false)) {
    ssize_t n = read(fd_, into, size);
    if (n >= 0) return std::optional<size_t>(static_cast<size_t>(n));
    if (errno != EINTR && errno != EAGAIN) return fail(systemErrorText(errno));
  }
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeEnd, POLLIN, 0}};
    int ready = poll(fds, wakeEnd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(systemErrorText(errno));
    }
    // The wake byte is never read back out, so every later call also returns nullopt. A wake also
    // wins over input that is ready at the same time.
    if (wakeEnd >= 0 && (fds[1].revents & POLLIN)) return std::optional<size_t>();
    ssize_t n = read(fd_, into, size);
    if (n >= 0) return std::optional<size_t>(static_cast<size_t>(n));
    if (errno != EINTR && errno != EAGAIN) return fail(systemErrorText(errno));
  }
}

}  // namespace quorvel::mcp
