// A loopback server speaking raw bytes, for misbehaviour that HTTP libraries refuse (a status line that is not
// HTTP, an answer cut short, silence): it reads the first request's header block, then hands the connection to
// the script. It serves one connection.
#pragma once

#include <atomic>
#include <cstdint>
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

#ifdef _WIN32
  // A Winsock SOCKET. The script is given it as an int: socket handles are kernel handles, whose values fit
  // in 32 bits.
  using Socket = std::uintptr_t;
  static constexpr Socket invalidSocket = ~Socket{0};
#else
  using Socket = int;
  static constexpr Socket invalidSocket = -1;
#endif

 private:
  void serveOnce();

  std::function<void(int)> script_;
  Socket listener_ = invalidSocket;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvel::testing
