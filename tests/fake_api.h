// The fake API for tests: a real HTTP server on 127.0.0.1 (a free port), run inside the test process. A test
// registers the requests it expects and the answers to give; the fake records every request it gets, and
// verify() fails the test when an expected request never came or an unexpected one did.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// One request as the fake received it.
struct Recorded {
  std::string method;
  std::string target;  // path and query exactly as sent, e.g. "/v1/domains?limit=250"
  std::string path;    // target before "?", not decoded, e.g. "/v1/domains/a%2Fb"
  std::string query;   // target after "?", not decoded; empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remotePort = 0;  // the client's port: the same for requests sent over one kept-alive connection

  // The value of the first header of that name (case-insensitive), or "" when absent.
  std::string header(std::string_view name) const;
};

// One answer to give.
struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type defaults to application/json
  std::chrono::milliseconds delay{0};                         // wait before answering
  // Answer only once the fake has received this many requests in all (waiting at most 60 s), so that a test can
  // see what a client sends while its first answers are still outstanding, however slowly the machine runs.
  std::size_t holdUntilRequests = 0;
};

class FakeAPI {
 public:
  // Listening when constructed; serves as many connections at once as it has worker threads.
  explicit FakeAPI(int workerThreads = 64);
  ~FakeAPI();  // stops the server

  // The base URL to put in QUORVEL_API_URL: "http://127.0.0.1:PORT/v1".
  std::string url() const;

  // Expects one request of method at target (path with "/v1" and query, matched exactly as sent, e.g.
  // "/v1/domains?limit=250"), answered with reply. Expecting the same method and target again queues a further
  // answer: each registered expectation answers once, in registration order.
  FakeAPI& expect(std::string method, std::string target, Reply reply);

  // Every request received so far, in arrival order.
  std::vector<Recorded> requests() const;

  // Fails the current test (ADD_FAILURE) for each expectation never met and each unexpected request.
  void verify() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A port on 127.0.0.1 that nothing listens on (at the moment it is asked for).
int unusedPort();

// Shorthand for a JSON answer.
inline Reply json(std::string body, int status = 200) { return Reply{status, std::move(body), {}, {}}; }

}  // namespace quorvel::testing
