/*
 * Runs a tool server's serve loop on its own thread over two pipes and hands the test the other
 * ends. Requests go in as lines through toServer_, and answers come out through fromServer_, where
 * they are split into lines via pending_. close() or wait() joins the thread, lets the server
 * settle, then closes the server's pipe ends; the destructor does this if the test did not.
 * served_ and ended_ carry the outcome from the serving thread back to the test.
 */
#include "mcp_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quorvel::testing {

// The in pipe carries the test's writes to the server; the out pipe carries the server's answers
// back.
PipeSession::PipeSession(std::unique_ptr<mcp::Server> server) : server_(std::move(server)) {
  int in[2], out[2];
  EXPECT_TRUE(pipes::open(in));
  EXPECT_TRUE(pipes::open(out));
  serverIn_ = in[0];
  toServer_ = in[1];
  fromServer_ = out[0];
  serverOut_ = out[1];
  // The thread captures this, so the session must stay in place while serving. served_ is set only
  // after ended_ holds serve's result.
  thread_ = std::thread([this] {
    ended_ = server_->serve(serverIn_, serverOut_);
    served_ = true;
  });
}

// Closing through close() ends serving and joins the thread before the test's reading end is
// closed.
PipeSession::~PipeSession() {
  if (thread_.joinable()) (void)close();
  if (fromServer_ >= 0) ::close(fromServer_);
}

void PipeSession::closeOutput() {
  ::close(fromServer_);
  // -1 keeps the destructor from closing this descriptor a second time.
  fromServer_ = -1;
}

// Polls served_ every 5 ms rather than joining, so a server that never ends costs only wait, and
// the thread stays joinable for close().
bool PipeSession::endsWithin(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!served_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return served_;
}

// Loops because write may accept only part of the line; a write returning 0 or -1 fails the test
// and stops sending.
void PipeSession::send(const std::string& line) {
  std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    auto n = write(toServer_, data.data() + done, data.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

bool PipeSession::answerWaiting(std::chrono::milliseconds wait) {
  // A whole line already buffered by nextLine counts as waiting even when the pipe itself is
  // empty.
  if (pending_.find('\n') != std::string::npos) return true;
  return pipes::readable(fromServer_, wait);
}

nlohmann::json PipeSession::next(std::chrono::milliseconds wait) {
  std::string line = nextLine(wait);
  // An empty line means nextLine timed out or the output ended, so it becomes null JSON rather
  // than a parse error.
  if (line.empty()) return nullptr;
  return nlohmann::json::parse(line);
}

// Reads up to 64 KiB at a time and keeps bytes past the first line feed in pending_ for the next
// call. For example, two answers arriving in one read give the first now and the second later from
// pending_. The time left is recomputed each round, so wait bounds the whole call.
std::string PipeSession::nextLine(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !pipes::readable(fromServer_, left)) {
      ADD_FAILURE() << "no answer from the server";
      return {};
    }
    char buffer[65536];
    auto n = read(fromServer_, buffer, sizeof buffer);
    if (n <= 0) {
      ADD_FAILURE() << "the server's output ended";
      return {};
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// Takes whatever line comes next, so it pairs with this request only when no earlier answer is
// still unread.
nlohmann::json PipeSession::request(const nlohmann::json& message) {
  send(message.dump());
  return next();
}

// Ids start at 1000 and grow by one per call.
nlohmann::json PipeSession::call(const std::string& tool, const nlohmann::json& arguments) {
  return request({{"jsonrpc", "2.0"},
                  {"id", nextId_++},
                  {"method", "tools/call"},
                  {"params", {{"name", tool}, {"arguments", arguments}}}});
}

Result<void> PipeSession::close() {
  // Closing the test's writing end gives the server end of input, which ends serve.
  if (toServer_ >= 0) ::close(toServer_);
  toServer_ = -1;
  return wait();
}

// Joins first, then settles, because settle waits for calls still running after serve returns;
// only then are the server's pipe ends closed. value_or gives success when ended_ was never set.
Result<void> PipeSession::wait() {
  if (thread_.joinable()) thread_.join();
  EXPECT_TRUE(server_->settle(std::chrono::seconds(10)));  // no call may write to a closed descriptor
  if (serverIn_ >= 0) ::close(serverIn_);
  if (serverOut_ >= 0) ::close(serverOut_);
  serverIn_ = serverOut_ = -1;
  return ended_.value_or(Result<void>{});
}

// Expects exactly one text content item; isError counts as false when the answer leaves it out.
ToolText toolText(const nlohmann::json& answer) {
  const auto& result = answer.at("result");
  EXPECT_EQ(result.at("content").size(), 1u) << answer;
  EXPECT_EQ(result.at("content").at(0).at("type"), "text");
  return {result.at("content").at(0).at("text").get<std::string>(), result.value("isError", false)};
}

}  // namespace quorvel::testing
