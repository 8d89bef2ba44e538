// Session::ReadChains: the chains run on one event-driven multi handle in the calling thread (over plain HTTP
// against a slow server, on two, each in a thread of its own: see slowAnswers). A fixed number of slots, each
// with its own easy handle, take the chains in order: a slot runs its chain's requests one after the other, then
// takes the next chain waiting; its handle keeps its settings from one request to the next, and only the URL
// changes. The slots start a few at a time, without waiting for any answer, so that the first requests go out
// while later connections are still being opened; over plain HTTP a further slot starts only when this process
// has nothing else to do and answers show no requests queueing, since more connections would then cost both
// ends and gain nothing. Connections stay in the multi handle's pool, so a chain's second request and later
// chains reuse them (over HTTP/1.1, one connection per slot; over HTTP/2, streams of a few shared connections,
// which later requests wait for rather than open connections of their own); over HTTP/1.1, near the end, a slot
// that will find no chain left closes its connection with its last answer. The slots, and the connections
// libcurl may open, are bounded by the descriptors this process may open, so that no request fails for want of
// one. Over plain HTTP a new connection takes, where one fits, a socket opened ahead (ConnectAhead) while the
// caller was still listing what the chains are for.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "httpapi/answer_outcome.h"
#include "httpapi/connect_ahead.h"
#include "httpapi/event_multi.h"
#include "httpapi/session.h"
#include "httpapi/transfer.h"
#include "httpapi/transport.h"
#include "platform/open_files.h"
#include "platform/start_heap.h"

namespace quorvel::httpapi {
namespace {

using Clock = std::chrono::steady_clock;

// Longest wait for events before looking again at the retries that are due.
constexpr std::chrono::milliseconds maxWait{1000};

// Chains started between two looks at the sockets. Started all in one go, a thousand chains would each open
// their connection before the first of them sent its request; a few at a time, the early ones are already
// sending, and their answers on the way, while later connections open.
constexpr size_t startsPerStep = 8;

// Descriptors kept back for the rest of the process: standard streams, the listing's connection, libraries.
constexpr uint64_t reservedDescriptors = 64;
// A connection in its first moments can hold three descriptors: its socket and the pair libcurl's resolver
// thread signals through.
constexpr uint64_t descriptorsPerConnection = 3;
// Beyond this many chains in flight, more slots add memory and bookkeeping but save no time: the transfers of
// a slot follow each other on a kept connection.
constexpr size_t maxSlots = 1024;
// Over HTTPS, connections until the first answer tells whether the server multiplexes. libcurl opens a further
// connection whenever the open ones carry all the streams they may (100 each), and every request waiting at
// that moment would open one of its own; with this cap they wait for a stream instead. Over HTTP/1.1 the cap is
// lifted to the descriptor budget.
constexpr long multiplexedConnections = 16;
// Over HTTP/1.1 each chain in flight holds a connection, and opening one costs both ends more than a request on
// it. More chains pay only while the round trip is spent waiting (on the network, on the server's delay): once
// answers take this many times the shortest round trip seen, requests are queueing (at the server, or in this
// process), and further chains would only open connections for requests that queue behind the others.
constexpr int queueingFactor = 4;

// Over plain HTTP a chain costs mostly its connection: opening one costs this process and the kernel far more
// than a request on it. When the server's answers take long (no answer yet after this long, or none sooner),
// a large overview waits for one thread to open hundreds of connections, and a second thread with a multi handle
// of its own takes a share of the chains left, so that both open them side by side. Against a quick server one
// thread keeps up, and a second would only add its own work.
constexpr auto slowAnswers = std::chrono::milliseconds(8);
// The fewest chains still to start for a second thread to be worth its set-up.
constexpr size_t minChainsForSecondThread = 128;

// Heap a slot fills: its handle, its connection's state and buffers, its answers. A runner's slots fill megabytes
// within a few milliseconds, which in 4 KB pages would take about 3,500 faults for 1,000 chains.
constexpr size_t heapPerSlot = 32 * 1024;
// At most this much heap is prepared for a runner.
constexpr size_t maxRunnerHeap = size_t{32} << 20;

// How many connections may be open at once without running out of descriptors; at least one.
long connectionBudget() {
  const uint64_t limit = platform::raisedOpenFileLimit();
  if (limit <= reservedDescriptors + descriptorsPerConnection) return 1;
  return static_cast<long>(std::min<uint64_t>((limit - reservedDescriptors) / descriptorsPerConnection, 1 << 20));
}

bool isHTTPS(std::string_view url) { return startsWithIgnoringCase(url, "https://"); }

// A slot's progress: which chain, which of its paths, whether that read is already the retry.
struct Slot {
  size_t chain = 0;
  size_t step = 0;
  bool busy = false;  // has a chain
  bool retried = false;
  bool inMulti = false;
  bool prepared = false;  // transfer is set up for the chains' requests: only the URL changes from one to the next
  bool lastStep = false;  // the request under way is its chain's last
  Clock::time_point wakeAt;
  Clock::time_point sentAt;
  std::unique_ptr<Transfer> transfer;
};

using Results = std::vector<std::vector<Result<std::string>>>;

// The chains not taken yet, shared by the runners of one ReadChains, each on its own thread.
struct ChainQueue {
  std::atomic<size_t> next{0};
  size_t size = 0;
  // Requests under way that are their chain's last: the slots that will come free soonest.
  std::atomic<size_t> lastSteps{0};
  // The next chain to run, or size when none is left.
  size_t take() { return std::min(next.fetch_add(1, std::memory_order_relaxed), size); }
  size_t left() const { return size - std::min(next.load(std::memory_order_relaxed), size); }
};

class ChainRunner {
 public:
  // secondThread, when given, starts a second runner on the chains left (called at most once).
  ChainRunner(const CurlApi& curl, EventMulti& multi, std::string_view apiKey, std::chrono::milliseconds idleLimit,
              const std::vector<std::vector<std::string>>& chains, ChainQueue& queue, size_t slots, long connections,
              Results& results, ConnectAhead* ahead, std::function<void()> secondThread)
      : curl_(curl), multi_(multi), apiKey_(apiKey), idleLimit_(idleLimit), chains_(chains), queue_(queue),
        results_(results), slots_(slots), connections_(connections), ahead_(ahead),
        secondThread_(std::move(secondThread)) {}

  ~ChainRunner() {
    for (Slot& slot : slots_) {
      if (slot.inMulti) multi_.remove(slot.transfer->handle());
    }
  }

  void run() {
    auto done = [this](CURL* handle, CURLcode code) {
      void* slot = nullptr;
      curl_.easy_getinfo(handle, CURLINFO_PRIVATE, &slot);
      finished(*static_cast<Slot*>(slot), code);
    };
    while (slotsToStart() || inFlight_ > 0 || !waiting_.empty()) {
      for (size_t started = 0; started < startsPerStep && slotsToStart() && growing(); ++started) {
        takeNextChain(slots_[unstarted_++]);
      }
      // Once every chain has been taken, and the requests just started have had their connections in the step
      // below, no slot will ask for one again (but one that closed its own and finds a chain after all): the
      // sockets still held are closed while answers are awaited, not after.
      const bool releaseAhead = ahead_ != nullptr && queue_.left() == 0 && ahead_->holding();
      auto stepped = multi_.step(waitMillis(), done);
      if (releaseAhead) ahead_->release();
      if (!stepped) return abandon(stepped.error());
      idle_ = !*stepped;
      wakeDue();
      if (secondThread_ && answersSlow() && queue_.left() >= minChainsForSecondThread) {
        secondThread_();
        secondThread_ = nullptr;
      }
    }
  }

 private:
  // Gives the slot the next chain in line, if any, and starts it. A slot left with nothing to do lets its
  // handle go at once, while other chains still wait for answers, rather than all at the end.
  void takeNextChain(Slot& slot) {
    slot.busy = false;
    for (size_t chain = queue_.take(); chain < chains_.size(); chain = queue_.take()) {
      slot.chain = chain;
      slot.step = 0;
      slot.retried = false;
      slot.busy = true;
      if (begin(slot)) return;
      slot.busy = false;
    }
    if (!slot.inMulti) {
      slot.transfer.reset();
      slot.prepared = false;
    }
  }

  // Starts the slot's current request; a request that cannot start gets its error and the next one starts.
  // False when the chain has no request left.
  bool begin(Slot& slot) {
    const std::vector<std::string>& paths = chains_[slot.chain];
    while (slot.step < paths.size()) {
      Result<void> started = start(slot, paths[slot.step]);
      if (started) return true;
      results_[slot.chain][slot.step] = fail(started.error());
      ++slot.step;
      slot.retried = false;
    }
    return false;
  }

  [[nodiscard]] Result<void> start(Slot& slot, const std::string& path) {
    if (!slot.transfer) {
      auto created = Transfer::create(curl_);
      if (!created) return fail(created.error());
      slot.transfer = std::move(*created);
    }
    CURL* handle = slot.transfer->handle();
    if (slot.prepared) {
      if (auto retargeted = slot.transfer->retarget(baseURL_ + path); !retargeted) return retargeted;
    } else {
      Request request{"GET", baseURL_ + path, nullptr, {}, apiKey_, idleLimit_};
      if (auto prepared = slot.transfer->prepare(request); !prepared) return prepared;
      curl_.easy_setopt(handle, CURLOPT_PRIVATE, static_cast<void*>(&slot));
      // Over HTTPS, wait for a connection that can carry many streams rather than open one per chain.
      if (isHTTPS(request.url)) curl_.easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
      // The connections live no longer than this call, and the idle limit finds one that went dead: TCP's
      // keep-alive probes, a minute away, would only cost three more system calls a connection.
      curl_.easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 0L);
      slot.prepared = true;
    }
    slot.lastStep = slot.step + 1 == chains_[slot.chain].size();
    size_t freeSooner = queue_.lastSteps.load(std::memory_order_relaxed);
    // Over HTTP/1.1 a slot's connection is its own. A slot whose chain ends with this request, when the slots
    // that come free before it are enough for the chains left, will take none: its connection closes once the
    // answer has come, so that the connections go one by one while later answers are awaited, not all together
    // once the last has come. (Should it take one after all, it opens a new connection.)
    if (!https_) {
      bool closeAfter = slot.lastStep && queue_.left() <= freeSooner;
      curl_.easy_setopt(handle, CURLOPT_FORBID_REUSE, closeAfter ? 1L : 0L);
    }
    if (auto added = multi_.add(handle); !added) return added;
    if (slot.lastStep) queue_.lastSteps.fetch_add(1, std::memory_order_relaxed);
    slot.inMulti = true;
    slot.sentAt = Clock::now();
    if (firstSent_ == Clock::time_point{}) firstSent_ = slot.sentAt;
    ++inFlight_;
    return {};
  }

  // A transfer ended: a 429 to retry waits for its time; anything else settles the request.
  void finished(Slot& slot, CURLcode code) {
    multi_.remove(slot.transfer->handle());
    slot.inMulti = false;
    --inFlight_;
    if (slot.lastStep) queue_.lastSteps.fetch_sub(1, std::memory_order_relaxed);
    if (!protocolKnown_ && code == CURLE_OK) {
      protocolKnown_ = true;
      long version = 0;
      curl_.easy_getinfo(slot.transfer->handle(), CURLINFO_HTTP_VERSION, &version);
      if (version != CURL_HTTP_VERSION_2_0) multi_.setMaxConnections(connections_);
    }
    if (code == CURLE_OK) noteRoundTrip(Clock::now() - slot.sentAt);
    Result<Answer> answer = slot.transfer->finish(code);
    if (answer && !slot.retried) {
      if (auto delay = retryDelay(*answer)) {
        slot.retried = true;
        slot.wakeAt = Clock::now() + *delay;
        waiting_.push_back(&slot);
        return;
      }
    }
    settle(slot, answer ? answerResult(std::move(*answer)) : fail(answer.error()));
  }

  // Records the result of the slot's current request and goes on with its chain, or with the next chain.
  void settle(Slot& slot, Result<std::string> result) {
    results_[slot.chain][slot.step] = std::move(result);
    ++slot.step;
    slot.retried = false;
    if (!begin(slot)) takeNextChain(slot);
  }

  // Sends again, unchanged, the requests whose retry time has come.
  void wakeDue() {
    if (waiting_.empty()) return;
    Clock::time_point now = Clock::now();
    auto due = std::stable_partition(waiting_.begin(), waiting_.end(),
                                     [&](const Slot* slot) { return slot->wakeAt > now; });
    std::vector<Slot*> woken(due, waiting_.end());
    waiting_.erase(due, waiting_.end());
    for (Slot* slot : woken) {
      if (Result<void> started = start(*slot, chains_[slot->chain][slot->step]); !started) {
        settle(*slot, fail(started.error()));
      }
    }
  }

  // Whether a slot not started yet would find a chain to take.
  bool slotsToStart() const { return unstarted_ < slots_.size() && queue_.left() > 0; }

  // Whether the server takes long to answer: no answer yet a while after the first request, or none sooner.
  bool answersSlow() const {
    if (roundTrips_ > 0) return shortestRoundTrip_ >= slowAnswers;
    return unstarted_ > 0 && Clock::now() - firstSent_ >= slowAnswers;
  }

  // Keeps the shortest round trip seen and a running mean of the latest ones (each weighs an eighth).
  void noteRoundTrip(Clock::duration took) {
    if (!roundTrips_ || took < shortestRoundTrip_) shortestRoundTrip_ = took;
    recentRoundTrip_ = roundTrips_ ? recentRoundTrip_ + (took - recentRoundTrip_) / 8 : took;
    ++roundTrips_;
  }

  // Whether answers leave room for more chains side by side: always until they tell how long a round trip takes,
  // and over HTTPS, where a chain takes a stream of a shared HTTP/2 connection rather than a connection; over
  // HTTP/1.1 while answers are not queueing (or nothing is in flight to queue behind).
  bool roomForMore() const {
    return https_ || inFlight_ == 0 || roundTrips_ == 0 || recentRoundTrip_ <= shortestRoundTrip_ * queueingFactor;
  }

  // Whether more chains start now: over HTTP/1.1 only when the last look at the sockets found none ready, or a
  // connection opened ahead waits to be taken. While answers are waiting, this process is the one that keeps
  // them waiting, and opening more connections would only add to its work; one already open costs no more.
  bool growing() const {
    return roomForMore() && (idle_ || https_ || inFlight_ == 0 || (ahead_ != nullptr && ahead_->holding()));
  }

  // Until the next retry is due, at most maxWait; the multi handle shortens it for libcurl's own timers. No wait
  // while slots are still to start.
  std::chrono::milliseconds waitMillis() const {
    if (slotsToStart() && roomForMore()) return std::chrono::milliseconds(0);
    if (waiting_.empty()) return maxWait;
    Clock::time_point next = (*std::min_element(waiting_.begin(), waiting_.end(), [](auto* a, auto* b) {
                               return a->wakeAt < b->wakeAt;
                             }))->wakeAt;
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    return std::clamp(millis, std::chrono::milliseconds(0), maxWait);
  }

  // The multi handle failed as a whole: every request not yet answered gets its error.
  void abandon(const Error& error) {
    for (Slot& slot : slots_) {
      if (!slot.busy) continue;
      for (size_t step = slot.step; step < chains_[slot.chain].size(); ++step) {
        results_[slot.chain][step] = fail(error);
      }
    }
    for (size_t chain = queue_.take(); chain < chains_.size(); chain = queue_.take()) {
      for (auto& result : results_[chain]) result = fail(error);
    }
  }

  const CurlApi& curl_;
  EventMulti& multi_;
  std::string_view apiKey_;
  std::chrono::milliseconds idleLimit_;
  const std::vector<std::vector<std::string>>& chains_;
  ChainQueue& queue_;
  Results& results_;
  std::vector<Slot> slots_;  // never resized after construction: transfers point at their slot
  std::vector<Slot*> waiting_;
  long connections_;            // the descriptor budget
  ConnectAhead* ahead_;         // connections opened ahead, or nullptr
  bool protocolKnown_ = false;  // an answer has come, over HTTP/2 or not
  std::string baseURL_ = BaseURL();
  bool https_ = isHTTPS(baseURL_);
  bool idle_ = true;  // the last look at the sockets found none ready
  uint64_t roundTrips_ = 0;  // answers timed
  Clock::duration shortestRoundTrip_{};
  Clock::duration recentRoundTrip_{};
  Clock::time_point firstSent_;
  std::function<void()> secondThread_;
  size_t unstarted_ = 0;  // slots_[unstarted_] and those after it have not taken a chain yet
  size_t inFlight_ = 0;
};

}  // namespace

std::unique_ptr<ConnectAhead> Session::ConnectAheadForChains() const {
  if (isHTTPS(BaseURL())) return nullptr;
  // Held sockets count against the same descriptors as the connections the slots open: a slot takes one of them
  // in place of opening its own, and none is held beyond the slots that may run at once.
  return std::make_unique<ConnectAhead>(transport_, std::min<size_t>(maxSlots, connectionBudget()));
}

std::vector<std::vector<Result<std::string>>> Session::ReadChains(
    const std::vector<std::vector<std::string>>& chains, ConnectAhead* ahead) const {
  Results results;
  results.reserve(chains.size());
  for (const auto& chain : chains) results.emplace_back(chain.size(), Result<std::string>(std::string()));
  auto curl = loadedCurl();
  if (!curl) {
    for (auto& chain : results) std::fill(chain.begin(), chain.end(), Result<std::string>(fail(curl.error())));
    return results;
  }
  const bool https = isHTTPS(BaseURL());
  // Two runners may share the chains: each then gets half of the descriptors from the start.
  const size_t runners = !https && chains.size() >= 2 * minChainsForSecondThread ? 2 : 1;
  const long connections = std::max<long>(connectionBudget() / static_cast<long>(runners), 1);
  ChainQueue queue;
  queue.size = chains.size();
  // Runs chains from the queue until none is left; each chain's results are written by the runner that took it.
  auto run = [&](std::function<void()> secondThread) {
    auto multi =
        EventMulti::create(**curl, https ? std::min(connections, multiplexedConnections) : connections, ahead);
    if (!multi) {
      for (size_t chain = queue.take(); chain < chains.size(); chain = queue.take()) {
        std::fill(results[chain].begin(), results[chain].end(), Result<std::string>(fail(multi.error())));
      }
      return;
    }
    size_t slots = std::min({chains.size(), maxSlots / runners, static_cast<size_t>(connections)});
    platform::prepareHugeHeap(std::min(slots * heapPerSlot, maxRunnerHeap));
    ChainRunner(**curl, **multi, apiKey_, options_.idleLimit, chains, queue, slots, connections, results, ahead,
                std::move(secondThread))
        .run();
  };
  std::thread second;
  std::function<void()> startSecond;
  if (runners == 2) {
    startSecond = [&] {
      try {
        second = std::thread(run, nullptr);
      } catch (const std::system_error&) {
        // No thread to be had: the first runner goes on with every chain.
      }
    };
  }
  run(startSecond);
  if (second.joinable()) second.join();
  return results;
}

}  // namespace quorvel::httpapi
