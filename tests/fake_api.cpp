#include "fake_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel::testing {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Every route of every method: regex_match against the decoded path, which may hold any character.
constexpr const char* anyPath = R"([\s\S]*)";

// httplib listens with a backlog of 5; fifty clients connecting at once would wait a second each for the
// kernel to take their connection on a retry.
class Server : public httplib::Server {
 public:
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

}  // namespace

std::string Recorded::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return "";
}

struct FakeAPI::State {
  struct Expectation {
    std::string method;
    std::string target;
    Reply reply;
    bool met = false;
  };

  Server server;
  std::thread listener;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable arrived;  // signalled at every request, for replies held until enough have come
  std::vector<Expectation> expectations;
  std::vector<Recorded> requests;
  std::vector<std::string> unexpected;

  void handle(const httplib::Request& req, httplib::Response& res) {
    Recorded recorded;
    recorded.method = req.method;
    recorded.target = req.target;
    size_t question = req.target.find('?');
    recorded.path = req.target.substr(0, question);
    recorded.query = question == std::string::npos ? "" : req.target.substr(question + 1);
    recorded.headers.assign(req.headers.begin(), req.headers.end());
    recorded.body = req.body;
    recorded.remotePort = req.remote_port;

    std::optional<Reply> reply;
    {
      std::lock_guard lock(mutex);
      requests.push_back(recorded);
      for (Expectation& expectation : expectations) {
        if (!expectation.met && expectation.method == req.method && expectation.target == req.target) {
          expectation.met = true;
          reply = expectation.reply;
          break;
        }
      }
      if (!reply) unexpected.push_back(req.method + " " + req.target);
    }
    arrived.notify_all();
    if (!reply) {
      res.status = 599;
      res.set_content(nlohmann::json{{"detail", "unexpected request " + req.method + " " + req.target}}.dump(),
                      "application/json");
      return;
    }
    if (reply->holdUntilRequests > 0) {
      std::unique_lock lock(mutex);
      arrived.wait_for(lock, std::chrono::seconds(60), [&] { return requests.size() >= reply->holdUntilRequests; });
    }
    std::this_thread::sleep_for(reply->delay);
    res.status = reply->status;
    std::string contentType = "application/json";
    for (const auto& [name, value] : reply->headers) {
      if (sameName(name, "Content-Type")) {
        contentType = value;
      } else {
        res.set_header(name.c_str(), value);
      }
    }
    res.set_content(reply->body, contentType.c_str());
  }

};

FakeAPI::FakeAPI(int workerThreads) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.server.new_task_queue = [workerThreads] { return new httplib::ThreadPool(static_cast<size_t>(workerThreads)); };
  state.server.set_keep_alive_max_count(100000);
  // The server starts counting at the moment a connection is taken up, for its first request too: on a loaded
  // machine a client with hundreds of connections may take seconds to send on each, and an answer that is nothing
  // at all would be the test's failure, not the program's.
  state.server.set_keep_alive_timeout(30);
  // Headers and body go out in separate writes; without this each answer would wait for a delayed ACK.
  state.server.set_tcp_nodelay(true);
  auto handler = [&state](const httplib::Request& req, httplib::Response& res) { state.handle(req, res); };
  state.server.Get(anyPath, handler);
  state.server.Post(anyPath, handler);
  state.server.Put(anyPath, handler);
  state.server.Patch(anyPath, handler);
  state.server.Delete(anyPath, handler);
  state.port = state.server.bind_to_any_port("127.0.0.1");
  if (state.port <= 0) {
    ADD_FAILURE() << "the fake API could not bind to 127.0.0.1";
    return;
  }
  state.server.widenBacklog();
  // The socket already listens, so connections wait in its backlog until the loop below accepts them.
  state.listener = std::thread([&state] { state.server.listen_after_bind(); });
  for (int waited = 0; !state.server.is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeAPI::~FakeAPI() {
  state_->server.stop();
  if (state_->listener.joinable()) state_->listener.join();
}

std::string FakeAPI::url() const { return "http://127.0.0.1:" + std::to_string(state_->port) + "/v1"; }

FakeAPI& FakeAPI::expect(std::string method, std::string target, Reply reply) {
  std::lock_guard lock(state_->mutex);
  state_->expectations.push_back({std::move(method), std::move(target), std::move(reply)});
  return *this;
}

std::vector<Recorded> FakeAPI::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

void FakeAPI::verify() const {
  std::lock_guard lock(state_->mutex);
  for (const State::Expectation& expectation : state_->expectations) {
    if (!expectation.met) ADD_FAILURE() << "expected request never came: " << expectation.method << " " << expectation.target;
  }
  for (const std::string& request : state_->unexpected) ADD_FAILURE() << "unexpected request: " << request;
}

int unusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
#ifdef _WIN32
  closesocket(fd);
#else
  close(fd);
#endif
  return ntohs(address.sin_port);
}

}  // namespace quorvel::testing
