// The built program as a process: exit status, the single error line, input from a pipe, a closed input, and
// hidden input through a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "fake_api.h"
#include "run_command.h"

namespace quorvel::testing {
namespace {

struct Process {
  int status = -1;
  std::string out, err;
};

std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs the program with args; input is written to its standard input, or the input is closed when absent.
// Standard output goes to outputFile when one is named.
Process runProgram(const std::vector<std::string>& args, std::optional<std::string> input,
                   const char* outputFile = nullptr) {
  int inPipe[2], outPipe[2], errPipe[2];
  EXPECT_EQ(pipe(inPipe), 0);
  EXPECT_EQ(pipe(outPipe), 0);
  EXPECT_EQ(pipe(errPipe), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (input) dup2(inPipe[0], 0);
    else close(0);
    dup2(outputFile ? open(outputFile, O_WRONLY) : outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(QUORVEL_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUORVEL_BINARY, argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (input) {
    EXPECT_EQ(write(inPipe[1], input->data(), input->size()), static_cast<ssize_t>(input->size()));
  }
  close(inPipe[1]);
  Process p;
  p.out = drain(outPipe[0]);
  p.err = drain(errPipe[0]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

class ProgramTest : public CommandTest {
 protected:
  FakeAPI api;
  void TearDown() override {
    api.verify();
    CommandTest::TearDown();
  }
};

const std::string account = R"({"account":{"email":"ana@example.com"}})";

TEST_F(ProgramTest, ExitStatusAndTheSingleErrorLine) {
  auto refused = runProgram({"plan", "extra"}, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Error: unknown command \"extra\" for \"quorvel plan\"\n");
  auto version = runProgram({"--version"}, std::nullopt);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quorvel version 2.0.0\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(ProgramTest, OutputThatCannotBeWrittenIsAFailure) {
  auto r = runProgram({"--help"}, std::nullopt, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: could not write the output.\n");
}

TEST_F(ProgramTest, KeySaveFromAPipe) {
  useAPI(api.url(), "");
  api.expect("GET", "/v1/account", json(account));
  auto saved = runProgram({"key", "save"}, "qk_piped_key_0001\n");
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.err, "Paste the API key: ");
  EXPECT_EQ(saved.out, "OK: saved the key for ana@example.com in " + keyFile().string() + "\n");
  EXPECT_EQ(readFile(keyFile()), "qk_piped_key_0001\n");
}

TEST_F(ProgramTest, AClosedInputIsAnEmptyAnswer) {
  useAPI(api.url());
  auto save = runProgram({"key", "save"}, std::nullopt);
  EXPECT_EQ(save.status, 1);
  EXPECT_EQ(save.err, "Paste the API key: Error: Paste a key, then press Enter.\n");
  auto disconnect = runProgram({"disconnect", "x.org"}, std::nullopt);
  EXPECT_EQ(disconnect.status, 1);
  EXPECT_EQ(disconnect.err, "Type x.org to confirm: Error: Nothing changed. Type x.org exactly, or pass --yes.\n");
  EXPECT_TRUE(api.requests().empty());
}

// Runs the program on a pseudo-terminal, typing `typed` once the prompt shows; everything the terminal showed.
Process runOnTerminal(const std::vector<std::string>& args, const std::string& typed) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(QUORVEL_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUORVEL_BINARY, argv.data());
    _exit(127);
  }
  Process p;
  bool typedYet = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 100) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program ended and closed the terminal
      p.out.append(buffer, static_cast<size_t>(n));
    }
    if (!typedYet && p.out.find("Paste the API key: ") != std::string::npos) {
      usleep(100000);  // let the program switch echo off before typing
      EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
      typedYet = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

TEST_F(ProgramTest, KeySaveReadsTheKeyHiddenFromATerminal) {
  useAPI(api.url(), "");
  api.expect("GET", "/v1/account", json(account));
  auto r = runOnTerminal({"key", "save"}, "qk_typed_secret_42\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("qk_typed_secret_42"), std::string::npos) << "the key was echoed: " << r.out;
  EXPECT_EQ(r.out, "Paste the API key: \r\nOK: saved the key for ana@example.com in " + keyFile().string() + "\r\n");
  EXPECT_EQ(readFile(keyFile()), "qk_typed_secret_42\n");
  EXPECT_EQ(api.requests().at(0).header("Authorization"), "Bearer qk_typed_secret_42");
}

TEST_F(ProgramTest, TheEndOfTerminalInputIsAFailedRead) {
  useAPI(api.url(), "");
  auto r = runOnTerminal({"key", "save"}, "\x04");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("Paste the API key: \r\nError: Couldn't read from the terminal: ")) << r.out;
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace quorvel::testing
