// The HTTP client a Session and its copies share: libcurl, loaded on the first request, and a pool of easy
// handles that keep their connections alive between requests. Concurrent callers each take their own handle.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "httpapi/session.h"
#include "httpapi/transfer.h"

namespace quorvel::httpapi {

// The most handles a Transport keeps between requests, each with its open connection: a burst of requests at
// once leaves no more than this many connections open after it.
inline constexpr size_t maxIdleTransfers = 8;

class Transport {
 public:
  Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // One exchange on a pooled handle; the handle, with its open connection, goes back to the pool after, unless
  // the pool already holds maxIdleTransfers.
  [[nodiscard]] Result<Answer> exchange(const Request& request);

  // Where the latest answered exchange's connection went, as libcurl gives it, and how long that exchange took
  // from start to answer ("", 0 and 0 before any).
  struct Peer {
    std::string ip;
    long port = 0;
    std::chrono::microseconds took{0};
  };
  Peer lastPeer();

 private:
  // Destroyed after the pool's handles' last use: members go in reverse order, handles first.
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> idle_;  // the most recently used last, so its connection is reused
  Peer lastPeer_;
};

// libcurl, loaded on first use; errors as a request's ("could not reach the API: cannot load libcurl: ...").
[[nodiscard]] Result<const CurlApi*> loadedCurl();

}  // namespace quorvel::httpapi
