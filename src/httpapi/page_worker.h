// Hands the pages of a list on, in page order, on a thread of its own, so that the next page is fetched
// meanwhile. A list that fits in one page is handled in the caller's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "httpapi/session.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {

class PageWorker {
 public:
  explicit PageWorker(const Session::PageHandler& onPage) : onPage_(onPage) {}
  ~PageWorker();
  PageWorker(const PageWorker&) = delete;
  PageWorker& operator=(const PageWorker&) = delete;

  // A page's answer with its items, which are views into its body.
  struct Page {
    std::string body;
    rawjson::PageView split;
  };

  // Pages waiting for the handler at most: the fetching thread waits for room beyond them, so that a handler
  // slower than the API does not have every page held in memory at once. The handler is kept busy all the same.
  static constexpr std::size_t maxQueued = 16;

  // Queues a page, once there is room; morePages tells whether another page follows it.
  void push(std::unique_ptr<Page> page, bool morePages);
  // Whether a page handed on so far has failed: fetching further pages is then pointless.
  bool failed();
  // Waits until every queued page is handled; the first failure in page order.
  [[nodiscard]] Result<void> finish();

 private:
  void run();
  [[nodiscard]] Result<void> handle(const Page& page) const {
    return onPage_({page.body, page.split.items, page.split.hasMore});
  }

  const Session::PageHandler& onPage_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a page queued, or the queue closed
  std::condition_variable room_;     // a page taken from the queue
  std::deque<std::unique_ptr<Page>> queue_;
  bool closed_ = false;
  std::optional<Error> error_;
  // Set with error_: read by the fetching thread after every page without taking the lock, which the worker may
  // hold just then.
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace quorvel::httpapi
