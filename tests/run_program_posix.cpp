/*
 * Runs the built binary as a child process with its three standard streams wired to pipes. The
 * parent writes all of the input and closes it, drains standard output and then standard error
 * until each reaches end of file, and only then waits for the child and reads its exit status.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_program.h"

namespace quorvel::testing {

namespace {

std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

Process runProgram(const std::vector<std::string>& args, std::optional<std::string> input, OutputTo output) {
  int inPipe[2], outPipe[2], errPipe[2];
  EXPECT_EQ(pipe(inPipe), 0);
  EXPECT_EQ(pipe(outPipe), 0);
  EXPECT_EQ(pipe(errPipe), 0);
  // Closed before the fork, so no process holds the reading end and the child's writes to standard
  // output fail.
  if (output == OutputTo::closedPipe) close(outPipe[0]);
  pid_t pid = fork();
  if (pid == 0) {
    if (input) dup2(inPipe[0], 0);
    else close(0);
    dup2(output == OutputTo::fullDevice ? open("/dev/full", O_WRONLY) : outPipe[1], 1);
    dup2(errPipe[1], 2);
    // After dup2 the child keeps only 0, 1 and 2; a stray copy of a pipe's writing end would stop
    // the matching reader from ever seeing end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(QUORVEL_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUORVEL_BINARY, argv.data());
    // Reached only if execv fails; _exit leaves the forked copy without running the test process's
    // exit handlers.
    _exit(127);
  }
  // The parent drops the child's ends so each drain ends when the child closes its own.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (input) {
    EXPECT_EQ(write(inPipe[1], input->data(), input->size()), static_cast<ssize_t>(input->size()));
  }
  close(inPipe[1]);
  Process p;
  if (output != OutputTo::closedPipe) {
    p.out = drain(outPipe[0]);
    close(outPipe[0]);
  }
  p.err = drain(errPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

}  // namespace quorvel::testing
