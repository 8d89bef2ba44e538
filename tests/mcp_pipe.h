// A tool server run in-process on a pair of pipes, as a client would drive it: send lines, read answers.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "mcp/server.h"

namespace quorvel::testing {

class PipeSession {
 public:
  // Starts serving on its own thread.
  explicit PipeSession(std::unique_ptr<mcp::Server> server);
  ~PipeSession();  // closes the input and waits for serving to end

  // Writes one line (a line feed is added).
  void send(const std::string& line);
  // Writes a request and gives back its answer; fails the test when none comes within a few seconds.
  nlohmann::json request(const nlohmann::json& message);
  // The next answer line, parsed; null JSON when none comes in time (the test is failed then).
  nlohmann::json next(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // The next answer line as written; empty when none comes in time (the test is failed then).
  std::string nextLine(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Whether an answer line is ready within wait, without reading it.
  bool answerWaiting(std::chrono::milliseconds wait);
  // Closes the input and gives back what serving ended with.
  Result<void> close();
  // Waits for serving to end on its own and gives back what it ended with.
  Result<void> wait();
  // Whether serving ends on its own within wait.
  bool endsWithin(std::chrono::milliseconds wait);
  // Stops reading the server's answers: the server's writes fail from then on.
  void closeOutput();
  // The descriptor the test writes the server's input to.
  int input() const { return toServer_; }
  // Makes writes to input() that find the pipe full write what fits, or fail at once, instead of waiting.
  void setInputNonBlocking(bool on);
  // Writes what fits of data to input(): how many bytes, 0 when none fit, -1 on a failure.
  long writeSome(std::string_view data);

  // A tools/call request's answer for the tool and arguments.
  nlohmann::json call(const std::string& tool, const nlohmann::json& arguments);

  mcp::Server& server() { return *server_; }

 private:
  std::unique_ptr<mcp::Server> server_;
  int toServer_ = -1, fromServer_ = -1;
  int serverIn_ = -1, serverOut_ = -1;
  std::string pending_;
  std::optional<Result<void>> ended_;
  std::atomic<bool> served_ = false;
  std::thread thread_;
  int nextId_ = 1000;
};

// The pipe operations that differ between systems (mcp_pipe_posix.cpp, windows/mcp_pipe_windows.cpp), on C
// runtime descriptors in binary mode.
namespace pipes {
// A pipe: ends[0] reads, ends[1] writes; false on a failure.
bool open(int ends[2]);
// Whether fd, a pipe's reading end, has bytes or has reached its end within wait.
bool readable(int fd, std::chrono::milliseconds wait);
}  // namespace pipes

// The text of a tool result, and whether it is an error result.
struct ToolText {
  std::string text;
  bool isError = false;
};
ToolText toolText(const nlohmann::json& answer);

}  // namespace quorvel::testing
