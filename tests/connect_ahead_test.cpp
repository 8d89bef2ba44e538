// Connections opened ahead of the chains, against a loopback server that counts its connections and the requests
// on each, and closes on demand the connections that have sent nothing: the chains take the sockets that are
// still open, the ones the server closed are never sent on, and none is left open.
#include "httpapi/connect_ahead.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "httpapi/session.h"

namespace quorvel::httpapi {
namespace {

using namespace std::chrono_literals;

// Answers every GET with its path as a JSON string, on kept-alive connections; a path that begins with /v1/slow
// 20 ms late, as a server whose listing keeps the client waiting.
class CountingServer {
 public:
  CountingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 128) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingServer() {
    stopping_ = true;
    thread_.join();
    for (const auto& [fd, connection] : connections_) close(fd);
    close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  int port() const { return port_; }

  // Connections accepted so far, open or not.
  size_t accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Connections still open on the server's side.
  size_t open() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  // Requests that came on the connections accepted first, `first` of them at most.
  size_t requestsOnFirst(size_t first) {
    std::lock_guard lock(mutex_);
    return sumUpTo(std::min(first, requestsByOrder_.size()));
  }
  // Closes the `count` connections accepted last that have sent nothing.
  void closeNewestSilent(size_t count) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<size_t, int>> silent;  // accept order, descriptor
    for (const auto& [fd, connection] : connections_) {
      if (requestsByOrder_[connection.order] == 0) silent.push_back({connection.order, fd});
    }
    std::sort(silent.rbegin(), silent.rend());
    for (size_t i = 0; i < count && i < silent.size(); ++i) {
      close(silent[i].second);
      connections_.erase(silent[i].second);
    }
  }

  // Waits (at most a few seconds) until the predicate holds; whether it does.
  template <class Predicate>
  bool waitFor(Predicate holds) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      if (holds()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return holds();
  }

 private:
  struct Connection {
    size_t order = 0;
    std::string received;
  };

  size_t sumUpTo(size_t count) const {
    size_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += requestsByOrder_[i];
    return sum;
  }

  void serve() {
    while (!stopping_) {
      std::vector<pollfd> watched{{listener_, POLLIN, 0}};
      {
        std::lock_guard lock(mutex_);
        for (const auto& [fd, connection] : connections_) watched.push_back({fd, POLLIN, 0});
      }
      if (poll(watched.data(), watched.size(), 10) <= 0) continue;
      std::lock_guard lock(mutex_);
      for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
        connections_[fd].order = accepted_++;
        requestsByOrder_.push_back(0);
      }
      for (size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents == 0) continue;
        auto found = connections_.find(watched[i].fd);
        if (found != connections_.end()) readFrom(found->first, found->second);
      }
    }
  }

  void readFrom(int fd, Connection& connection) {
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        connections_.erase(fd);
      }
      return;
    }
    connection.received.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = connection.received.find("\r\n\r\n")) != std::string::npos;) {
      std::string head = connection.received.substr(0, end);
      connection.received.erase(0, end + 4);
      size_t pathStart = head.find(' ') + 1;
      std::string body(1, '"');
      body.append(head, pathStart, head.find(' ', pathStart) - pathStart).push_back('"');
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
      ++requestsByOrder_[connection.order];
      if (body.starts_with("\"/v1/slow")) std::this_thread::sleep_for(20ms);
      [[maybe_unused]] ssize_t sent = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::map<int, Connection> connections_;  // by descriptor
  std::vector<size_t> requestsByOrder_;    // requests on each connection, by accept order
  size_t accepted_ = 0;
  std::thread thread_;
};

class ConnectAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("QUORVEL_API_URL");
    if (old != nullptr) oldURL_ = old;
    setenv("QUORVEL_API_URL", server.url().c_str(), 1);
  }
  void TearDown() override {
    if (oldURL_) {
      setenv("QUORVEL_API_URL", oldURL_->c_str(), 1);
    } else {
      unsetenv("QUORVEL_API_URL");
    }
  }

  CountingServer server;
  std::optional<std::string> oldURL_;
};

TEST_F(ConnectAheadTest, ChainsTakeTheOpenSocketsAndNeverTheClosedOnes) {
  {
    Session session = Session::Open("qk_test_secret");
    ASSERT_TRUE(session.Read("/slow/domains"));  // the listing's connection: the first accepted
    auto ahead = session.ConnectAheadForChains();
    ASSERT_NE(ahead, nullptr);
    ahead->reach(3);
    ahead->reach(6);
    ahead->reach(2);  // never fewer than already opened
    ASSERT_TRUE(server.waitFor([&] { return server.accepted() == 7; })) << server.accepted();
    // The server drops the three opened last, which a chain would take first, before any request comes on them.
    server.closeNewestSilent(3);
    std::this_thread::sleep_for(100ms);  // for the client's end to see the close

    std::vector<std::vector<std::string>> chains;
    for (int i = 0; i < 6; ++i) {
      std::string path = "/domains/d" + std::to_string(i);
      chains.push_back({path + "/aliases/count", path + "/rules/count"});
    }
    auto results = session.ReadChains(chains, ahead.get());
    for (size_t i = 0; i < chains.size(); ++i) {
      for (size_t step = 0; step < 2; ++step) {
        ASSERT_TRUE(results[i][step]) << i << "/" << step << ": " << results[i][step].error().message();
        EXPECT_EQ(*results[i][step], "\"/v1" + chains[i][step] + "\"");
      }
    }
    // The three still open carried chains; the server got every request, none on a closed connection.
    EXPECT_GT(server.requestsOnFirst(7), 1u);
    EXPECT_EQ(server.requestsOnFirst(server.accepted()), 13u);
  }
  // Session, chains and sockets opened ahead gone: every connection has been closed by the client.
  EXPECT_TRUE(server.waitFor([&] { return server.open() == 0; })) << server.open() << " left open";
}

TEST_F(ConnectAheadTest, AnotherAddressClosesEverySocketHeld) {
  Session session = Session::Open("qk_test_secret");
  ASSERT_TRUE(session.Read("/slow/domains"));
  auto ahead = session.ConnectAheadForChains();
  ahead->reach(4);
  ASSERT_TRUE(server.waitFor([&] { return server.accepted() == 5; }));

  // libcurl asking for another port (a proxy, another address of the host) gets a socket of its own.
  sockaddr_in other{};
  other.sin_family = AF_INET;
  other.sin_port = htons(static_cast<uint16_t>(server.port() == 1 ? 2 : server.port() - 1));
  other.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  curl_sockaddr asked{AF_INET, SOCK_STREAM, IPPROTO_TCP, sizeof other, {}};
  std::memcpy(&asked.addr, &other, sizeof other);
  EXPECT_EQ(ahead->take(asked), CURL_SOCKET_BAD);
  EXPECT_FALSE(ahead->holding());

  // Nothing is kept for a later ask at the right address either, and more are not opened.
  std::memcpy(&asked.addr, &other, sizeof other);
  reinterpret_cast<sockaddr_in*>(&asked.addr)->sin_port = htons(static_cast<uint16_t>(server.port()));
  EXPECT_EQ(ahead->take(asked), CURL_SOCKET_BAD);
  ahead->reach(8);
  EXPECT_FALSE(ahead->holding());
  // Only the listing's connection stays open.
  EXPECT_TRUE(server.waitFor([&] { return server.open() == 1; })) << server.open();
  EXPECT_EQ(server.accepted(), 5u);
}

// A listing answered at once leaves no time to fill, and chains answered as fast open few connections.
TEST_F(ConnectAheadTest, NoneWhileTheListingIsAnsweredAtOnce) {
  Session session = Session::Open("qk_test_secret");
  ASSERT_TRUE(session.Read("/domains"));
  auto ahead = session.ConnectAheadForChains();
  ASSERT_NE(ahead, nullptr);
  ahead->reach(4);
  EXPECT_FALSE(ahead->holding());
  // Once the listing is slow, they are opened after all.
  ASSERT_TRUE(session.Read("/slow/domains"));
  ahead->reach(4);
  EXPECT_TRUE(ahead->holding());
  EXPECT_TRUE(server.waitFor([&] { return server.accepted() == 5; })) << server.accepted();
}

TEST_F(ConnectAheadTest, NoneOverHTTPS) {
  setenv("QUORVEL_API_URL", ("https://127.0.0.1:" + std::to_string(server.port()) + "/v1").c_str(), 1);
  EXPECT_EQ(Session::Open("qk_test_secret").ConnectAheadForChains(), nullptr);
}

}  // namespace
}  // namespace quorvel::httpapi
