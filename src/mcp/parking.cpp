/*
 * Counts nudges under the mutex when no system wait set exists: each waiter takes one nudge, and
 * closing wakes every waiter.
 */
#include "mcp/parking.h"

namespace quorvel::mcp {

void Parking::countNudge() {
  {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  changed_.notify_one();
}

Parking::Wake Parking::waitCounted() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || pending_ > 0; });
  // Once closed, nudges still counted are never taken.
  if (closed_) return Wake::closed;
  --pending_;
  return Wake::nudge;
}

void Parking::closeCounted() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace quorvel::mcp
