/*
 * Runs each request on a Transfer taken from the pool, or on a new one when the pool is empty,
 * then returns it to the pool. loadedCurl turns a failure to load libcurl into a "could not reach
 * the API" error. exchange holds mutex_ only to take a handle, return it and record the peer, so
 * the exchange itself runs unlocked while concurrent callers work on different handles.
 */
#include "httpapi/transport.h"
#include "httpapi/transfer.h"

#include <utility>

namespace quorvel::httpapi {

Result<const CurlApi*> loadedCurl() {
  auto curl = loadCurl();
  if (!curl) return fail(cannotReach(curl.error()));
  return curl;
}

Result<Answer> Transport::exchange(const Request& request) {
  auto curl = loadedCurl();
  if (!curl) return fail(curl.error());

  std::unique_ptr<Transfer> transfer;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      transfer = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!transfer) {
    auto created = Transfer::create(**curl);
    if (!created) return fail(created.error());
    transfer = std::move(*created);
  }

  // A failed prepare and the result of perform both land in answer, so the handle goes back to the
  // pool either way.
  Result<Answer> answer = [&]() -> Result<Answer> {
    if (auto prepared = transfer->prepare(request); !prepared) return fail(prepared.error());
    return transfer->perform();
  }();

  char* ip = nullptr;
  long port = 0;
  curl_off_t took = 0;  // microseconds
  CURL* handle = transfer->handle();
  // The peer is recorded only for a successful answer whose IP, port and total time libcurl all
  // gives. The IP text is copied into Peer's std::string under the lock.
  const bool peerKnown = answer && (*curl)->easy_getinfo(handle, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK &&
                         ip != nullptr && (*curl)->easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &port) == CURLE_OK &&
                         (*curl)->easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &took) == CURLE_OK;
  {
    std::lock_guard lock(mutex_);
    if (peerKnown) lastPeer_ = Peer{ip, port, std::chrono::microseconds(took)};
    if (idle_.size() < maxIdleTransfers) idle_.push_back(std::move(transfer));
  }
  // A handle not kept is closed here, outside the lock.
  return answer;
}

Transport::Peer Transport::lastPeer() {
  std::lock_guard lock(mutex_);
  return lastPeer_;
}

}  // namespace quorvel::httpapi
