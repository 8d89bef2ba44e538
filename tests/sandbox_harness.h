// The sandbox run in the test process on a free loopback port, with its state in memory unless a test names a
// file, and a client that speaks to it over real HTTP.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/server.h"
#include "sandbox/store.h"

namespace quorvel::testing {

struct SandboxReply {
  int status = 0;
  nlohmann::json body;  // null when the answer had none or was not JSON
  std::string retryAfter;
};

class RunningSandbox {
 public:
  explicit RunningSandbox(sandbox::ServerOptions options = {}, const std::string& state = ":memory:",
                          sandbox::Seeds seeds = {}, bool reset = false);
  ~RunningSandbox();

  // http://127.0.0.1:PORT/v1, for QUORVEL_API_URL.
  std::string url() const { return server_->origin() + "/v1"; }
  const std::string& key() const { return key_; }

  // One request with the demo key (or the given Authorization header); path is below /v1 and sent as written.
  SandboxReply call(const std::string& method, const std::string& path, const std::string& body = "",
                    const httplib::Headers& extra = {}) const;
  SandboxReply get(const std::string& path) const { return call("GET", path); }
  SandboxReply send(const std::string& method, const std::string& path, const nlohmann::json& body) const {
    return call(method, path, body.dump());
  }

 private:
  std::unique_ptr<sandbox::Db> db_;
  std::unique_ptr<sandbox::Server> server_;
  std::string key_;
};

}  // namespace quorvel::testing
