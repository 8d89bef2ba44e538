// The built program on a real pseudo-terminal: hidden input, and the end of the terminal's input.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "run_program.h"

namespace quorvel::testing {
namespace {

const std::string account = R"({"account":{"email":"ana@example.com"}})";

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
