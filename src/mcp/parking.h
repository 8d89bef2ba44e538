// Where the idle threads of the tool server's pool wait for something to do. Each nudge wakes one of them; and
// where the system can watch the input for them, input arriving wakes one of them only, so that a thread that
// has read a request need not wake another to read on while it runs the request: the next request wakes a
// waiting thread itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvel::mcp {

class Parking {
 public:
  enum class Wake { input, nudge, closed };

  Parking();
  ~Parking();
  Parking(const Parking&) = delete;
  Parking& operator=(const Parking&) = delete;

  // The input that watchInput() watches from now on; not watched before that is called.
  void setInput(int fd);
  // Watches the input once: when it is readable or has ended, one parked thread (or the next to park) wakes with
  // Wake::input. False where the system cannot watch it so (Windows, a regular file); nudge instead. Not to be
  // called by two threads at once.
  bool watchInput();
  // Wakes one parked thread, or the next to park.
  void nudge();
  // Waits for input watched, a nudge, or close().
  Wake park();
  // From now on every park() gives Wake::closed at once.
  void close();

 private:
  // What the system offers to wait on (an epoll set on Linux); null where nudges are only counted.
  struct System;
  std::unique_ptr<System> system_;

  // Nudges counted under a mutex, where the system offers nothing better.
  void countNudge();
  Wake waitCounted();
  void closeCounted();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t pending_ = 0;
  bool closed_ = false;
};

}  // namespace quorvel::mcp
