/*
 * Serves the sandbox API over an HTTP loop. Server owns a State holding the database, the options,
 * the account's API key, an optional rate limiter and the loop. The loop calls State::answer for
 * each request, and calls a second callback that turns the reader's own refusals into Problem
 * JSON. A request passes the rate limit, the /dashboard shortcut and the bearer-key check, then is
 * routed and run by its handler inside a transaction. bind() comes before run() or start(), since
 * it fixes the port and the origin handed to handlers as baseUrl.
 */
#include "sandbox/server.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "sandbox/http_loop.h"
#include "sandbox/problem.h"
#include "sandbox/router.h"
#include "sandbox/store.h"

namespace quorvel::sandbox {
namespace {

// A token bucket: rate tokens a second, at most one second's worth kept.
class RateLimiter {
 public:
  // Starts full at rate tokens with last_ set at construction, so a fresh limiter lets a burst of
  // up to rate requests through at once.
  explicit RateLimiter(double rate) : rate_(rate), tokens_(rate) {}
  // Takes a token; when none is left, gives the whole seconds until one is.
  std::optional<int> take() {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    // Refills by elapsed seconds times rate, capped at rate: with rate 5 and 0.3 s since the last
    // call, 1.5 tokens are added.
    tokens_ = std::min(rate_, tokens_ + rate_ * std::chrono::duration<double>(now - last_).count());
    last_ = now;
    if (tokens_ >= 1) {
      tokens_ -= 1;
      return std::nullopt;
    }
    // The deficit's refill time, rounded up and never below 1: rate 2 with 0.5 tokens gives
    // ceil(0.25) = 1, and rate 0.5 with 0.2 tokens gives ceil(1.6) = 2.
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
  // A length mismatch returns at once, so only the length can show in the timing; an empty b never
  // matches.
  if (a.size() != b.size() || b.empty()) return false;
  unsigned char difference = 0;
  // ORs together the XOR of every byte pair, so the result is nonzero if any byte differs.
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// Wraps an ApiProblem as an application/problem+json response with no extra headers.
HttpResponse problemResponse(const ApiProblem& problem) {
  return {problem.status, "application/problem+json", problem.toJson().dump(), {}};
}

// The Problem code of an answer the HTTP reader gives on its own.
std::string refusalCode(int status) {
  // Statuses without a case, such as 400, fall to bad_request.
  switch (status) {
    case 413: return "body_too_large";
    case 414: return "uri_too_long";
    case 417: return "expectation_failed";
    case 431: return "headers_too_large";
    case 501: return "not_implemented";
    case 505: return "version_not_supported";
    case 500: return "internal";
    default: return "bad_request";
  }
}

}  // namespace

bool isLoopback(const std::string& address) {
  // A text match only: any address beginning with "127." counts, while "localhost" must match
  // exactly, case included.
  return address.starts_with("127.") || address == "::1" || address == "localhost";
}

struct Server::State {
  Db& db;
  ServerOptions options;
  std::string key;
  std::string origin;  // set once the port is known
  std::unique_ptr<RateLimiter> limiter;
  HttpLoop loop;
  std::thread thread;
  int port = 0;

  // The key is read from the account here, so apiKey throws when the state holds none. The loop's
  // options read the member options, which is already set because it is declared before loop.
  State(Db& d, ServerOptions o)
      : db(d),
        options(std::move(o)),
        key(apiKey(d)),
        loop({[this](const HttpRequest& request) { return answer(request); },
              [](int status, const std::string& detail) {
                // Only 500 refusals get the prefix; other statuses keep the reader's detail as the
                // Problem detail.
                std::string text = status == 500 ? "The sandbox failed: " + detail : detail;
                return problemResponse({status, refusalCode(status), text, {}});
              }},
             {.delay = std::chrono::milliseconds(options.latencyMs), .limits = {.body = maxBodyBytes}}) {
    // With rateLimit 0 or below no limiter exists, and answer skips the check.
    if (options.rateLimit > 0) limiter = std::make_unique<RateLimiter>(options.rateLimit);
  }

  std::string originOf(int boundPort) const {
    std::string host = options.listen;
    // A wildcard or empty address can't be dialled, so the origin names the IPv4 loopback instead.
    if (host == "0.0.0.0" || host == "::" || host.empty()) host = "127.0.0.1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(boundPort);
  }

  // Runs on the loop's thread, one request at a time, each in a transaction of its own.
  HttpResponse answer(const HttpRequest& request) {
    // The limit is checked before authentication and routing, so unauthenticated and unknown
    // requests spend tokens too.
    if (limiter) {
      if (std::optional<int> wait = limiter->take()) {
        HttpResponse limited =
            problemResponse({429, "rate_limited", "Too many requests. Wait a moment, then try again.", {}});
        // Retry-After carries the whole seconds that take() computed.
        limited.headers.emplace_back("Retry-After", std::to_string(*wait));
        return limited;
      }
    }
    std::string_view target = request.target;
    size_t question = target.find('?');
    // When there is no '?', find gives npos and substr keeps the whole target as the path.
    std::string_view path = target.substr(0, question);
    // Answered without the API key.
    if (path == "/dashboard") {
      return {200, "text/plain; charset=utf-8",
              "This is the Quorvel sandbox: it has no dashboard. Use quorvel against it instead.\n", {}};
    }
    try {
      std::string_view authorization = request.header("Authorization");
      if (authorization.empty()) {
        throw ApiProblem{401, "unauthorized", "Send your API key in the Authorization header as Bearer <key>.", {}};
      }
      // Skips the 7 characters of "Bearer " and compares the rest with the account key; a wrong
      // scheme and a wrong key get the same 401.
      if (!authorization.starts_with("Bearer ") || !sameSecret(authorization.substr(7), key)) {
        throw ApiProblem{401, "unauthorized", "The API key isn't valid.", {}};
      }
      Match match = findRoute(request.method, path);
      Call call;
      call.method = request.method;
      call.params = std::move(match.params);
      if (question != std::string_view::npos) call.query = parseQuery(target.substr(question + 1));
      call.body = request.body;
      call.idempotencyKey = request.header("Idempotency-Key");
      // Empty until bind() has run.
      call.baseUrl = origin;
      // commit is reached only when the handler returns; a throwing handler leaves the transaction
      // uncommitted.
      Transaction transaction(db);
      Service service{db, options.settings};
      Answer answer = match.handler(service, call);
      transaction.commit();
      HttpResponse response{answer.status, "", "", {}};
      // A JSON value in body wins over prebuilt json text; with neither, the response has an empty
      // body and no content type.
      if (answer.body) {
        response.contentType = "application/json";
        response.body = answer.body->dump();
      } else if (!answer.json.empty()) {
        response.contentType = "application/json";
        response.body = std::move(answer.json);
      }
      return response;
    } catch (const ApiProblem& problem) {
      return problemResponse(problem);
    } catch (const std::exception& failure) {
      return problemResponse({500, "internal", std::string("The sandbox failed: ") + failure.what(), {}});
    }
  }
};

Server::Server(Db& db, ServerOptions options) : state_(std::make_unique<State>(db, std::move(options))) {}

Server::~Server() { stop(); }

int Server::bind() {
  State& state = *state_;
  // The port comes from the loop, so with port 0 in the options it is whatever the loop reports,
  // and the origin is built from that value.
  state.port = state.loop.listen(state.options.listen, state.options.port);
  state.origin = state.originOf(state.port);
  return state.port;
}

void Server::run() { state_->loop.run(); }

void Server::start() {
  // bind() has made the socket listen already: connections wait in its queue until the loop takes them.
  state_->thread = std::thread([this] { run(); });
}

void Server::stop() {
  state_->loop.stop();
  // The destructor calls this too; join runs only when start() made a thread, so a server driven
  // by run() just has its loop stopped.
  if (state_->thread.joinable()) state_->thread.join();
}

std::string Server::origin() const { return state_->origin; }

}  // namespace quorvel::sandbox
