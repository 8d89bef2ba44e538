// The sandbox's HTTP server: the bearer key, the simulated latency and rate limit, the body size limit, and each
// request run as one transaction on the state, one at a time, on the thread of its HTTP loop (http_loop.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "sandbox/db.h"
#include "sandbox/service.h"

namespace quorvel::sandbox {

struct ServerOptions {
  std::string listen = "127.0.0.1";
  int port = 7420;  // 0: a free port
  int latencyMs = 0;
  double rateLimit = 0;  // requests a second; 0 for no limit
  Settings settings;
};

// Request bodies are refused (413) beyond this size.
inline constexpr size_t maxBodyBytes = 10 * 1024 * 1024;

class Server {
 public:
  Server(Db& db, ServerOptions options);
  ~Server();  // stops and joins

  // Binds the address and port; gives the port, or 0 when binding failed.
  int bind();
  // Serves until stop(), on the calling thread.
  void run();
  // Serves on a thread of its own; returns at once (after bind(), connections wait to be taken).
  void start();
  void stop();

  // http://HOST:PORT, with a bracketed IPv6 address and 127.0.0.1 for a wildcard address.
  std::string origin() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether address is one only this computer reaches (127.0.0.0/8, ::1, localhost).
bool isLoopback(const std::string& address);

}  // namespace quorvel::sandbox
