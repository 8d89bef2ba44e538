/*
 * Runs each pushed page through the handler on a worker thread that push starts with the first of
 * several pages; a lone page is handled inline. The producer blocks once maxQueued pages wait.
 * finish closes the queue and joins the thread. error_ keeps the first failure, since the worker
 * only drains pages once failed_ is set.
 */
#include "httpapi/page_worker.h"

namespace quorvel::httpapi {

// Joins the worker, so it never outlives the handler reference; the result is discarded here.
PageWorker::~PageWorker() { (void)finish(); }

void PageWorker::push(std::unique_ptr<Page> page, bool morePages) {
  if (!thread_.joinable()) {
    if (!morePages) {  // the only page: no thread is worth starting
      if (auto handled = handle(*page); !handled) {
        error_ = handled.error();
        failed_.store(true, std::memory_order_release);
      }
      return;
    }
    thread_ = std::thread([this] { run(); });
  }
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < maxQueued; });
    queue_.push_back(std::move(page));
  }
  changed_.notify_one();
}

bool PageWorker::failed() { return failed_.load(std::memory_order_acquire); }

Result<void> PageWorker::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  if (error_) return fail(*error_);
  return {};
}

void PageWorker::run() {
  for (;;) {
    std::unique_ptr<Page> page;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      // The worker ends only when the queue is closed and empty, so every page queued before
      // finish is taken first.
      if (queue_.empty()) return;
      page = std::move(queue_.front());
      queue_.pop_front();
    }
    room_.notify_one();
    if (failed()) continue;  // after a failure the rest is only drained
    auto handled = handle(*page);
    if (!handled) {
      std::lock_guard lock(mutex_);
      error_ = handled.error();
      failed_.store(true, std::memory_order_release);
    }
  }
}

}  // namespace quorvel::httpapi
