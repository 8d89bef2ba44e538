#include "httpapi/connect_ahead.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "httpapi/transport.h"

namespace quorvel::httpapi {
namespace {

using Clock = std::chrono::steady_clock;

// A held socket older than this is closed rather than handed out: servers close connections that stay silent,
// some after a few seconds, and a request sent on one they have just closed would fail.
constexpr auto maxAge = std::chrono::seconds(2);

// Sockets are opened ahead only while the listing's answers take at least this long: the idle time they fill.
constexpr auto minAnswerTime = std::chrono::milliseconds(10);

// Whether the socket's connection is set up, and nothing (no answer, no close, no error) has come on it since.
// A connection that failed to set up reports an error (POLLERR) as well as room to write.
bool connectedAndQuiet(curl_socket_t socket) {
  pollfd watched{socket, POLLIN | POLLOUT | POLLRDHUP, 0};
  if (poll(&watched, 1, 0) != 1) return false;  // still connecting
  return watched.revents == POLLOUT;
}

}  // namespace

ConnectAhead::ConnectAhead(std::shared_ptr<Transport> transport, size_t most)
    : transport_(std::move(transport)), most_(most) {}

ConnectAhead::~ConnectAhead() { closeAll(); }

void ConnectAhead::closeAll() {
  for (const Held& held : held_) close(held.socket);
  held_.clear();
  holding_.store(false, std::memory_order_relaxed);
}

void ConnectAhead::release() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  closeAll();
}

void ConnectAhead::reach(size_t count) {
  std::lock_guard lock(mutex_);
  count = std::min(count, most_);
  if (stopped_ || opened_ >= count) return;
  // The address libcurl will ask a socket for: the one the latest answer came from, over TCP.
  auto [ip, port, took] = transport_->lastPeer();
  // A server that answers the listing at once answers the chains so too: they then start few connections (see
  // ReadChains), and sockets opened ahead would mostly go unused, costing both ends their set-up and close.
  if (took < minAnswerTime) return;
  Target target;
  target.socktype = SOCK_STREAM;
  target.protocol = IPPROTO_TCP;
  if (sockaddr_in v4{}; inet_pton(AF_INET, ip.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    target.family = AF_INET;
    target.addrlen = sizeof(v4);
    std::memcpy(target.addr, &v4, sizeof(v4));
  } else if (sockaddr_in6 v6{}; inet_pton(AF_INET6, ip.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    target.family = AF_INET6;
    target.addrlen = sizeof(v6);
    std::memcpy(target.addr, &v6, sizeof(v6));
  } else {
    return;  // no answer yet, or an address libcurl names some other way (a link-local one with its zone)
  }
  if (port <= 0 || port > 65535) return;
  if (haveTarget_ && std::memcmp(&target, &target_, sizeof(target)) != 0) {
    stopped_ = true;  // the latest request went elsewhere: the chains may too
    return;
  }
  target_ = target;
  haveTarget_ = true;
  const auto now = Clock::now();
  while (opened_ < count) {
    int socket = ::socket(target.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0) {
      stopped_ = true;
      return;
    }
    if (connect(socket, reinterpret_cast<const sockaddr*>(target.addr), target.addrlen) != 0 && errno != EINPROGRESS) {
      close(socket);
      stopped_ = true;
      return;
    }
    held_.push_back({socket, now});
    holding_.store(true, std::memory_order_relaxed);
    ++opened_;
  }
}

curl_socket_t ConnectAhead::take(const curl_sockaddr& address) {
  std::lock_guard lock(mutex_);
  if (held_.empty()) return CURL_SOCKET_BAD;
  const bool same = address.family == target_.family && address.socktype == target_.socktype &&
                    address.protocol == target_.protocol && address.addrlen == target_.addrlen &&
                    std::memcmp(&address.addr, target_.addr, target_.addrlen) == 0;
  if (!same) {
    stopped_ = true;
    closeAll();
    return CURL_SOCKET_BAD;
  }
  const auto now = Clock::now();
  curl_socket_t taken = CURL_SOCKET_BAD;
  while (!held_.empty() && taken == CURL_SOCKET_BAD) {
    Held held = held_.back();
    held_.pop_back();
    if (now - held.openedAt < maxAge && connectedAndQuiet(held.socket)) {
      taken = held.socket;
    } else {
      close(held.socket);
    }
  }
  holding_.store(!held_.empty(), std::memory_order_relaxed);
  return taken;
}

}  // namespace quorvel::httpapi
