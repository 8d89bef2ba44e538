#include "mcp/parking.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quorvel::mcp {
namespace {

// What an epoll event stands for.
enum Tag : std::uint32_t { inputTag, nudgeTag, closedTag };

}  // namespace

// One epoll set the parked threads all wait on: the input, armed for one event at a time (EPOLLONESHOT, so that
// it wakes one thread only); a semaphore eventfd that counts nudges, each taken by one thread; and an eventfd
// that, once written, stays readable and wakes every thread.
struct Parking::System {
  int epoll = -1, nudges = -1, closed = -1;
  int input = -1;
  bool inputAdded = false;     // the input is in the set (armed or spent)
  bool inputWatchable = true;  // the set took it, or it has not been tried

  bool add(int fd, std::uint32_t events, Tag tag) {
    epoll_event event{};
    event.events = events;
    event.data.u32 = tag;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
  }

  System() {
    epoll = epoll_create1(EPOLL_CLOEXEC);
    nudges = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    closed = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }

  bool usable() {
    return epoll >= 0 && nudges >= 0 && closed >= 0 && add(nudges, EPOLLIN, nudgeTag) && add(closed, EPOLLIN, closedTag);
  }

  ~System() {
    for (int fd : {epoll, nudges, closed}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

// Where the epoll set cannot be made (no descriptors left), nudges are counted and the input is never watched.
Parking::Parking() : system_(std::make_unique<System>()) {
  if (!system_->usable()) system_.reset();
}

Parking::~Parking() = default;

void Parking::setInput(int fd) {
  if (!system_) return;
  System& s = *system_;
  if (s.inputAdded) epoll_ctl(s.epoll, EPOLL_CTL_DEL, s.input, nullptr);
  s.input = fd;
  s.inputAdded = false;
  s.inputWatchable = true;
}

bool Parking::watchInput() {
  if (!system_) return false;
  System& s = *system_;
  if (s.input < 0 || !s.inputWatchable) return false;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.u32 = inputTag;
  if (epoll_ctl(s.epoll, s.inputAdded ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, s.input, &event) == 0) {
    s.inputAdded = true;
    return true;
  }
  // A regular file or /dev/null (EPERM) is never watched; any other refusal is taken the same way.
  s.inputWatchable = false;
  return false;
}

void Parking::nudge() {
  if (!system_) return countNudge();
  const std::uint64_t one = 1;
  while (write(system_->nudges, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

Parking::Wake Parking::park() {
  if (!system_) return waitCounted();
  System& s = *system_;
  for (;;) {
    epoll_event event{};
    int ready = epoll_wait(s.epoll, &event, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wake::closed;
    if (ready == 0) continue;
    if (event.data.u32 == closedTag) return Wake::closed;
    if (event.data.u32 == inputTag) return Wake::input;
    std::uint64_t taken = 0;
    // Another thread may have taken this nudge first.
    if (read(s.nudges, &taken, sizeof taken) == sizeof taken) return Wake::nudge;
  }
}

void Parking::close() {
  if (!system_) return closeCounted();
  const std::uint64_t one = 1;
  while (write(system_->closed, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace quorvel::mcp
