#include "platform/terminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

// A real pseudo-terminal: the test types on the master side, the code under test reads the slave side.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    ASSERT_TRUE(original_.c_lflag & ECHO) << "a new terminal echoes";
    // Some users' terminals echo the line end even without echo; hidden input must not show it either.
    original_.c_lflag |= ECHONL;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &original_), 0);
  }

  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // Waits until echo is off on the slave, that is, until the reader is ready for hidden input.
  void awaitEchoOff() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    termios mode{};
    while (std::chrono::steady_clock::now() < deadline) {
      ASSERT_EQ(tcgetattr(slave_, &mode), 0);
      if (!(mode.c_lflag & ECHO)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "echo was never turned off";
  }

  void type(const std::string& keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Everything the terminal showed: a marker is written through the slave after the read, so all echo the
  // input caused has arrived on the master before it.
  std::string shown() const {
    const std::string marker = "<end>";
    EXPECT_EQ(write(slave_, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    std::string text;
    while (text.find(marker) == std::string::npos) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 30000) != 1) break;
      char buffer[256];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find(marker));
  }

  void expectModeRestored() const {
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, original_.c_lflag);
    EXPECT_EQ(now.c_iflag, original_.c_iflag);
    EXPECT_EQ(now.c_oflag, original_.c_oflag);
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
};

TEST_F(TerminalTest, IsTerminalTellsATerminalFromAPipe) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_TRUE(isTerminal(slave_));
  EXPECT_FALSE(isTerminal(pipeEnds[0]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

struct TypedCase {
  const char* name;
  std::string keys;
  std::string line;
};

class HiddenLineTest : public TerminalTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(HiddenLineTest, ReadsOneLineWithoutEcho) {
  auto reading = std::async(std::launch::async, [this] { return readHiddenLine(slave_); });
  awaitEchoOff();
  type(GetParam().keys);
  const auto line = reading.get();
  ASSERT_TRUE(line) << line.error().message();
  EXPECT_EQ(*line, GetParam().line);
  EXPECT_EQ(shown(), "");
  expectModeRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminal, HiddenLineTest,
                         ::testing::Values(TypedCase{"plain", "secret\n", "secret"},
                                           // The terminal's own line editing still works: DEL erases a character.
                                           TypedCase{"edited", "secreX\x7ft\n", "secret"},
                                           TypedCase{"returnKey", "secret\r", "secret"},
                                           TypedCase{"blanksKept", " s e \n", " s e "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, EndOfInputBeforeAnyCharacterFails) {
  auto reading = std::async(std::launch::async, [this] { return readHiddenLine(slave_); });
  awaitEchoOff();
  type("\x04");  // Ctrl-D at the start of a line
  const auto line = reading.get();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "EOF");
  expectModeRestored();
}

TEST_F(TerminalTest, NotATerminalFails) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const auto line = readHiddenLine(pipeEnds[0]);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "inappropriate ioctl for device");
}

TEST_F(TerminalTest, CtrlCTurnsEchoBackOnBeforeTheProcessEnds) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The slave becomes the child's controlling terminal, so Ctrl-C typed on it interrupts the child.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    std::signal(SIGINT, SIG_DFL);
    (void)readHiddenLine(slave_);
    _exit(0);
  }
  awaitEchoOff();
  type("sec\x03");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  expectModeRestored();
}

}  // namespace
}  // namespace quorvel::platform
