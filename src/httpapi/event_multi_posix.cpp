#include "httpapi/event_multi.h"
#include "httpapi/connect_ahead.h"
#include "httpapi/transfer.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace quorvel::httpapi {
namespace {

using Clock = std::chrono::steady_clock;

// A socket's state: the events epoll watches it for (when registered), whether libcurl wants them now, whether
// the socket came from onOpenSocket, and whether it came connected already (until libcurl has been told). Only a
// socket from onOpenSocket stays registered while libcurl does not want it (a connection waiting in the pool):
// onCloseSocket tells when it goes, so a later socket given the same number is never taken for it. Any other
// socket (the resolver's) is dropped from epoll as soon as libcurl lets it go.
constexpr uint8_t watchIn = 1;
constexpr uint8_t watchOut = 2;
constexpr uint8_t registered = 4;
constexpr uint8_t wanted = 8;
constexpr uint8_t opened = 16;
constexpr uint8_t connectedAhead = 32;

Error multiFailure(const CurlApi& curl, CURLMcode code) {
  return cannotReach(Error(curl.multi_strerror(code)));
}

}  // namespace

Result<std::unique_ptr<EventMulti>> EventMulti::create(const CurlApi& curl, long maxConnections,
                                                       ConnectAhead* ahead) {
  int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return fail(cannotReach(Error(std::strerror(errno))));
  CURLM* multi = curl.multi_init();
  if (multi == nullptr) {
    close(epoll);
    return fail(cannotReach(Error("libcurl could not make a multi handle")));
  }
  std::unique_ptr<EventMulti> made(new EventMulti(curl, multi, epoll));
  made->ahead_ = ahead;
  curl.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &EventMulti::onSocket);
  curl.multi_setopt(multi, CURLMOPT_SOCKETDATA, static_cast<void*>(made.get()));
  curl.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &EventMulti::onTimer);
  curl.multi_setopt(multi, CURLMOPT_TIMERDATA, static_cast<void*>(made.get()));
  curl.multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  made->setMaxConnections(maxConnections);
  return made;
}

uint8_t& EventMulti::socketState(curl_socket_t socket) {
  auto index = static_cast<size_t>(socket);
  if (index >= sockets_.size()) sockets_.resize(std::max<size_t>(index + 1, sockets_.size() * 2));
  return sockets_[index];
}

curl_socket_t EventMulti::onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
  auto& multi = *static_cast<EventMulti*>(self);
  if (multi.ahead_ != nullptr && purpose == CURLSOCKTYPE_IPCXN) {
    if (curl_socket_t socket = multi.ahead_->take(*address); socket != CURL_SOCKET_BAD) {
      multi.socketState(socket) = opened | connectedAhead;
      return socket;
    }
  }
  int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket < 0) return CURL_SOCKET_BAD;
  multi.socketState(socket) = opened;
  return socket;
}

int EventMulti::onSocketOptions(void* self, curl_socket_t socket, curlsocktype) {
  uint8_t& state = static_cast<EventMulti*>(self)->socketState(socket);
  if ((state & connectedAhead) == 0) return CURL_SOCKOPT_OK;
  state &= static_cast<uint8_t>(~connectedAhead);
  return CURL_SOCKOPT_ALREADY_CONNECTED;
}

int EventMulti::onCloseSocket(void* self, curl_socket_t socket) {
  // Closing the socket takes it out of epoll as well: nothing else holds it.
  static_cast<EventMulti*>(self)->socketState(socket) = 0;
  return close(socket);
}

EventMulti::~EventMulti() {
  curl_.multi_cleanup(multi_);
  close(epoll_);
}

Result<void> EventMulti::add(CURL* easy) {
  curl_.easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &EventMulti::onOpenSocket);
  curl_.easy_setopt(easy, CURLOPT_OPENSOCKETDATA, static_cast<void*>(this));
  curl_.easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &EventMulti::onSocketOptions);
  curl_.easy_setopt(easy, CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
  curl_.easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &EventMulti::onCloseSocket);
  curl_.easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(this));
  if (CURLMcode code = curl_.multi_add_handle(multi_, easy); code != CURLM_OK) return fail(multiFailure(curl_, code));
  return {};
}

void EventMulti::remove(CURL* easy) { curl_.multi_remove_handle(multi_, easy); }

void EventMulti::setMaxConnections(long maxConnections) {
  curl_.multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, maxConnections);
  curl_.multi_setopt(multi_, CURLMOPT_MAXCONNECTS, maxConnections);
}

int EventMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
  auto& multi = *static_cast<EventMulti*>(self);
  if (socket < 0) return 0;
  uint8_t& state = multi.socketState(socket);
  if (what == CURL_POLL_REMOVE) {
    // A connection going back to the pool stays registered: the next request on it will want the same events.
    if ((state & opened) == 0 && (state & registered) != 0) {
      epoll_ctl(multi.epoll_, EPOLL_CTL_DEL, socket, nullptr);
      state = 0;
    }
    state &= static_cast<uint8_t>(~wanted);
    return 0;
  }
  const uint8_t watch = ((what & CURL_POLL_IN) != 0 ? watchIn : 0) | ((what & CURL_POLL_OUT) != 0 ? watchOut : 0);
  const bool isRegistered = (state & registered) != 0;
  if (!isRegistered || (state & (watchIn | watchOut)) != watch) {
    epoll_event event{};
    event.events = ((watch & watchIn) != 0 ? EPOLLIN : 0u) | ((watch & watchOut) != 0 ? EPOLLOUT : 0u);
    event.data.fd = socket;
    // The usual call first; the other when the socket was closed or reused behind libcurl's back.
    if (epoll_ctl(multi.epoll_, isRegistered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0 &&
        errno == (isRegistered ? ENOENT : EEXIST)) {
      epoll_ctl(multi.epoll_, isRegistered ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event);
    }
  }
  state = static_cast<uint8_t>((state & opened) | registered | wanted | watch);
  return 0;
}

int EventMulti::onTimer(CURLM*, long millis, void* self) {
  auto& timer = static_cast<EventMulti*>(self)->timer_;
  if (millis < 0) {
    timer.reset();
  } else {
    timer = Clock::now() + std::chrono::milliseconds(millis);
  }
  return 0;
}

Result<void> EventMulti::act(curl_socket_t socket, int events) {
  int running = 0;
  if (CURLMcode code = curl_.multi_socket_action(multi_, socket, events, &running); code != CURLM_OK) {
    return fail(multiFailure(curl_, code));
  }
  return {};
}

Result<bool> EventMulti::step(std::chrono::milliseconds maxWait,
                              const std::function<void(CURL*, CURLcode)>& done) {
  auto wait = maxWait;
  if (timer_) {
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*timer_ - Clock::now()));
    wait = std::max(wait, std::chrono::milliseconds(0));
  }
  epoll_event events[256];
  int ready = epoll_wait(epoll_, events, 256, static_cast<int>(wait.count()));
  if (ready < 0 && errno != EINTR) return fail(cannotReach(Error(std::strerror(errno))));
  for (int i = 0; i < ready; ++i) {
    const int socket = events[i].data.fd;
    if (uint8_t& state = socketState(socket); (state & wanted) == 0) {
      // A pooled connection the server closed, or sent something unasked: libcurl finds out when it next looks
      // at it. Until then epoll would report it at every wait.
      epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
      state &= opened;
      continue;
    }
    int flags = ((events[i].events & EPOLLIN) != 0 ? CURL_CSELECT_IN : 0) |
                ((events[i].events & EPOLLOUT) != 0 ? CURL_CSELECT_OUT : 0) |
                ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0 ? CURL_CSELECT_ERR : 0);
    if (auto acted = act(socket, flags); !acted) return fail(acted.error());
  }
  if (timer_ && *timer_ <= Clock::now()) {
    timer_.reset();
    if (auto acted = act(CURL_SOCKET_TIMEOUT, 0); !acted) return fail(acted.error());
  }
  int queued = 0;
  while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE) done(message->easy_handle, message->data.result);
  }
  return ready > 0;
}

}  // namespace quorvel::httpapi
