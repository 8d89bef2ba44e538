#include "sandbox/http_loop.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

namespace quorvel::sandbox {
namespace {

using Clock = std::chrono::steady_clock;

// Event ids below firstConnection are the loop's own descriptors.
constexpr uint64_t listenerId = 0;
constexpr uint64_t wakeId = 1;
constexpr uint64_t firstConnection = 2;

constexpr size_t readChunk = 64 * 1024;
// A connection's next requests are not answered while this much of its answers waits to go out.
constexpr size_t outputHigh = 1024 * 1024;
// Connections are watched edge-triggered, so that a request waiting for its delay or its turn needs no change of
// what epoll watches: the loop reads whatever comes, up to this much beyond what it has taken.
constexpr uint32_t watched = EPOLLIN | EPOLLRDHUP | EPOLLET;
// After a closing answer, how long what the client still sends is read and dropped, so that the client reads the
// answer instead of a reset.
constexpr auto lingerTime = std::chrono::seconds(2);
// When the process has no descriptor left for a new connection, accepting pauses this long (or until one closes).
constexpr auto acceptPause = std::chrono::milliseconds(100);

enum class TimerKind { Delay, Deadline, Accept };

struct Timer {
  Clock::time_point at;
  uint64_t connection;
  TimerKind kind;
  bool operator>(const Timer& other) const { return at > other.at; }
};

struct Connection {
  Connection(int socket, HttpLimits limits) : fd(socket), reader(limits) {}
  ~Connection() { ::close(fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd;
  std::string in;      // received; in[0, taken) has been taken by requests
  size_t taken = 0;
  std::string out;     // answers; out[0, sent) has gone
  size_t sent = 0;
  RequestReader reader;
  // The answer to the latest request, made as soon as the request was read and held until its delay is over (so
  // that making it takes none of the delay's time); the connection closes after it when heldCloses.
  std::string held;
  bool holding = false;
  bool heldCloses = false;
  bool continued = false;              // "100 Continue" went out for the request under way
  bool closing = false;                // closes once out has gone
  bool lingering = false;              // output shut; input is read and dropped until the client closes
  bool peerClosed = false;             // the client will send nothing more
  bool readable = false;               // input may be waiting that the loop has not read (edge-triggered)
  bool finSeen = false;                // epoll told that the client's end has come
  Clock::time_point deadline;          // closed then, unless a request waits for its delay
  bool deadlineQueued = false;
  bool watchingOutput = false;         // EPOLLOUT too, while answers wait for room to go out

  size_t unsent() const { return out.size() - sent; }
};

}  // namespace

struct HttpLoop::State {
  HttpHandlers handlers;
  HttpLoopOptions options;
  int epoll = -1;
  int wake = -1;
  int listener = -1;
  bool accepting = true;
  uint64_t nextId = firstConnection;
  Clock::time_point now = Clock::now();
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
  std::unique_ptr<char[]> scratch = std::make_unique<char[]>(readChunk);
  bool precise = true;  // epoll_pwait2 is there (Linux 5.11 and later)

  State(HttpHandlers h, HttpLoopOptions o) : handlers(std::move(h)), options(o) {
    epoll = epoll_create1(EPOLL_CLOEXEC);
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = wakeId;
    epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
  }

  ~State() {
    connections.clear();
    for (int fd : {listener, wake, epoll}) {
      if (fd >= 0) ::close(fd);
    }
  }

  Connection* find(uint64_t id) {
    auto found = connections.find(id);
    return found == connections.end() ? nullptr : found->second.get();
  }

  void close(uint64_t id) {
    connections.erase(id);
    if (!accepting) resumeAccepting();
  }

  // Input is read up to the largest request (with the next one's start) beyond what requests have taken.
  size_t inputCap() const { return options.limits.head + options.limits.body + readChunk; }

  bool wantsInput(const Connection& c) const {
    return c.readable && !c.peerClosed && (c.lingering || (!c.closing && c.in.size() - c.taken < inputCap()));
  }

  // EPOLLOUT is watched only while answers wait for room: it would otherwise wake the loop at every ACK.
  void watchOutput(uint64_t id, Connection& c) {
    bool wanted = c.unsent() > 0;
    if (wanted == c.watchingOutput) return;
    epoll_event event{};
    event.events = watched | (wanted ? static_cast<uint32_t>(EPOLLOUT) : 0u);
    event.data.u64 = id;
    epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &event);
    c.watchingOutput = wanted;
  }

  void queueDeadline(uint64_t id, Connection& c) {
    if (c.deadlineQueued) return;
    timers.push({c.deadline, id, TimerKind::Deadline});
    c.deadlineQueued = true;
  }

  void pauseAccepting() {
    epoll_event event{};
    event.data.u64 = listenerId;
    epoll_ctl(epoll, EPOLL_CTL_MOD, listener, &event);
    accepting = false;
    timers.push({now + acceptPause, 0, TimerKind::Accept});
  }

  void resumeAccepting() {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = listenerId;
    epoll_ctl(epoll, EPOLL_CTL_MOD, listener, &event);
    accepting = true;
  }

  void acceptAll() {
    for (int i = 0; i < 256 && accepting; ++i) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting();
        return;
      }
      auto c = std::make_unique<Connection>(fd, options.limits);
      uint64_t id = nextId++;
      epoll_event event{};
      event.events = watched;
      event.data.u64 = id;
      if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) continue;
      c->deadline = now + options.idle;
      queueDeadline(id, *c);
      connections.emplace(id, std::move(c));
    }
  }

  // Reads what has come, up to the input cap; false when the connection failed.
  bool receive(Connection& c) {
    while (wantsInput(c)) {
      ssize_t got = recv(c.fd, scratch.get(), readChunk, 0);
      if (got > 0) {
        if (!c.lingering) c.in.append(scratch.get(), static_cast<size_t>(got));
        // A short read took all there was: what comes later is a new edge. After the client's end, read on to it.
        if (static_cast<size_t>(got) < readChunk && !c.finSeen) c.readable = false;
        continue;
      }
      if (got == 0) {
        c.peerClosed = true;
        c.readable = false;
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        c.readable = false;
      } else {
        return false;
      }
    }
    return true;
  }

  // Sends what it can of the answers; false when the connection failed.
  bool send(Connection& c) {
    while (c.unsent() > 0) {
      ssize_t put = ::send(c.fd, c.out.data() + c.sent, c.unsent(), MSG_NOSIGNAL);
      if (put >= 0) {
        c.sent += static_cast<size_t>(put);
      } else if (errno != EINTR) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return false;
      }
    }
    if (c.unsent() == 0) {
      c.out.clear();
      c.sent = 0;
    }
    return true;
  }

  // Appends the request's answer to out; tells whether the connection closes after it.
  bool respond(std::string& out, const HttpRequest& request) {
    HttpResponse response;
    try {
      response = handlers.answer(request);
    } catch (const std::exception& failure) {
      response = handlers.refusal(500, failure.what());
    }
    if (request.http10 && request.keepAlive) response.headers.emplace_back("Connection", "keep-alive");
    appendResponse(out, response, !request.keepAlive, request.method == "HEAD");
    return !request.keepAlive;
  }

  // Reads what came, answers the requests it can, sends, and closes the connection when it is done.
  void advance(uint64_t id, Connection& c) {
    // Reads, answers and sends in turns while the input cap (not the end of the input) stopped the reading, or
    // answers waiting to go out (not the end of the requests) stopped the answering and have gone since.
    while (true) {
      if (!receive(c)) return close(id);
      bool heldByOutput = answerWhatCame(id, c);
      if (!send(c)) return close(id);
      if (!wantsInput(c) && !(heldByOutput && c.unsent() < outputHigh)) break;
    }
    if (c.closing && !c.lingering && c.unsent() == 0) {
      shutdown(c.fd, SHUT_WR);
      c.lingering = true;
      c.in.clear();
      c.taken = 0;
      c.deadline = now + lingerTime;
      if (!receive(c)) return close(id);
    }
    // A request the client left unfinished is dropped with the connection.
    bool done = c.lingering ? c.peerClosed : c.peerClosed && !c.holding && c.unsent() == 0;
    if (done) return close(id);
    if (!c.lingering) c.deadline = now + options.idle;
    queueDeadline(id, c);
    watchOutput(id, c);
  }

  // Marks a request's bytes taken; they are dropped from the buffer when all is taken or they are most of it, so
  // that many pipelined requests do not move what follows them once each.
  static void take(Connection& c, size_t length) {
    c.taken += length;
    if (c.taken == c.in.size()) {
      c.in.clear();
      c.taken = 0;
    } else if (c.taken > readChunk && c.taken > c.in.size() / 2) {
      c.in.erase(0, c.taken);
      c.taken = 0;
    }
  }

  // Answers the whole requests the connection has sent, in order, until one waits for its delay; true when it
  // stopped for the answers waiting to go out.
  bool answerWhatCame(uint64_t id, Connection& c) {
    while (!c.holding && !c.closing && !c.lingering) {
      if (c.unsent() >= outputHigh) return true;
      RequestReader::Step step = c.reader.next(std::string_view(c.in).substr(c.taken));
      if (step.kind == RequestReader::Step::More) {
        if (step.wantsContinue && !c.continued) {
          c.out += "HTTP/1.1 100 Continue\r\n\r\n";
          c.continued = true;
        }
        break;
      }
      if (step.kind == RequestReader::Step::Refused) {
        appendResponse(c.out, handlers.refusal(step.status, step.detail), true, false);
        c.closing = true;
        c.in.clear();
        c.taken = 0;
        break;
      }
      take(c, step.length);
      c.continued = false;
      if (options.delay.count() > 0) {
        // The delay counts from now, read again here: the loop's time may be some way behind.
        Clock::time_point due = Clock::now() + options.delay;
        c.heldCloses = respond(c.held, step.request);
        c.holding = true;
        timers.push({due, id, TimerKind::Delay});
        break;
      }
      if (respond(c.out, step.request)) c.closing = true;
    }
    return false;
  }

  void onEvent(uint64_t id, uint32_t events) {
    Connection* c = find(id);
    if (c == nullptr) return;
    if (events & (EPOLLERR | EPOLLHUP)) return close(id);
    if (events & (EPOLLIN | EPOLLRDHUP)) c->readable = true;
    if (events & EPOLLRDHUP) c->finSeen = true;
    advance(id, *c);
  }

  // Runs the timers that are due. The clock is read again before each one, since answering takes time, and a
  // delay that starts during that time must be counted from when it starts.
  void runTimers() {
    now = Clock::now();
    while (!timers.empty() && timers.top().at <= now) {
      Timer timer = timers.top();
      timers.pop();
      if (timer.kind == TimerKind::Accept) {
        if (!accepting) resumeAccepting();
        continue;
      }
      Connection* c = find(timer.connection);
      if (c == nullptr) continue;
      if (timer.kind == TimerKind::Delay) {
        if (c->out.empty()) {
          c->out.swap(c->held);
        } else {
          c->out += c->held;
        }
        c->held.clear();
        c->holding = false;
        if (c->heldCloses) c->closing = true;
        advance(timer.connection, *c);
        now = Clock::now();
        continue;
      }
      c->deadlineQueued = false;
      if (c->holding && !c->lingering) c->deadline = std::max(c->deadline, now + options.idle);
      if (c->deadline > now) {
        queueDeadline(timer.connection, *c);
      } else {
        close(timer.connection);
      }
    }
  }

  // How long to wait for events: until the first timer is due, at most an hour; none when no timer waits.
  std::optional<Clock::duration> waitTime() const {
    if (timers.empty()) return std::nullopt;
    return std::clamp<Clock::duration>(timers.top().at - Clock::now(), Clock::duration::zero(), std::chrono::hours(1));
  }

  // Waits for events as long as waitTime says, to the microsecond where the system can (a timer waited for in
  // whole milliseconds would answer up to one late).
  int waitForEvents(std::vector<epoll_event>& events) {
    std::optional<Clock::duration> wait = waitTime();
    int capacity = static_cast<int>(events.size());
    if (precise) {
      timespec timeout{};
      if (wait) {
        auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
        timeout.tv_sec = static_cast<time_t>(nanos / 1000000000);
        timeout.tv_nsec = static_cast<long>(nanos % 1000000000);
      }
      int ready = epoll_pwait2(epoll, events.data(), capacity, wait ? &timeout : nullptr, nullptr);
      if (ready >= 0 || errno != ENOSYS) return ready;
      precise = false;
    }
    int millis = wait ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count()) : -1;
    return epoll_wait(epoll, events.data(), capacity, millis);
  }
};

HttpLoop::HttpLoop(HttpHandlers handlers, HttpLoopOptions options)
    : state_(std::make_unique<State>(std::move(handlers), options)) {}

HttpLoop::~HttpLoop() = default;

int HttpLoop::listen(const std::string& address, int port) {
  State& state = *state_;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) != 0) return 0;
  int listener = -1;
  for (addrinfo* at = found; at != nullptr && listener < 0; at = at->ai_next) {
    listener = socket(at->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) continue;
    // SO_REUSEADDR lets a restarted sandbox listen while old connections linger. SO_REUSEPORT is left off: it
    // would let a second sandbox bind the same port and take half of the requests with another key.
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Answers go out as soon as they are made. Accepted connections inherit this on Linux, which spares a
    // system call for each of them.
    setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (bind(listener, at->ai_addr, at->ai_addrlen) != 0 || ::listen(listener, SOMAXCONN) != 0) {
      ::close(listener);
      listener = -1;
    }
  }
  freeaddrinfo(found);
  if (listener < 0) return 0;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = listenerId;
  epoll_ctl(state.epoll, EPOLL_CTL_ADD, listener, &event);
  state.listener = listener;
  return boundPort;
}

void HttpLoop::run() {
  State& state = *state_;
  std::vector<epoll_event> events(256);
  while (true) {
    int ready = state.waitForEvents(events);
    if (ready < 0 && errno != EINTR) break;
    bool stopping = false;
    // Each event is handled at the time it is handled, not when the wait ended: a delay starts when its request
    // is read. Timers that fall due while a large batch is handled run between its events, not after all of it.
    for (int i = 0; i < ready; ++i) {
      uint64_t id = events[i].data.u64;
      state.now = Clock::now();
      if (id == wakeId) {
        stopping = true;
      } else if (id == listenerId) {
        state.acceptAll();
      } else {
        state.onEvent(id, events[i].events);
      }
      state.runTimers();
    }
    if (stopping) break;
    state.runTimers();
  }
  // Whoever is still connected sees the connection close.
  state.connections.clear();
  if (state.listener >= 0) {
    ::close(state.listener);
    state.listener = -1;
  }
}

void HttpLoop::stop() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(state_->wake, &one, sizeof one);
}

}  // namespace quorvel::sandbox
