// A Model Context Protocol server over a pair of file descriptors: JSON-RPC 2.0, one message per line. It
// answers initialize (with revision negotiation), ping, tools/list, tools/call and logging/setLevel, takes the
// initialized and cancelled notifications, and runs every request but initialize on a thread of its own, so
// tool calls proceed side by side: the thread that reads a request runs it, once it has handed reading on to
// another (where the system can, by leaving the input to wake one of the threads that wait idle), and a few
// threads stay after their request to take the next turn. Answers are written whole, one at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// Where a tool call's answer goes: straight into the line that carries it to the client, its text escaped as a
// JSON string on the way in, so that a long answer is neither copied nor read again after it is made.
class ToolAnswer {
 public:
  // Writes into line, after what it already holds (the answer's start, up to the text's opening quote).
  explicit ToolAnswer(std::string& line) : line_(line), start_(line.size()) {}

  // The answer, replacing any text written before.
  void set(const ToolResult& result);
  // For a writer that escapes as it writes: the line, cut back to where the text begins. Whatever is appended to
  // it must be the text escaped as appendJSONStringBody escapes it. The answer is then not an error.
  std::string& escapedText();
  bool isError() const { return isError_; }

 private:
  std::string& line_;
  std::size_t start_;
  bool isError_ = false;
};

// What a tool runs, with arguments already checked against its record; may run on several threads at once. It
// either gives back a ToolResult, or writes its answer into the ToolAnswer it is handed.
class ToolRun {
 public:
  ToolRun() = default;
  template <class F>
    requires std::is_invocable_v<const F&, const Arguments&, ToolAnswer&>
  ToolRun(F run) : run_(std::move(run)) {}
  template <class F>
    requires std::is_invocable_r_v<ToolResult, const F&, const Arguments&>
  ToolRun(F run)
      : run_([run = std::move(run)](const Arguments& args, ToolAnswer& answer) { answer.set(run(args)); }) {}

  void operator()(const Arguments& args, ToolAnswer& answer) const { run_(args, answer); }

 private:
  std::function<void(const Arguments&, ToolAnswer&)> run_;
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
  ToolRun run;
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
