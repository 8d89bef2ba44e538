/*
 * POSIX versions of the pipe helpers and of the session's input controls, on pipe, poll, fcntl and
 * write.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "mcp_pipe.h"

namespace quorvel::testing {

bool pipes::open(int ends[2]) {
  signal(SIGPIPE, SIG_IGN);  // a side that has gone makes writes fail, as in the real server
  return pipe(ends) == 0;
}

bool pipes::readable(int fd, std::chrono::milliseconds wait) {
  pollfd ready{fd, POLLIN, 0};
  // poll also reports a hung-up writing end, so end of output counts as readable; failure or
  // timeout gives false.
  return poll(&ready, 1, static_cast<int>(wait.count())) > 0;
}

void PipeSession::setInputNonBlocking(bool on) {
  int flags = fcntl(toServer_, F_GETFL);
  ASSERT_EQ(fcntl(toServer_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK), 0);
}

long PipeSession::writeSome(std::string_view data) {
  ssize_t n = write(toServer_, data.data(), data.size());
  // A full pipe in non-blocking mode gives 0, not -1.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return n;
}

}  // namespace quorvel::testing
