// Runs the built program as a child process with piped standard streams (run_program_posix.cpp,
// windows/run_program_windows.cpp), and a fixture for such tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fake_api.h"
#include "run_command.h"

namespace quorvel::testing {

struct Process {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out, err;
};

// Where the program's standard output goes.
enum class OutputTo {
  pipe,        // read back into Process::out
  closedPipe,  // a pipe whose reading end is closed before the program starts
  fullDevice,  // /dev/full, where every write fails (Linux only)
};

// Runs the program with args; input is written to its standard input, or the program starts with no standard
// input at all when absent.
Process runProgram(const std::vector<std::string>& args, std::optional<std::string> input,
                   OutputTo output = OutputTo::pipe);

class ProgramTest : public CommandTest {
 protected:
  FakeAPI api;
  void TearDown() override {
    api.verify();
    CommandTest::TearDown();
  }
};

}  // namespace quorvel::testing
