#include "httpapi/chain_handles.h"

#include <algorithm>
#include <system_error>

#include "httpapi/transport.h"

namespace quorvel::httpapi {

ChainHandles::~ChainHandles() { stop(); }

namespace {

// As ReadChains counts a server slow (slowAnswers there).
constexpr auto slowPages = std::chrono::milliseconds(8);

}  // namespace

void ChainHandles::pageCame(size_t chains) {
  std::unique_lock lock(mutex_);
  // The first page's wait holds the start of the connection (and of libcurl), not the server's pace.
  auto now = std::chrono::steady_clock::now();
  bool slow = lastPage_ && now - *lastPage_ >= slowPages;
  lastPage_ = now;
  if (stopping_ || !slow) return;
  target_ = std::max(target_, std::min(chains, maxChainSlots));
  if (maker_.joinable()) {
    wanted_.notify_one();
    return;
  }
  auto curl = loadedCurl();
  if (!curl) return;
  try {
    maker_ = std::thread([this, api = *curl] { make(*api); });
  } catch (const std::system_error&) {
    // No thread to be had: ReadChains makes every handle itself.
  }
}

void ChainHandles::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  if (maker_.joinable()) maker_.join();
}

std::unique_ptr<Transfer> ChainHandles::take() {
  std::lock_guard lock(mutex_);
  if (made_.empty()) return nullptr;
  std::unique_ptr<Transfer> handle = std::move(made_.back());
  made_.pop_back();
  return handle;
}

void ChainHandles::make(const CurlApi& curl) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [this] { return stopping_ || count_ < target_; });
    if (stopping_) return;
    lock.unlock();
    auto created = Transfer::create(curl);
    lock.lock();
    // A handle that cannot be made now is left to ReadChains, which reports why.
    if (!created) return;
    made_.push_back(std::move(*created));
    ++count_;
  }
}

}  // namespace quorvel::httpapi
