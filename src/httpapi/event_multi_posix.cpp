#include "httpapi/event_multi.h"
#include "httpapi/transfer.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace quorvel::httpapi {
namespace {

using Clock = std::chrono::steady_clock;

Error multiFailure(const CurlApi& curl, CURLMcode code) {
  return cannotReach(Error(curl.multi_strerror(code)));
}

}  // namespace

Result<std::unique_ptr<EventMulti>> EventMulti::create(const CurlApi& curl, long maxConnections) {
  int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return fail(cannotReach(Error(std::strerror(errno))));
  CURLM* multi = curl.multi_init();
  if (multi == nullptr) {
    close(epoll);
    return fail(cannotReach(Error("libcurl could not make a multi handle")));
  }
  std::unique_ptr<EventMulti> made(new EventMulti(curl, multi, epoll));
  curl.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &EventMulti::onSocket);
  curl.multi_setopt(multi, CURLMOPT_SOCKETDATA, static_cast<void*>(made.get()));
  curl.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &EventMulti::onTimer);
  curl.multi_setopt(multi, CURLMOPT_TIMERDATA, static_cast<void*>(made.get()));
  curl.multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  made->setMaxConnections(maxConnections);
  return made;
}

EventMulti::~EventMulti() {
  curl_.multi_cleanup(multi_);
  close(epoll_);
}

Result<void> EventMulti::add(CURL* easy) {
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
  auto index = static_cast<size_t>(socket);
  if (index >= multi.watched_.size()) multi.watched_.resize(std::max<size_t>(index + 1, multi.watched_.size() * 2));
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(multi.epoll_, EPOLL_CTL_DEL, socket, nullptr);
    multi.watched_[index] = false;
    return 0;
  }
  epoll_event event{};
  event.events = ((what & CURL_POLL_IN) != 0 ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0u);
  event.data.fd = socket;
  // The usual call first; the other when the socket was closed or reused behind libcurl's back.
  const bool watched = multi.watched_[index];
  if (epoll_ctl(multi.epoll_, watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0 &&
      errno == (watched ? ENOENT : EEXIST)) {
    epoll_ctl(multi.epoll_, watched ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event);
  }
  multi.watched_[index] = true;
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

Result<void> EventMulti::step(std::chrono::milliseconds maxWait,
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
    int flags = ((events[i].events & EPOLLIN) != 0 ? CURL_CSELECT_IN : 0) |
                ((events[i].events & EPOLLOUT) != 0 ? CURL_CSELECT_OUT : 0) |
                ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0 ? CURL_CSELECT_ERR : 0);
    if (auto acted = act(events[i].data.fd, flags); !acted) return acted;
  }
  if (timer_ && *timer_ <= Clock::now()) {
    timer_.reset();
    if (auto acted = act(CURL_SOCKET_TIMEOUT, 0); !acted) return acted;
  }
  int queued = 0;
  while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE) done(message->easy_handle, message->data.result);
  }
  return {};
}

}  // namespace quorvel::httpapi
