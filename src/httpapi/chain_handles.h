// Easy handles for Session::ReadChains made ahead of it on a thread of their own, while this process waits for
// something else (the pages of the list whose items the chains are about), so that the chains' first requests
// need not wait for them to be made.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "httpapi/transfer.h"

namespace quorvel::httpapi {

// The most chains ReadChains runs side by side (each on a handle of its own).
inline constexpr size_t maxChainSlots = 1024;

class ChainHandles {
 public:
  ChainHandles() = default;
  ~ChainHandles();
  ChainHandles(const ChainHandles&) = delete;
  ChainHandles& operator=(const ChainHandles&) = delete;

  // Tells that a page of the list has come, with as many chains known so far. When the pages come slowly (this
  // page 8 ms or more after the one before), has handles made, on the thread, until there are as many as chains
  // (at most maxChainSlots): this process would only wait meanwhile. Against a quick server the listing leaves no
  // such time, and the chains take few handles. Makes none when libcurl cannot be loaded: ReadChains tells why.
  void pageCame(size_t chains);

  // Stops the making; the handles made so far stay to be taken.
  void stop();

  // One of the handles made, or none when none is left. Safe from several threads.
  std::unique_ptr<Transfer> take();

 private:
  void make(const CurlApi& curl);

  std::mutex mutex_;
  std::condition_variable wanted_;
  std::optional<std::chrono::steady_clock::time_point> lastPage_;
  size_t target_ = 0;
  size_t count_ = 0;  // handles made, taken or not
  bool stopping_ = false;
  std::vector<std::unique_ptr<Transfer>> made_;
  std::thread maker_;
};

}  // namespace quorvel::httpapi
