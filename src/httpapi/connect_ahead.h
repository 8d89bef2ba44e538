// Connections opened ahead of the requests that will take them: plain-HTTP sockets connected, without blocking,
// to the address a transport's latest exchange went to, each handed to libcurl when it asks for a socket to
// exactly that address and found connected, still open and young; every other one is closed unused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "httpapi/curl_loader.h"

namespace quorvel::httpapi {

class Transport;

class ConnectAhead {
 public:
  // Holds at most `most` sockets at once, opened towards where transport's latest exchange went.
  ConnectAhead(std::shared_ptr<Transport> transport, size_t most);
  ~ConnectAhead();  // closes those not taken
  ConnectAhead(const ConnectAhead&) = delete;
  ConnectAhead& operator=(const ConnectAhead&) = delete;

  // Opens sockets until count have been opened in all (at most `most`), when the transport's latest answer took
  // 10 ms or more (a server that answers at once needs few connections for the chains, and has left no idle time
  // to open them in). A socket that cannot be opened, or an
  // address other than the one opened to so far, ends the opening for good: it only costs speed.
  void reach(size_t count);

  // A held socket to exactly this address (family, type, protocol and address), connected, with nothing
  // received and younger than a few seconds, taken out of the pool; CURL_SOCKET_BAD when there is none. Asked
  // for another address, closes every socket held, since none of them will be asked for. Any thread.
  curl_socket_t take(const curl_sockaddr& address);

  // Whether a socket is held for the taking (it may yet be found closed). Any thread.
  bool holding() const { return holding_.load(std::memory_order_relaxed); }

  // Closes the sockets held and opens no more: for when nothing will take them. Any thread.
  void release();

 private:
  // Where the held sockets go, as libcurl describes an address.
  struct Target {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    unsigned int addrlen = 0;
    unsigned char addr[128] = {};
  };
  struct Held {
    curl_socket_t socket;
    std::chrono::steady_clock::time_point openedAt;
  };
  void closeAll();

  std::shared_ptr<Transport> transport_;
  size_t most_;
  std::mutex mutex_;
  std::vector<Held> held_;  // the youngest last
  size_t opened_ = 0;       // in all, taken or not
  bool stopped_ = false;    // opens no more
  Target target_;
  bool haveTarget_ = false;
  std::atomic<bool> holding_{false};  // !held_.empty()
};

}  // namespace quorvel::httpapi
