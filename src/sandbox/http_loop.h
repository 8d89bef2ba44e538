// The sandbox's HTTP/1.1 server loop: one thread, epoll, any number of connections (kept alive, requests
// pipelined, answered in order). Every answer is made on the loop's thread, one at a time, as soon as its request
// is read; a delay before it goes out is a timer, so a held answer holds no thread and keeps no other connection
// waiting, and making it takes none of the delay's time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sandbox/http_message.h"

namespace quorvel::sandbox {

struct HttpLoopOptions {
  std::chrono::milliseconds delay{0};        // from reading each request to sending its answer
  std::chrono::milliseconds idle{5000};      // a connection with no request under way is closed after this
  HttpLimits limits;
};

struct HttpHandlers {
  std::function<HttpResponse(const HttpRequest&)> answer;
  // The answer to a request the reader refused (status 400, 413, 414, 417, 431, 501 or 505); the connection closes
  // after it.
  std::function<HttpResponse(int status, const std::string& detail)> refusal;
};

class HttpLoop {
 public:
  HttpLoop(HttpHandlers handlers, HttpLoopOptions options);
  ~HttpLoop();

  // Listens on address (a numeric address or a host name) and port (0: a free one); gives the port, or 0 when
  // that failed.
  int listen(const std::string& address, int port);
  // Serves until stop(), on the calling thread.
  void run();
  // From any thread, also before run(): makes run() return; connections still open are closed.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::sandbox
