/*
 * Starts a sandbox server inside the test process and gives tests a client for it. The constructor
 * opens the state, reads the API key from it, and binds a server on a port the system picks before
 * starting it. Because db_ is declared before server_, the server is destroyed before the database
 * it was built on. call sends each request over real HTTP, under /v1 and carrying that key by
 * default.
 */
#include "sandbox_harness.h"

namespace quorvel::testing {

RunningSandbox::RunningSandbox(sandbox::ServerOptions options, const std::string& state, sandbox::Seeds seeds,
                               bool reset) {
  db_ = sandbox::openState(state, reset, seeds);
  key_ = sandbox::apiKey(*db_);
  // Port 0 lets the system choose a free port, whatever the caller's options held.
  options.port = 0;
  server_ = std::make_unique<sandbox::Server>(*db_, options);
  EXPECT_GT(server_->bind(), 0);
  server_->start();
}

// Stopped explicitly so serving ends before the server and database are destroyed.
RunningSandbox::~RunningSandbox() { server_->stop(); }

SandboxReply RunningSandbox::call(const std::string& method, const std::string& path, const std::string& body,
                                  const httplib::Headers& extra) const {
  httplib::Client client(server_->origin());
  client.set_url_encode(false);  // the path goes out exactly as the test wrote it
  httplib::Headers headers = extra;
  // An Authorization header from the caller is kept, so tests can send a wrong key or none.
  if (headers.find("Authorization") == headers.end()) headers.emplace("Authorization", "Bearer " + key_);
  httplib::Request request;
  request.method = method;
  // For example "/account" goes out as "/v1/account".
  request.path = "/v1" + path;
  request.headers = headers;
  request.body = body;
  if (!body.empty()) request.set_header("Content-Type", "application/json");
  auto result = client.send(request);
  SandboxReply reply;
  if (!result) {
    // The test is marked failed but goes on, with the reply left at status 0 and no body.
    ADD_FAILURE() << "no answer to " << method << " " << path;
    return reply;
  }
  reply.status = result->status;
  reply.retryAfter = result->get_header_value("Retry-After");
  // Parsing with exceptions turned off keeps a body that is not JSON from throwing.
  if (!result->body.empty()) reply.body = nlohmann::json::parse(result->body, nullptr, false);
  return reply;
}

}  // namespace quorvel::testing
