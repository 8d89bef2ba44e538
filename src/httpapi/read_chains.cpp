// Session::ReadChains: every chain in flight at once on libcurl multi handles (one per few hundred chains), each
// chain's requests one after the other. HTTP/2 connections are shared (multiplexed); over HTTP/1.1 each chain
// has its own connection, with no cap on their number.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "httpapi/answer_outcome.h"
#include "httpapi/session.h"
#include "httpapi/transfer.h"
#include "httpapi/transport.h"

namespace quorvel::httpapi {
namespace {

using Clock = std::chrono::steady_clock;

// Longest wait in the multi loop before looking again at the retries that are due.
constexpr int maxPollMillis = 1000;

// Thousands of simultaneous connections need as many descriptors as the system allows this process.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  // An unlimited hard limit is more than the kernel grants a process; ask for a large finite number instead.
  // A refusal leaves the old limit, which may still do.
  raised.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 20));
  setrlimit(RLIMIT_NOFILE, &raised);
}

bool isHTTPS(std::string_view url) { return startsWithIgnoringCase(url, "https://"); }

// One chain's progress: which of its paths is being read, and whether that read is already the retry.
struct ChainRun {
  size_t chain = 0;
  size_t step = 0;
  bool retried = false;
  bool inMulti = false;
  Clock::time_point wakeAt;
  std::unique_ptr<Transfer> transfer;
};

using Results = std::vector<std::vector<Result<std::string>>>;

class ChainRunner {
 public:
  ChainRunner(const CurlApi& curl, CURLM* multi, std::string_view apiKey, std::chrono::milliseconds idleLimit,
              const std::vector<std::vector<std::string>>& chains, Results& results)
      : curl_(curl), multi_(multi), apiKey_(apiKey), idleLimit_(idleLimit), chains_(chains), results_(results),
        runs_(chains.size()) {}

  ~ChainRunner() {
    for (ChainRun& run : runs_) {
      if (run.inMulti) curl_.multi_remove_handle(multi_, run.transfer->handle());
    }
    runs_.clear();  // every easy handle goes before the multi handle
    curl_.multi_cleanup(multi_);
  }

  void run() {
    for (size_t i = 0; i < runs_.size(); ++i) {
      runs_[i].chain = i;
      begin(runs_[i]);
    }
    while (inFlight_ > 0 || !waiting_.empty()) {
      int running = 0;
      if (CURLMcode code = curl_.multi_perform(multi_, &running); code != CURLM_OK) return abandon(code);
      int queued = 0;
      while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* handle = message->easy_handle;
        CURLcode result = message->data.result;
        void* run = nullptr;
        curl_.easy_getinfo(handle, CURLINFO_PRIVATE, &run);
        finished(*static_cast<ChainRun*>(run), result);
      }
      wakeDue();
      if (inFlight_ == 0 && waiting_.empty()) break;
      if (CURLMcode code = curl_.multi_poll(multi_, nullptr, 0, pollMillis(), nullptr); code != CURLM_OK) {
        return abandon(code);
      }
    }
  }

 private:
  // Starts the run's current request; a request that cannot start gets its error and the next one starts.
  void begin(ChainRun& run) {
    const std::vector<std::string>& paths = chains_[run.chain];
    while (run.step < paths.size()) {
      Result<void> started = start(run, paths[run.step]);
      if (started) return;
      results_[run.chain][run.step] = fail(started.error());
      ++run.step;
      run.retried = false;
    }
  }

  Result<void> start(ChainRun& run, const std::string& path) {
    if (!run.transfer) {
      auto created = Transfer::create(curl_);
      if (!created) return fail(created.error());
      run.transfer = std::move(*created);
    }
    Request request{"GET", BaseURL() + path, nullptr, {}, apiKey_, idleLimit_};
    if (auto prepared = run.transfer->prepare(request); !prepared) return prepared;
    CURL* handle = run.transfer->handle();
    curl_.easy_setopt(handle, CURLOPT_PRIVATE, static_cast<void*>(&run));
    // Over HTTPS, wait for a connection that can carry many streams rather than open one per chain.
    if (isHTTPS(request.url)) curl_.easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
    if (CURLMcode code = curl_.multi_add_handle(multi_, handle); code != CURLM_OK) {
      return fail(Error::wrap("could not reach the API: ", Error(curl_.multi_strerror(code))));
    }
    run.inMulti = true;
    ++inFlight_;
    return {};
  }

  // A transfer ended: a 429 to retry waits for its time; anything else settles the request.
  void finished(ChainRun& run, CURLcode code) {
    curl_.multi_remove_handle(multi_, run.transfer->handle());
    run.inMulti = false;
    --inFlight_;
    Result<Answer> answer = run.transfer->finish(code);
    if (answer && !run.retried) {
      if (auto delay = retryDelay(*answer)) {
        run.retried = true;
        run.wakeAt = Clock::now() + *delay;
        waiting_.push_back(&run);
        return;
      }
    }
    results_[run.chain][run.step] = answer ? answerResult(std::move(*answer)) : fail(answer.error());
    ++run.step;
    run.retried = false;
    begin(run);
  }

  // Sends again, unchanged, the requests whose retry time has come.
  void wakeDue() {
    Clock::time_point now = Clock::now();
    auto due = std::stable_partition(waiting_.begin(), waiting_.end(),
                                     [&](const ChainRun* run) { return run->wakeAt > now; });
    std::vector<ChainRun*> woken(due, waiting_.end());
    waiting_.erase(due, waiting_.end());
    for (ChainRun* run : woken) {
      if (Result<void> started = start(*run, chains_[run->chain][run->step]); !started) {
        results_[run->chain][run->step] = fail(started.error());
        ++run->step;
        run->retried = false;
        begin(*run);
      }
    }
  }

  // Until the next retry is due, at most maxPollMillis; libcurl shortens it for its own timers.
  int pollMillis() const {
    if (waiting_.empty()) return maxPollMillis;
    Clock::time_point next = (*std::min_element(waiting_.begin(), waiting_.end(), [](auto* a, auto* b) {
                               return a->wakeAt < b->wakeAt;
                             }))->wakeAt;
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(millis, 0, maxPollMillis));
  }

  // The multi handle failed as a whole: every request not yet answered gets its error.
  void abandon(CURLMcode code) {
    Error error = Error::wrap("could not reach the API: ", Error(curl_.multi_strerror(code)));
    for (ChainRun& run : runs_) {
      for (size_t step = run.step; step < chains_[run.chain].size(); ++step) results_[run.chain][step] = fail(error);
    }
  }

  const CurlApi& curl_;
  CURLM* multi_;
  std::string_view apiKey_;
  std::chrono::milliseconds idleLimit_;
  const std::vector<std::vector<std::string>>& chains_;
  Results& results_;
  std::vector<ChainRun> runs_;  // never resized after construction: transfers point at their run
  std::vector<ChainRun*> waiting_;
  size_t inFlight_ = 0;
};

// Every request of chains run on a multi handle of its own, in this thread.
Results runChains(const CurlApi& curl, std::string_view apiKey, std::chrono::milliseconds idleLimit,
                  const std::vector<std::vector<std::string>>& chains) {
  Results results;
  results.reserve(chains.size());
  for (const auto& chain : chains) results.emplace_back(chain.size(), Result<std::string>(std::string()));
  CURLM* multi = curl.multi_init();
  if (multi == nullptr) {
    Error error("could not reach the API: libcurl could not make a multi handle");
    for (auto& chain : results) std::fill(chain.begin(), chain.end(), Result<std::string>(fail(error)));
    return results;
  }
  curl.multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  ChainRunner(curl, multi, apiKey, idleLimit, chains, results).run();
  return results;
}

}  // namespace

std::vector<std::vector<Result<std::string>>> Session::ReadChains(
    const std::vector<std::vector<std::string>>& chains) const {
  auto curl = loadedCurl();
  if (!curl) {
    Results results;
    for (const auto& chain : chains) results.emplace_back(chain.size(), Result<std::string>(fail(curl.error())));
    return results;
  }
  raiseOpenFileLimit();
  // libcurl walks all the connections of a multi handle at each transfer's start and end, which over HTTP/1.1
  // (a connection per chain) costs time that grows with the square of the chains. Beyond a few hundred chains
  // they are spread over several multi handles, each on a thread of its own; all still start at once.
  constexpr size_t chainsPerHandle = 400;
  if (chains.size() <= chainsPerHandle) return runChains(**curl, apiKey_, options_.idleLimit, chains);
  std::vector<std::vector<std::vector<std::string>>> shards;
  for (size_t first = 0; first < chains.size(); first += chainsPerHandle) {
    auto last = chains.begin() + static_cast<long>(std::min(chains.size(), first + chainsPerHandle));
    shards.emplace_back(chains.begin() + static_cast<long>(first), last);
  }
  std::vector<Results> shardResults(shards.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < shards.size(); ++i) {
    threads.emplace_back([&, i] { shardResults[i] = runChains(**curl, apiKey_, options_.idleLimit, shards[i]); });
  }
  for (auto& thread : threads) thread.join();
  Results results;
  results.reserve(chains.size());
  for (auto& shard : shardResults) std::move(shard.begin(), shard.end(), std::back_inserter(results));
  return results;
}

}  // namespace quorvel::httpapi
