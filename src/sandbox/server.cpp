#include "sandbox/server.h"

#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "sandbox/problem.h"
#include "sandbox/router.h"
#include "sandbox/store.h"

namespace quorvel::sandbox {
namespace {

constexpr const char* anyPath = R"([\s\S]*)";

// httplib listens with a backlog of 5; a thousand clients connecting at once would wait for the kernel's retry.
class HttpServer : public httplib::Server {
 public:
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

// A token bucket: rate tokens a second, at most one second's worth kept.
class RateLimiter {
 public:
  explicit RateLimiter(double rate) : rate_(rate), tokens_(rate) {}
  // Takes a token; when none is left, gives the whole seconds until one is.
  std::optional<int> take() {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    tokens_ = std::min(rate_, tokens_ + rate_ * std::chrono::duration<double>(now - last_).count());
    last_ = now;
    if (tokens_ >= 1) {
      tokens_ -= 1;
      return std::nullopt;
    }
    return std::max(1, static_cast<int>(std::ceil((1 - tokens_) / rate_)));
  }

 private:
  std::mutex mutex_;
  double rate_;
  double tokens_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Compares without stopping at the first difference, so the time taken tells nothing of the key.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || b.empty()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

void writeProblem(httplib::Response& res, const ApiProblem& problem) {
  res.status = problem.status;
  res.set_content(problem.toJson().dump(), "application/problem+json");
}

}  // namespace

bool isLoopback(const std::string& address) {
  return address.starts_with("127.") || address == "::1" || address == "localhost";
}

struct Server::State {
  Db& db;
  ServerOptions options;
  std::string key;
  HttpServer http;
  std::mutex dbMutex;
  std::unique_ptr<RateLimiter> limiter;
  std::thread thread;
  int port = 0;

  State(Db& d, ServerOptions o) : db(d), options(std::move(o)), key(apiKey(d)) {
    if (options.rateLimit > 0) limiter = std::make_unique<RateLimiter>(options.rateLimit);
  }

  std::string origin() const {
    std::string host = options.listen;
    if (host == "0.0.0.0" || host == "::" || host.empty()) host = "127.0.0.1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port);
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    if (options.latencyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.latencyMs));
    if (limiter) {
      if (std::optional<int> wait = limiter->take()) {
        res.set_header("Retry-After", std::to_string(*wait));
        writeProblem(res, {429, "rate_limited", "Too many requests. Wait a moment, then try again.", {}});
        return;
      }
    }
    std::string_view target = req.target;
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/dashboard") {
      res.set_content("This is the Quorvel sandbox: it has no dashboard. Use quorvel against it instead.\n",
                      "text/plain; charset=utf-8");
      return;
    }
    try {
      std::string authorization = req.get_header_value("Authorization");
      if (authorization.empty()) {
        throw ApiProblem{401, "unauthorized", "Send your API key in the Authorization header as Bearer <key>.", {}};
      }
      if (!authorization.starts_with("Bearer ") || !sameSecret(authorization.substr(7), key)) {
        throw ApiProblem{401, "unauthorized", "The API key isn't valid.", {}};
      }
      Match match = findRoute(req.method, path);
      Call call;
      call.method = req.method;
      call.params = std::move(match.params);
      call.query.insert(req.params.begin(), req.params.end());
      call.body = req.body;
      call.idempotencyKey = req.get_header_value("Idempotency-Key");
      call.baseUrl = origin();
      Answer answer;
      {
        std::lock_guard lock(dbMutex);
        Transaction transaction(db);
        Service service{db, options.settings};
        answer = match.handler(service, call);
        transaction.commit();
      }
      res.status = answer.status;
      if (answer.body) res.set_content(answer.body->dump(), "application/json");
    } catch (const ApiProblem& problem) {
      writeProblem(res, problem);
    } catch (const std::exception& failure) {
      writeProblem(res, {500, "internal", std::string("The sandbox failed: ") + failure.what(), {}});
    }
  }
};

Server::Server(Db& db, ServerOptions options) : state_(std::make_unique<State>(db, std::move(options))) {
  State& state = *state_;
  int threads = std::max(1, state.options.threads);
  state.http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  state.http.set_keep_alive_max_count(1000000);
  state.http.set_keep_alive_timeout(5);
  state.http.set_tcp_nodelay(true);
  state.http.set_payload_max_length(maxBodyBytes);
  // httplib's default, SO_REUSEPORT, would let a second sandbox bind the same port and take half of the requests
  // with another key; SO_REUSEADDR alone only allows a restart while old connections linger.
  state.http.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  auto handler = [&state](const httplib::Request& req, httplib::Response& res) { state.handle(req, res); };
  state.http.Get(anyPath, handler);
  state.http.Post(anyPath, handler);
  state.http.Put(anyPath, handler);
  state.http.Patch(anyPath, handler);
  state.http.Delete(anyPath, handler);
  // Answers httplib gives on its own (an oversize body, a malformed request) get a Problem body too.
  state.http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string detail = res.status == 413 ? "The request body is larger than 10 MB."
                                           : "The API answered " + std::to_string(res.status) + ".";
    writeProblem(res, {res.status, res.status == 413 ? "body_too_large" : "bad_request", detail, {}});
    return httplib::Server::HandlerResponse::Handled;
  }));
}

Server::~Server() { stop(); }

int Server::bind() {
  State& state = *state_;
  if (state.options.port == 0) {
    state.port = state.http.bind_to_any_port(state.options.listen);
  } else if (state.http.bind_to_port(state.options.listen, state.options.port)) {
    state.port = state.options.port;
  }
  if (state.port > 0) state.http.widenBacklog();
  return std::max(state.port, 0);
}

void Server::run() { state_->http.listen_after_bind(); }

void Server::start() {
  state_->thread = std::thread([this] { run(); });
  for (int waited = 0; !state_->http.is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Server::stop() {
  state_->http.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string Server::origin() const { return state_->origin(); }

}  // namespace quorvel::sandbox
