// One HTTP exchange on one libcurl easy handle: sets the handle up for a request with this client's fixed
// headers and policies, collects the final answer, and sorts libcurl's failures into this layer's three kinds
// of error ("could not build the request", "could not reach the API", "could not read the API's answer").
// A handle keeps its connections from one exchange to the next.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "httpapi/curl_loader.h"
#include "httpapi/session.h"

namespace quorvel::httpapi {

// The failure to reach the API for the reason given: "could not reach the API: " and the cause.
[[nodiscard]] Error cannotReach(Error cause);

// One request as it goes out.
struct Request {
  std::string_view method;
  std::string url;               // the base URL and the path, sent exactly as it is
  const Headers* extra = nullptr;  // the caller's headers; the fixed ones replace any of the same name
  std::string_view body;         // sent as it is; must stay alive until the exchange ends
  std::string_view apiKey;       // sent as bearer authentication, withheld from other hosts after a redirect
  std::chrono::milliseconds idleLimit = std::chrono::minutes(5);  // see SessionOptions
  long receiveBuffer = 0;  // bytes libcurl reads from the connection at a time; 0 for its default (16 KB)
};

class Transfer {
 public:
  // A transfer with a new easy handle.
  [[nodiscard]] static Result<std::unique_ptr<Transfer>> create(const CurlApi& curl);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets the handle up for request, dropping every setting of the exchange before but not its connections.
  // Refuses, before anything is sent, an API key or header that would break the header block.
  [[nodiscard]] Result<void> prepare(const Request& request);

  // Sets the handle, prepared for a GET with no body, up for the same request to another URL of the same
  // scheme and host: only the URL and the answer's state change, which costs a small part of prepare. Refuses
  // a URL that does not parse, as prepare does.
  [[nodiscard]] Result<void> retarget(const std::string& url);

  // Runs the prepared exchange to its end in this thread, on a multi handle of the transfer's own that keeps its
  // connections from one exchange to the next.
  [[nodiscard]] Result<Answer> perform();

  // The answer of a finished exchange, or its error, given libcurl's result code. For transfers run elsewhere
  // (a multi handle).
  [[nodiscard]] Result<Answer> finish(CURLcode code);

  CURL* handle() const { return handle_; }

 private:
  Transfer(const CurlApi& curl, CURL* handle) : curl_(curl), handle_(handle) {}

  static size_t onBody(char* data, size_t size, size_t count, void* self);
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
  void headerLine(std::string_view line);
  void clearAnswer();
  bool followsRedirect() const;
  std::string describe(CURLcode code) const;

  // libcurl's result of the exchange run on multi_.
  CURLcode run();

  const CurlApi& curl_;
  CURL* handle_;
  CURLM* multi_ = nullptr;  // made at the first perform
  curl_slist* headerList_ = nullptr;
  CURLU* url_ = nullptr;  // the request's URL as parsed by prepare, which libcurl reads from
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  Answer answer_;
  long statusCode_ = 0;      // of the latest status line seen
  std::string reason_;       // its reason phrase, empty when it had none
  bool sawStatusLine_ = false;
  bool answerBegun_ = false;  // the final answer's header block is complete: a failure now breaks its body
  bool reserved_ = false;

  // The wait for bytes: set on the first progress report, so that time spent queued for a connection is not
  // counted, and moved on by every byte that comes or goes.
  std::chrono::milliseconds idleLimit_{0};
  std::chrono::steady_clock::time_point lastActivity_{};
  curl_off_t uploaded_ = 0;
  bool idleExpired_ = false;
};

}  // namespace quorvel::httpapi
