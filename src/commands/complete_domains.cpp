/*
 * Runs the domain search for shell completion on a detached thread and waits for it only up to a
 * time limit. The Handover is shared between the waiting caller and the thread, so whichever side
 * finishes last frees it. The thread owns the moved session and its own copy of the prefix.
 */
#include "commands/complete_domains.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/common.h"
#include "commands/domains.h"

namespace quorvel::commands {

namespace {

// What the fetching thread hands over; shared, since the thread may outlive the wait.
struct Handover {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::vector<std::string> names;
};

std::vector<std::string> fetchNames(const httpapi::Session& session, const std::string& prefix) {
  std::vector<std::string> names;
  auto domains = readEach<httpapi::Domain>(session, "/domains", searchFilter(prefix));
  // A failed listing becomes an empty list rather than an error, so completion stays silent.
  if (!domains) return names;
  for (auto& domain : *domains) names.push_back(std::move(domain.Name));
  return names;
}

}  // namespace

cli::DomainNames completeDomainNames(std::string_view prefix, std::chrono::milliseconds timeLimit) {
  auto session = openSession();
  if (!session) return {};
  auto handover = std::make_shared<Handover>();
  std::thread([handover, session = std::move(*session), prefix = std::string(prefix)] {
    auto names = fetchNames(session, prefix);
    std::lock_guard lock(handover->mutex);
    handover->names = std::move(names);
    handover->done = true;
    handover->finished.notify_all();
  }).detach();
  std::unique_lock lock(handover->mutex);
  // done is set under the mutex, so the predicate still sees it if the thread finished before the
  // wait began. On timeout, the true reports that the wait ran out.
  if (!handover->finished.wait_for(lock, timeLimit, [&] { return handover->done; })) return {{}, true};
  return {std::move(handover->names), false};
}

}  // namespace quorvel::commands
