#include "httpapi/event_multi.h"
#include "httpapi/transfer.h"

namespace quorvel::httpapi {
namespace {

Error multiFailure(const CurlApi& curl, CURLMcode code) {
  return cannotReach(Error(curl.multi_strerror(code)));
}

}  // namespace

// On Windows libcurl waits on the sockets itself (curl_multi_poll), and every wake-up lets it look at each
// transfer: simpler than following sockets one by one, and as fast for the numbers of transfers in flight here.
// No socket is taken from ahead: it opens none on Windows.
Result<std::unique_ptr<EventMulti>> EventMulti::create(const CurlApi& curl, long maxConnections, ConnectAhead*) {
  CURLM* multi = curl.multi_init();
  if (multi == nullptr) return fail(cannotReach(Error("libcurl could not make a multi handle")));
  std::unique_ptr<EventMulti> made(new EventMulti(curl, multi, -1));
  curl.multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  made->setMaxConnections(maxConnections);
  return made;
}

EventMulti::~EventMulti() { curl_.multi_cleanup(multi_); }

Result<void> EventMulti::add(CURL* easy) {
  if (CURLMcode code = curl_.multi_add_handle(multi_, easy); code != CURLM_OK) return fail(multiFailure(curl_, code));
  return {};
}

void EventMulti::remove(CURL* easy) { curl_.multi_remove_handle(multi_, easy); }

void EventMulti::setMaxConnections(long maxConnections) {
  curl_.multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, maxConnections);
  curl_.multi_setopt(multi_, CURLMOPT_MAXCONNECTS, maxConnections);
}

Result<bool> EventMulti::step(std::chrono::milliseconds maxWait,
                              const std::function<void(CURL*, CURLcode)>& done) {
  // libcurl shortens the wait to its own next timeout, so a transfer just added starts at once.
  int ready = 0;
  if (CURLMcode code = curl_.multi_poll(multi_, nullptr, 0, static_cast<int>(maxWait.count()), &ready);
      code != CURLM_OK) {
    return fail(multiFailure(curl_, code));
  }
  int running = 0;
  if (CURLMcode code = curl_.multi_perform(multi_, &running); code != CURLM_OK) return fail(multiFailure(curl_, code));
  int queued = 0;
  while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE) done(message->easy_handle, message->data.result);
  }
  return ready > 0;
}

}  // namespace quorvel::httpapi
