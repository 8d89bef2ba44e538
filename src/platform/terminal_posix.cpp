#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <iterator>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "base/quote.h"

namespace quorvel::platform {

namespace {

// Signals that end or stop the process while echo is off. Their handler turns echo back on first, so that
// Ctrl-C or Ctrl-Z never leaves the user's shell without echo.
constexpr int guardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr std::size_t guardedCount = std::size(guardedSignals);

// The state the handler needs. Only one hidden read runs at a time, and these are set before the handler is
// installed and left alone until it is removed.
int hiddenFd = -1;
termios savedMode{};
termios hiddenMode{};
struct sigaction previousActions[guardedCount];
bool replaced[guardedCount];
struct sigaction ourAction{};

sigset_t guardedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : guardedSignals) sigaddset(&set, sig);
  return set;
}

extern "C" void restoreAndResignal(int sig) {
  const int savedErrno = errno;
  tcsetattr(hiddenFd, TCSANOW, &savedMode);
  std::size_t index = 0;
  while (guardedSignals[index] != sig) ++index;
  // Deliver the signal again under the disposition that was there before, unblocking it so that happens now:
  // the default ends or stops the process here, with echo already back on.
  sigaction(sig, &previousActions[index], nullptr);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Still running: the process was stopped and continued, or the earlier handler let it go on. Hide again.
  sigaction(sig, &ourAction, nullptr);
  tcsetattr(hiddenFd, TCSANOW, &hiddenMode);
  errno = savedErrno;
}

// Echo off on construction, the saved mode and signal dispositions back on destruction. Guarded signals are
// held back while either happens, so the handler never sees a half-made change.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {}

  [[nodiscard]] Result<void> start() {
    termios mode{};
    if (tcgetattr(fd_, &mode) != 0) return fail(systemErrorText(errno));
    hiddenFd = fd_;
    savedMode = mode;
    // Canonical mode keeps the terminal's own line editing; the newline is not echoed either, the caller
    // writes its own.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    mode.c_lflag |= ICANON | ISIG;
    mode.c_iflag |= ICRNL;
    hiddenMode = mode;

    const sigset_t set = guardedSet();
    pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
    ourAction.sa_handler = restoreAndResignal;
    sigemptyset(&ourAction.sa_mask);
    ourAction.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < guardedCount; ++i) {
      sigaction(guardedSignals[i], nullptr, &previousActions[i]);
      // A signal the process ignores stays ignored.
      replaced[i] = previousActions[i].sa_handler != SIG_IGN;
      if (replaced[i]) sigaction(guardedSignals[i], &ourAction, nullptr);
    }
    active_ = true;
    Result<void> result;
    if (tcsetattr(fd_, TCSANOW, &hiddenMode) != 0) result = fail(systemErrorText(errno));
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    return result;
  }

  ~EchoOff() {
    if (!active_) return;
    const sigset_t set = guardedSet();
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &set, &mask);
    tcsetattr(fd_, TCSANOW, &savedMode);
    for (std::size_t i = 0; i < guardedCount; ++i) {
      if (replaced[i]) sigaction(guardedSignals[i], &previousActions[i], nullptr);
    }
    // A signal that came meanwhile is delivered now, under the dispositions that were there before.
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  }

  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  bool active_ = false;
  sigset_t oldMask_{};
};

}  // namespace

bool isTerminal(int fd) { return isatty(fd) == 1; }

Result<std::string> readHiddenLine(int fd) {
  EchoOff echoOff(fd);
  if (auto started = echoOff.start(); !started) return fail(started.error());

  // One byte at a time, so nothing after the line end is taken from the terminal.
  std::string line;
  bool ended = false;
  while (!ended) {
    char byte;
    const ssize_t n = read(fd, &byte, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemErrorText(errno));
    }
    if (n == 0) {
      if (line.empty()) return fail("EOF");
      break;
    }
    if (byte == '\n') {
      ended = true;
      if (!line.empty() && line.back() == '\r') line.pop_back();
    } else {
      line += byte;
    }
  }
  return line;
}

}  // namespace quorvel::platform
