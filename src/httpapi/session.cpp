/*
 * Carries out a Session's requests. Read, Write and WriteOnce go through call, which encodes the
 * optional JSON body once, while WriteOnceEncoded joins later, at callEncoded. callEncoded sends
 * through roundTrip, which builds the transport request from the base URL, the key, the idle limit
 * and a large receive buffer. It waits and resends once when retryDelay gives a delay for the
 * answer, then hands the last answer to answerResult. ReadAll gathers the items that ReadPages
 * hands over into strings it owns.
 */
#include "httpapi/session.h"

#include <cstdlib>
#include <thread>
#include <utility>

#include "base/json_message.h"
#include "base/version.h"
#include "httpapi/answer_outcome.h"
#include "httpapi/transport.h"
#include "httpapi/url_escape.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {
namespace {

constexpr const char* defaultBaseURL = "https://api.quorvel.com/v1";
// The operating system and processor in the spellings the service's other clients use.
#if defined(__linux__)
constexpr const char* osName = "linux";
#elif defined(__APPLE__)
constexpr const char* osName = "darwin";
#elif defined(_WIN32)
constexpr const char* osName = "windows";
#elif defined(__FreeBSD__)
constexpr const char* osName = "freebsd";
#else
constexpr const char* osName = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* archName = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* archName = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* archName = "386";
#elif defined(__arm__) || defined(_M_ARM)
constexpr const char* archName = "arm";
#else
constexpr const char* archName = "unknown";
#endif

}  // namespace

Result<std::string> encodeBody(const nlohmann::json& body) {
  try {
    // An encoding exception becomes a failed Result, so no request is sent with a body that could
    // not be written.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::wrap("could not encode the request body as JSON: ", Error(jsonErrorMessage(e))));
  }
}

std::string BaseURL() {
  const char* value = std::getenv("QUORVEL_API_URL");
  // Read on every call, so each request takes the current value; an empty value counts as unset.
  if (value == nullptr || *value == '\0') return defaultBaseURL;
  std::string url = value;
  // Only one trailing slash goes: "x/" becomes "x", but "x//" becomes "x/".
  if (url.ends_with('/')) url.pop_back();
  return url;
}

std::string userAgent() { return std::string("quorvel-cli/") + quorvel::version + " (" + osName + "; " + archName + ")"; }

Session Session::Open(std::string apiKey, SessionOptions options) {
  return Open(std::move(apiKey), std::make_shared<Transport>(), options);
}

// The client is shared, so sessions opened with the same client send through the same connections.
Session Session::Open(std::string apiKey, std::shared_ptr<Transport> client, SessionOptions options) {
  Session session;
  session.apiKey_ = std::move(apiKey);
  session.options_ = options;
  session.transport_ = std::move(client);
  return session;
}

Result<std::string> Session::Read(std::string_view path) const { return call("GET", path, {}, std::nullopt); }

Result<std::string> Session::Write(std::string_view method, std::string_view path, const Body& body) const {
  return call(method, path, {}, body);
}

Result<std::string> Session::WriteOnce(std::string_view method, std::string_view path,
                                       std::string_view idempotencyKey, const Body& body) const {
  // The header goes into extra, which callEncoded passes unchanged to both attempts, so a retried
  // write carries the same key.
  return call(method, path, {{"Idempotency-Key", std::string(idempotencyKey)}}, body);
}

Result<std::string> Session::call(std::string_view method, std::string_view path, const Headers& extra,
                                  const Body& body) const {
  std::string encoded;
  // With no body, encoded stays empty and the request goes out with an empty body.
  if (body) {
    auto bytes = encodeBody(*body);
    if (!bytes) return fail(bytes.error());
    encoded = std::move(*bytes);
  }
  return callEncoded(method, path, extra, encoded);
}

Result<std::string> Session::WriteOnceEncoded(std::string_view method, std::string_view path,
                                              std::string_view idempotencyKey, std::string_view body) const {
  return callEncoded(method, path, {{"Idempotency-Key", std::string(idempotencyKey)}}, body);
}

Result<std::string> Session::callEncoded(std::string_view method, std::string_view path, const Headers& extra,
                                         std::string_view body) const {
  auto answer = roundTrip(method, path, extra, body);
  // A transport failure is returned as it is and never retried; only an answer that arrived can
  // ask for the retry.
  if (!answer) return fail(answer.error());
  // One retry at most, with the very same request; only the second answer counts.
  if (auto delay = retryDelay(*answer)) {
    // Blocks the calling thread for the whole delay.
    std::this_thread::sleep_for(*delay);
    answer = roundTrip(method, path, extra, body);
    if (!answer) return fail(answer.error());
  }
  // A second answer that again asks to wait is not retried; it goes to answerResult like any
  // other.
  return answerResult(std::move(*answer));
}

Result<Answer> Session::roundTrip(std::string_view method, std::string_view path, const Headers& extra,
                                  std::string_view body) const {
  // Pages of a list run to hundreds of kilobytes: read them in a few large steps rather than many small ones.
  constexpr long receiveBuffer = 512 * 1024;
  // The path is appended as it is, so it must begin with "/": a base ending in "/v1" and
  // "/domains" give ".../v1/domains".
  Request request{method, BaseURL() + std::string(path), &extra, body, apiKey_, options_.idleLimit, receiveBuffer};
  return transport_->exchange(request);
}

Result<std::vector<std::string>> Session::ReadAll(std::string_view path, const Query& query) const {
  std::vector<std::string> items;
  auto read = ReadPages(path, query, [&items](const ListPage& page) -> Result<void> {
    // Each item is copied, because its view points into the page text, which lives only while the
    // handler runs.
    for (const rawjson::ItemView& item : page.items) items.emplace_back(item.text);
    return {};
  });
  if (!read) return fail(read.error());
  return items;
}

}  // namespace quorvel::httpapi
