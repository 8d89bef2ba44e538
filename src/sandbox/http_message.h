// HTTP/1.1 messages as the sandbox's server reads and writes them: a strict, incremental reader of requests
// (request line, header fields, a Content-Length body; no transfer codings) with size limits, and the writer of
// answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::sandbox {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: the path and the query, not decoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool keepAlive = true;  // the client lets the connection stay open after the answer
  bool http10 = false;    // an HTTP/1.0 client, which keeps the connection only when the answer says keep-alive

  // The value of the first header field of that name (without regard to case), or "" when there is none.
  std::string_view header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType;  // none when empty
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // more fields, such as Retry-After
};

struct HttpLimits {
  size_t requestLine = 8 * 1024;  // longer: 414
  size_t head = 32 * 1024;        // the request line and the header fields; larger: 431
  size_t fields = 100;            // more header fields: 431
  size_t body = 10 * 1024 * 1024;  // a larger Content-Length: 413, answered before the body is read
};

// Reads one request at a time from the front of the bytes a connection has received so far. Call next() again with
// the same bytes and more after them when it asks for more; after a request, start over from the byte it ends at.
class RequestReader {
 public:
  explicit RequestReader(HttpLimits limits) : limits_(limits) {}

  struct Step {
    enum Kind { More, Request, Refused } kind = More;
    size_t length = 0;  // Request: the bytes the request took
    HttpRequest request;
    bool wantsContinue = false;  // More: the head is read and asks for "100 Continue" before its body
    int status = 0;              // Refused: the answer to give, after which the connection closes
    std::string detail;          // Refused: what is wrong, as a sentence
  };

  Step next(std::string_view input);

 private:
  Step readRequestLine(std::string_view line);
  Step readFields(std::string_view text);

  HttpLimits limits_;
  bool lineRead_ = false;  // the request line is read into head_
  size_t scanned_ = 0;    // bytes searched for the end of the head so far
  size_t headEnd_ = 0;    // where the body starts; 0 until the head is read
  size_t bodyLength_ = 0;
  HttpRequest head_;
  bool wantsContinue_ = false;
};

// The status line, the header fields (with Content-Length, and Connection: close when closing) and the body.
// The answer to HEAD gives the body's length but not the body.
void appendResponse(std::string& out, const HttpResponse& response, bool close, bool headOnly);

}  // namespace quorvel::sandbox
