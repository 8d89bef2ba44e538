// A loopback server speaking raw bytes, for misbehaviour that HTTP libraries refuse (a status line that is not
// HTTP, an answer cut short, silence): it reads the first request's header block, then hands the connection to
// the script. It serves one connection.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace quorvel::testing {

class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(int client)> script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // The base URL to put in QUORVEL_API_URL: "http://127.0.0.1:PORT/v1".
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

  static void sendText(int client, std::string_view text);

 private:
  void serveOnce();

  std::function<void(int)> script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace quorvel::testing
