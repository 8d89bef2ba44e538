#include "httpapi/transfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/quote.h"
#include "base/trim.h"
#include "httpapi/status_text.h"
#include "httpapi/system_network.h"

namespace quorvel::httpapi {
namespace {

// Largest body size taken on trust from Content-Length when reserving room; beyond it the body grows as it comes.
constexpr curl_off_t maxReserve = curl_off_t{256} << 20;

Error cannotReach(std::string reason) { return httpapi::cannotReach(Error(std::move(reason))); }
Error cannotBuild(std::string reason) { return Error::wrap("could not build the request: ", Error(std::move(reason))); }
Error cannotRead(std::string reason) { return Error::wrap("could not read the API's answer: ", Error(std::move(reason))); }

// The longest API key sent. Real keys are far shorter; this is as much as the key file holds, so any key read
// from it is sent, and it stays well below libcurl's own cap on a request's header block (1 MB), past which
// libcurl fails with misleading words ("Out of memory", "bad argument"). A key between the two is sent, and the
// API judges it.
constexpr std::size_t maxAPIKeyBytes = 64 * 1024;

// Control characters would end the header line and start another: header injection.
bool sendableInHeader(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// An HTTP token: a method or a header name.
bool isToken(std::string_view text) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte != 0 && extra.find(c) != std::string_view::npos);
  });
}

// Headers this client always sets itself; a caller's header of the same name is dropped so that these win.
bool isFixedHeader(std::string_view name) {
  for (std::string_view fixed : {"Authorization", "Content-Type", "Accept", "User-Agent", "Expect"}) {
    if (equalsIgnoringCase(name, fixed)) return true;
  }
  return false;
}

// HTTP's optional white space around a status phrase or a header value.
constexpr std::string_view httpBlanks = " \t";

// "5 minutes", "1 second", "250 ms".
std::string describeWait(std::chrono::milliseconds wait) {
  auto plural = [](long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  long long ms = wait.count();
  if (ms % 60000 == 0) return plural(ms / 60000, "minute");
  if (ms % 1000 == 0) return plural(ms / 1000, "second");
  return std::to_string(ms) + " ms";
}

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

Error cannotReach(Error cause) { return Error::wrap("could not reach the API: ", std::move(cause)); }

Result<std::unique_ptr<Transfer>> Transfer::create(const CurlApi& curl) {
  CURL* handle = curl.easy_init();
  if (handle == nullptr) return fail(cannotReach("libcurl could not make a new handle"));
  return std::unique_ptr<Transfer>(new Transfer(curl, handle));
}

Transfer::~Transfer() {
  if (multi_ != nullptr) curl_.multi_cleanup(multi_);
  curl_.easy_cleanup(handle_);
  curl_.slist_free_all(headerList_);
  if (url_ != nullptr) curl_.url_cleanup(url_);
}

Result<void> Transfer::prepare(const Request& request) {
  if (request.apiKey.size() > maxAPIKeyBytes) {
    return fail(fmt::format("The API key is too long to send: {} bytes, where at most {} fit in a request.",
                            request.apiKey.size(), maxAPIKeyBytes));
  }
  if (!sendableInHeader(request.apiKey)) {
    return fail(cannotReach("the API key holds a character that cannot be sent in a header"));
  }
  if (!isToken(request.method)) return fail(cannotBuild("the method is not a valid HTTP method"));

  // The URL is checked here, with no guessing of a missing scheme, so that a base URL such as
  // "api.example.com/v1" is refused rather than quietly sent over plain HTTP.
  // The URL parsed here is handed to libcurl as well, which then need not parse it and put it together again.
  std::string host;
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_.url(), curl_.url_cleanup);
  if (url) {
    CURLUcode code = curl_.url_set(url.get(), CURLUPART_URL, request.url.c_str(), CURLU_PATH_AS_IS);
    if (code != CURLUE_OK) return fail(cannotBuild(curl_.url_strerror(code)));
    char* part = nullptr;
    if (curl_.url_get(url.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      host = part;
      curl_.free(part);
    }
  }
  // A scheme libcurl will not use is the URL's fault, told here; later, "unsupported protocol" is the server's.
  const std::string_view scheme = std::string_view(request.url).substr(0, request.url.find(':'));
  if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) {
    return fail(cannotBuild(fmt::format("the URL's scheme {} is not http or https", quote(scheme))));
  }

  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_.slist_append(list, line.c_str());
    if (grown != nullptr) list = grown;
    return grown != nullptr;
  };
  bool listComplete = true;
  if (request.extra != nullptr) {
    for (const auto& [name, value] : *request.extra) {
      if (!isToken(name) || !sendableInHeader(value)) {
        curl_.slist_free_all(list);
        return fail(cannotBuild("a header name or value holds a character that cannot be sent"));
      }
      if (isFixedHeader(name)) continue;
      // "Name:" alone would tell libcurl to remove the header; "Name;" sends it empty.
      listComplete &= append(value.empty() ? name + ";" : name + ": " + value);
    }
  }
  listComplete &= append("Content-Type: application/json");
  listComplete &= append("Accept: application/json");
  listComplete &= append("User-Agent: " + userAgent());
  listComplete &= append("Expect:");  // no "100-continue" round trip before a body
  if (!listComplete) {
    curl_.slist_free_all(list);
    return fail(cannotBuild("out of memory"));
  }

  curl_.easy_reset(handle_);
  curl_.slist_free_all(headerList_);
  headerList_ = list;
  if (url_ != nullptr) curl_.url_cleanup(url_);
  url_ = url.release();
  clearAnswer();
  idleLimit_ = request.idleLimit;

  CURLcode status = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (status == CURLE_OK) status = curl_.easy_setopt(handle_, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer_);
  set(CURLOPT_URL, request.url.c_str());
  if (url_ != nullptr) set(CURLOPT_CURLU, url_);
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  set(CURLOPT_NOSIGNAL, 1L);  // several threads may run transfers
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
  set(CURLOPT_XOAUTH2_BEARER, std::string(request.apiKey).c_str());
  set(CURLOPT_HTTPHEADER, headerList_);
  if (request.receiveBuffer > 0) set(CURLOPT_BUFFERSIZE, request.receiveBuffer);
  const NetworkSettings system = systemNetworkSettings(asciiLowered(scheme), host);
  if (system.caFile != nullptr) set(CURLOPT_CAINFO, system.caFile);
  if (system.caDir != nullptr) set(CURLOPT_CAPATH, system.caDir);
  if (system.proxy) set(CURLOPT_PROXY, system.proxy->c_str());

  std::string_view method = request.method;
  // POST, PUT and PATCH always carry a body, an empty one announced with "Content-Length: 0".
  bool sendsBody = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (method != "POST" && (method != "GET" || sendsBody)) {
    // A body alone would make libcurl send a POST.
    set(CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
  }
  if (sendsBody) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // Never a null pointer: libcurl would then read the body from standard input.
    set(CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
  }

  set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  set(CURLOPT_NOPROGRESS, 0L);
  if (status != CURLE_OK) return fail(cannotBuild(curl_.easy_strerror(status)));
  return {};
}

Result<void> Transfer::retarget(const std::string& url) {
  clearAnswer();
  // Parsed here into the handle libcurl reads the URL from, as prepare does: libcurl, handed a parsed URL, does
  // less work than when it parses the text itself.
  if (url_ != nullptr) {
    CURLUcode code = curl_.url_set(url_, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
    if (code != CURLUE_OK) return fail(cannotBuild(curl_.url_strerror(code)));
    return {};
  }
  if (CURLcode status = curl_.easy_setopt(handle_, CURLOPT_URL, url.c_str()); status != CURLE_OK) {
    return fail(cannotBuild(curl_.easy_strerror(status)));
  }
  return {};
}

void Transfer::clearAnswer() {
  answer_ = Answer{};
  statusCode_ = 0;
  reason_.clear();
  sawStatusLine_ = answerBegun_ = reserved_ = false;
  errorBuffer_[0] = '\0';
  lastActivity_ = {};
  uploaded_ = 0;
  idleExpired_ = false;
}

Result<Answer> Transfer::perform() { return finish(run()); }

// What curl_easy_perform does, less its look at the sockets before anything is sent, which finds nothing to do
// and costs a system call on every request.
CURLcode Transfer::run() {
  if (multi_ == nullptr && (multi_ = curl_.multi_init()) == nullptr) return CURLE_OUT_OF_MEMORY;
  if (CURLMcode added = curl_.multi_add_handle(multi_, handle_); added != CURLM_OK) {
    return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  }
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    CURLMcode code = curl_.multi_perform(multi_, &running);
    // Waits as curl_easy_perform does: at most a second, so that the progress callback checks the idle limit.
    if (code == CURLM_OK && running > 0) code = curl_.multi_poll(multi_, nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) {
      result = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
      break;
    }
    if (running > 0) continue;
    int queued = 0;
    CURLMsg* message = curl_.multi_info_read(multi_, &queued);
    result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
    break;
  }
  curl_.multi_remove_handle(multi_, handle_);
  return result;
}

Result<Answer> Transfer::finish(CURLcode code) {
  if (code == CURLE_OK) {
    long status = 0;
    curl_.easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    answer_.status = status;
    answer_.statusLine = statusLine(status, status == statusCode_ ? reason_ : std::string());
    return std::move(answer_);
  }
  std::string reason = code == CURLE_ABORTED_BY_CALLBACK && idleExpired_
                           ? "no byte arrived for " + describeWait(idleLimit_)
                           : describe(code);
  long redirects = 0;
  curl_.easy_getinfo(handle_, CURLINFO_REDIRECT_COUNT, &redirects);
  // A URL libcurl cannot use, before any answer: the base URL is at fault. After a redirect it is the server's.
  if (code == CURLE_URL_MALFORMAT && redirects == 0 && !sawStatusLine_) return fail(cannotBuild(std::move(reason)));
  // The scheme was checked before sending: these tell of what the server sent, such as a status line that is
  // not HTTP ("Received HTTP/0.9 when not allowed", "Unsupported HTTP version in response").
  const bool answerNotHTTP = (code == CURLE_UNSUPPORTED_PROTOCOL && redirects == 0) || code == CURLE_WEIRD_SERVER_REPLY;
  if ((answerBegun_ && code != CURLE_TOO_MANY_REDIRECTS) || answerNotHTTP) return fail(cannotRead(std::move(reason)));
  return fail(cannotReach(std::move(reason)));
}

// libcurl's text for the code, with the details of its error buffer when they add to it.
std::string Transfer::describe(CURLcode code) const {
  // libcurl's "(path? access rights?)" leaves the reader guessing: say which file of CA certificates is missing.
  if (code == CURLE_SSL_CACERT_BADFILE) {
    if (const char* file = environment("SSL_CERT_FILE")) {
      return std::string("the CA certificates named by SSL_CERT_FILE (") + file + ") could not be read";
    }
    return "this system has no CA certificates to check the API's certificate with: install them (on Debian, "
           "apt-get install ca-certificates) or name a file of them in SSL_CERT_FILE";
  }
  std::string generic = curl_.easy_strerror(code);
  std::string details = errorBuffer_;
  if (details.empty()) return generic;
  if (details.find(generic) != std::string::npos) return details;
  return generic + ": " + details;
}

// libcurl calls this about once a second while a transfer waits, and after each step of it.
int Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(self);
  auto now = std::chrono::steady_clock::now();
  if (transfer->lastActivity_ == std::chrono::steady_clock::time_point{} || uploaded != transfer->uploaded_) {
    transfer->uploaded_ = uploaded;
    transfer->lastActivity_ = now;
    return 0;
  }
  if (now - transfer->lastActivity_ < transfer->idleLimit_) return 0;
  transfer->idleExpired_ = true;
  return 1;  // libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  transfer->lastActivity_ = std::chrono::steady_clock::now();
  size_t bytes = size * count;
  try {
    std::string& body = transfer->answer_.body;
    if (!transfer->reserved_) {
      transfer->reserved_ = true;
      curl_off_t length = -1;
      transfer->curl_.easy_getinfo(transfer->handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0) body.reserve(static_cast<size_t>(std::min(length, maxReserve)));
    }
    body.append(data, bytes);
  } catch (...) {
    return 0;  // libcurl ends the transfer with a write error
  }
  return bytes;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
  static_cast<Transfer*>(self)->lastActivity_ = std::chrono::steady_clock::now();
  size_t bytes = size * count;
  try {
    static_cast<Transfer*>(self)->headerLine(std::string_view(data, bytes));
  } catch (...) {
    return 0;
  }
  return bytes;
}

// Header lines of every answer pass here: informational ones, redirects followed, the final answer, and
// trailers. Only the last answer's status line and header block are kept.
void Transfer::headerLine(std::string_view line) {
  line = trimEnd(line, "\r\n");
  if (line.starts_with("HTTP/")) {
    answer_.headers.clear();
    answer_.headers.reserve(8);  // as many as an answer usually has: no growing, and no moving those read
    answer_.body.clear();
    reserved_ = false;
    reason_.clear();
    statusCode_ = 0;
    sawStatusLine_ = true;
    answerBegun_ = false;
    // "HTTP/1.1 502 Bad Gateway"; HTTP/2 gives "HTTP/2 502 " with no phrase.
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    rest = trim(rest, httpBlanks);
    size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
      statusCode_ = statusCode_ * 10 + (rest[digits] - '0');
      ++digits;
    }
    reason_ = trim(rest.substr(digits), httpBlanks);
    return;
  }
  if (answerBegun_) return;  // trailers
  if (line.empty()) {
    answerBegun_ = statusCode_ >= 200 && !followsRedirect();
    return;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !answer_.headers.empty()) {
    answer_.headers.back().second += ' ';
    answer_.headers.back().second += trim(line, httpBlanks);
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  answer_.headers.emplace_back(std::string(line.substr(0, colon)),
                               std::string(trim(line.substr(colon + 1), httpBlanks)));
}

// Whether libcurl will leave this answer for the one its Location points to.
bool Transfer::followsRedirect() const {
  if (statusCode_ != 301 && statusCode_ != 302 && statusCode_ != 303 && statusCode_ != 307 && statusCode_ != 308) {
    return false;
  }
  return std::any_of(answer_.headers.begin(), answer_.headers.end(),
                     [](const auto& header) { return equalsIgnoringCase(header.first, "Location"); });
}

}  // namespace quorvel::httpapi
