// A Model Context Protocol server over a pair of file descriptors: JSON-RPC 2.0, one message per line. It
// answers initialize (with revision negotiation), ping, tools/list, tools/call and logging/setLevel, takes the
// initialized and cancelled notifications, and runs every request but initialize on a thread of its own, so
// tool calls proceed side by side; a few threads stay after their request to take the next ones. Answers are
// written whole, one at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "mcp/schema.h"

namespace quorvel::mcp {

// The longest message read, in bytes; a longer line ends the session with an error.
inline constexpr size_t maxMessageBytes = 16 * 1024 * 1024;

// The revision answered to a client that asks for `requested`: the same when this server speaks it, else the
// latest it speaks.
std::string negotiatedRevision(std::string_view requested);

// A tool call's answer: one text, which for an error result describes the error.
struct ToolResult {
  std::string text;
  bool isError = false;
};

// The hints a tool gives about itself; the optional ones are left out of the tool list when not set.
struct Annotations {
  bool readOnly = false;
  bool idempotent = false;
  std::optional<bool> destructive;
  std::optional<bool> openWorld;
};

struct Tool {
  std::string name;
  std::string description;
  ArgRecord arguments;
  Annotations annotations;
  // Runs with arguments already checked against the record; may run on several threads at once.
  std::function<ToolResult(const Arguments&)> run;
};

struct ServerInfo {
  std::string name;
  std::string version;
  std::string instructions;
};

class Server {
 public:
  explicit Server(ServerInfo info);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers a tool (before serve). The tool list, input schemas included, is built once, at the first tools/list.
  void addTool(Tool tool);

  // Reads messages from inFd and writes answers to outFd until the input ends, which is success. A failure to
  // read (an over-long message included) or to write ends it with that error. Calls still running go on.
  [[nodiscard]] Result<void> serve(int inFd, int outFd);

  // Waits up to `grace` for the calls still running to finish; true when none is left.
  bool settle(std::chrono::milliseconds grace);

  struct State;  // shared with the threads of running requests, which may outlive the server

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::mcp
