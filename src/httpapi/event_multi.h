// A libcurl multi handle driven by socket readiness (epoll on Linux) rather than by walking every transfer at each
// wake-up, so that an event costs only the transfer it concerns however many are in flight. Connections stay in the
// handle's pool between transfers, and at most maxConnections are open at once: transfers beyond them wait for
// one to come free (or, over HTTP/2, share one as further streams). A kept connection stays watched while it
// waits in the pool, so that the next request on it costs no change of what epoll watches.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "httpapi/curl_loader.h"

namespace quorvel::httpapi {

class ConnectAhead;

class EventMulti {
 public:
  // Fails with "could not reach the API: ..." when libcurl or the system cannot make the handle. A new connection
  // takes, where one fits, a socket ahead holds (which must outlive the handle) rather than open one.
  [[nodiscard]] static Result<std::unique_ptr<EventMulti>> create(const CurlApi& curl, long maxConnections,
                                                                  ConnectAhead* ahead = nullptr);
  ~EventMulti();
  EventMulti(const EventMulti&) = delete;
  EventMulti& operator=(const EventMulti&) = delete;

  // Starts a prepared transfer. Sets the transfer's socket callbacks (CURLOPT_OPENSOCKETFUNCTION,
  // CURLOPT_SOCKOPTFUNCTION, CURLOPT_CLOSESOCKETFUNCTION) to this handle's.
  [[nodiscard]] Result<void> add(CURL* easy);
  // Takes a transfer out, finished or not.
  void remove(CURL* easy);
  // At most this many connections open at once from now on, all kept in the pool when idle.
  void setMaxConnections(long maxConnections);

  // Waits at most maxWait for a socket to be ready or for libcurl's next timer, lets libcurl act on it, then
  // calls done for every transfer that ended (done may add and remove transfers). Tells whether any socket was
  // ready. A failure of the multi handle as a whole ends it with "could not reach the API: ...".
  [[nodiscard]] Result<bool> step(std::chrono::milliseconds maxWait, const std::function<void(CURL*, CURLcode)>& done);

 private:
  EventMulti(const CurlApi& curl, CURLM* multi, int epoll) : curl_(curl), multi_(multi), epoll_(epoll) {}
  static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*);
  static int onTimer(CURLM*, long millis, void* self);
  static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int onSocketOptions(void* self, curl_socket_t socket, curlsocktype purpose);
  static int onCloseSocket(void* self, curl_socket_t socket);
  [[nodiscard]] Result<void> act(curl_socket_t socket, int events);
  uint8_t& socketState(curl_socket_t socket);

  const CurlApi& curl_;
  CURLM* multi_;
  int epoll_;  // -1 on Windows, where libcurl waits on the sockets itself
  ConnectAhead* ahead_ = nullptr;
  std::vector<uint8_t> sockets_;  // by socket: what epoll_ watches and what libcurl wants (see the .cpp)
  std::optional<std::chrono::steady_clock::time_point> timer_;  // when libcurl wants to be called, if at all
};

}  // namespace quorvel::httpapi
