/*
 * Reads HTTP/1.1 and HTTP/1.0 requests from a connection's input and writes answers.
 * RequestReader::next is called again and again with the input from the start of the request under
 * way; it keeps how far it got (the request line read, the bytes scanned for the head's end, the
 * head's end) so that later calls do not start over. It gives more-needed, a refusal with a
 * status, or a whole request with the number of bytes it took, and then resets itself for the next
 * one. readRequestLine and readFields fill the request's head, its body length and whether it
 * expects 100 Continue; appendResponse writes an answer's bytes.
 */
#include "sandbox/http_message.h"

#include <charconv>

#include "base/ascii.h"
#include "base/trim.h"
#include "httpapi/status_text.h"

namespace quorvel::sandbox {
namespace {

// The token characters of HTTP: letters, digits and these fifteen signs.
bool isTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// A field value: visible characters, blanks and tabs, and bytes beyond ASCII; no other control character.
bool isFieldValue(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t') return false;
    if (c == 0x7f) return false;
  }
  return true;
}

// Calls each(item) for every item of a comma-separated list, blanks cut off.
template <class Each>
void forEachListItem(std::string_view list, Each each) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    // Empty items, as in "close,,keep-alive", are skipped.
    std::string_view item = trim(list.substr(0, comma), " \t");
    if (!item.empty()) each(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// 8 KB, 10 MB: a limit as the refusals name it.
std::string sizeText(size_t bytes) {
  // Rounds down: 8192 gives "8 KB", 1.5 MB gives "1 MB", and anything under 1024 bytes gives "0
  // KB".
  return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MB" : std::to_string(bytes / 1024) + " KB";
}

RequestReader::Step refuse(int status, std::string detail) {
  RequestReader::Step step;
  step.kind = RequestReader::Step::Refused;
  step.status = status;
  step.detail = std::move(detail);
  return step;
}

RequestReader::Step loneBreak() { return refuse(400, "A line of the request ends with a lone CR or LF instead of CRLF."); }

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (equalsIgnoringCase(field, name)) return value;
  }
  return {};
}

// Offsets kept across calls (scanned_, headEnd_) count from the start of input, so each call must
// pass input from the same start, with the new bytes appended.
RequestReader::Step RequestReader::next(std::string_view input) {
  if (headEnd_ == 0) {
    // Blank lines before a request line are skipped, as clients that end a body with an extra line break expect.
    size_t start = 0;
    while (input.substr(start, 2) == "\r\n") start += 2;
    size_t lineEnd = input.find("\r\n", start);
    size_t lineLength = (lineEnd == std::string_view::npos ? input.size() : lineEnd) - start;
    std::string_view sofar = input.substr(start, lineLength);
    // A CR as the last byte may be the first half of a CRLF still on its way, so it is not judged
    // yet.
    if (lineEnd == std::string_view::npos && sofar.ends_with('\r')) sofar.remove_suffix(1);  // its LF may follow
    if (sofar.find_first_of("\r\n") != std::string_view::npos) return loneBreak();
    // Checked before the line is whole, so an endless line is refused once it passes the limit.
    if (lineLength > limits_.requestLine) {
      return refuse(414, "The request line is longer than " + sizeText(limits_.requestLine) + ".");
    }
    if (lineEnd == std::string_view::npos) return {};
    // The request line is read as soon as it is whole, so that what is not HTTP is refused without waiting.
    if (!lineRead_) {
      Step line = readRequestLine(input.substr(start, lineLength));
      if (line.kind == Step::Refused) return line;
      lineRead_ = true;
    }
    // Starts three bytes before where the last call stopped, since "\r\n\r\n" may straddle two
    // reads, and never before the request line's CRLF, so that a request with no fields ends
    // there; with scanned_ at 100, the search starts at 97.
    size_t from = std::max(lineEnd, scanned_ < 3 ? 0 : scanned_ - 3);
    size_t end = input.find("\r\n\r\n", from);
    // Counts from the request line's start, so the skipped blank lines are not held against the
    // limit.
    size_t headLength = (end == std::string_view::npos ? input.size() : end + 4) - start;
    if (headLength > limits_.head) {
      return refuse(431, "The request's header fields are larger than " + sizeText(limits_.head) + ".");
    }
    if (end == std::string_view::npos) {
      // A line ended otherwise than by CRLF would leave the head unended: refused as soon as it is seen.
      for (size_t i = std::max(from, size_t{1}); i < input.size(); ++i) {
        bool loneLf = input[i] == '\n' && input[i - 1] != '\r';
        bool loneCr = input[i - 1] == '\r' && input[i] != '\n';
        if (loneLf || loneCr) return loneBreak();
      }
      // Remembered so that the next call scans only what came since.
      scanned_ = input.size();
      return {};
    }
    // The field lines lie between the request line's CRLF and the blank line; with no fields, end
    // equals lineEnd and the text is empty.
    size_t fieldsStart = lineEnd + 2;
    Step fields = readFields(input.substr(fieldsStart, end + 2 - fieldsStart));
    if (fields.kind == Step::Refused) return fields;
    // Set only once the fields are accepted; from then on, each call only waits for the body.
    headEnd_ = end + 4;
  }
  // The body is the bodyLength_ bytes right after the head; wantsContinue goes with every
  // more-needed step.
  if (input.size() - headEnd_ < bodyLength_) {
    Step more;
    more.wantsContinue = wantsContinue_;
    return more;
  }
  Step done;
  done.kind = Step::Request;
  // The head is moved out and the reader reset with the same limits; the next request begins at
  // input[done.length].
  done.request = std::move(head_);
  done.request.body.assign(input.substr(headEnd_, bodyLength_));
  // With the head ending at byte 120 and a Content-Length of 30, the request took 150 bytes.
  done.length = headEnd_ + bodyLength_;
  *this = RequestReader(limits_);
  return done;
}

RequestReader::Step RequestReader::readRequestLine(std::string_view line) {
  // Exactly two spaces: a third one is refused, and a double space leaves an empty target, which
  // fails the / test.
  size_t firstSpace = line.find(' ');
  size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
  if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != std::string_view::npos) {
    return refuse(400, "The request line isn't a method, a target and a version parted by single spaces.");
  }
  std::string_view method = line.substr(0, firstSpace);
  std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  std::string_view version = line.substr(secondSpace + 1);
  if (!isToken(method)) return refuse(400, "The request's method isn't a token.");
  if (!target.starts_with('/')) return refuse(400, "The request's target isn't a path beginning with /.");
  for (unsigned char c : target) {
    // Spaces, control bytes, DEL and bytes beyond ASCII must arrive escaped in the target.
    if (c <= 0x20 || c >= 0x7f) return refuse(400, "The request's target holds a character that URLs escape.");
  }
  bool http11 = version == "HTTP/1.1";
  if (!http11 && version != "HTTP/1.0") {
    // A well-formed but other version, such as HTTP/2.0, gets 505; anything else gets 400.
    bool wellFormed = version.size() == 8 && version.starts_with("HTTP/") && version[5] >= '0' && version[5] <= '9' &&
                      version[6] == '.' && version[7] >= '0' && version[7] <= '9';
    return wellFormed ? refuse(505, "This server speaks HTTP/1.1 and HTTP/1.0, not " + std::string(version) + ".")
                      : refuse(400, "The request line doesn't end with an HTTP version.");
  }
  head_.method = method;
  head_.target = target;
  // HTTP/1.1 stays open by default and HTTP/1.0 closes; a Connection field can change either.
  head_.keepAlive = http11;
  head_.http10 = !http11;
  return {};
}

RequestReader::Step RequestReader::readFields(std::string_view text) {
  // text: the field lines, each ended by CRLF.
  std::vector<std::string_view> lines;
  // Every line ends with CRLF as next passes it, so find always finds one.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    std::string_view line = text.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string_view::npos) return loneBreak();
    lines.push_back(line);
    at = end + 2;
  }
  // Counted before any field is parsed.
  if (lines.size() > limits_.fields) {
    return refuse(431, "The request has more than " + std::to_string(limits_.fields) + " header fields.");
  }
  bool http11 = !head_.http10;
  int hosts = 0;
  bool hasLength = false;
  for (std::string_view field : lines) {
    size_t colon = field.find(':');
    std::string_view name = field.substr(0, colon);
    // The name is everything before the colon, so "Host : x" or a line starting with a blank is
    // refused by the token test.
    if (colon == std::string_view::npos || !isToken(name)) {
      return refuse(400, "A header field isn't a name, a colon and a value (a folded line or a blank before the "
                         "colon is refused).");
    }
    std::string_view value = trim(field.substr(colon + 1), " \t");
    if (!isFieldValue(value)) return refuse(400, "The header field " + std::string(name) + " holds a control character.");
    if (equalsIgnoringCase(name, "Content-Length")) {
      size_t length = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      // Repeats are taken only when equal; "10, 10" in one field is refused, since from_chars
      // stops at the comma.
      if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
          (hasLength && length != bodyLength_)) {
        return refuse(400, "Content-Length isn't one whole number of bytes.");
      }
      hasLength = true;
      bodyLength_ = length;
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      // Any Transfer-Encoding at all is refused, whatever its value.
      return refuse(501, "This server takes no Transfer-Encoding; send the body with a Content-Length.");
    } else if (equalsIgnoringCase(name, "Host")) {
      ++hosts;
    } else if (equalsIgnoringCase(name, "Connection")) {
      forEachListItem(value, [&](std::string_view option) {
        // close turns keep-alive off for either version; keep-alive turns it on only for HTTP/1.0.
        if (equalsIgnoringCase(option, "close")) head_.keepAlive = false;
        if (equalsIgnoringCase(option, "keep-alive") && !http11) head_.keepAlive = true;
      });
    } else if (equalsIgnoringCase(name, "Expect")) {
      if (!equalsIgnoringCase(value, "100-continue")) {
        return refuse(417, "This server meets no expectation but 100-continue.");
      }
      // Recorded only for HTTP/1.1, so an HTTP/1.0 client is never sent 100 Continue.
      wantsContinue_ = http11;
    }
    head_.headers.emplace_back(name, value);
  }
  // HTTP/1.1 needs exactly one Host field; HTTP/1.0 may have none.
  if (http11 && hosts != 1) return refuse(400, "An HTTP/1.1 request has one Host header field.");
  if (bodyLength_ > limits_.body) return refuse(413, "The request body is larger than " + sizeText(limits_.body) + ".");
  // With no body to send, there is nothing to invite with 100 Continue.
  if (bodyLength_ == 0) wantsContinue_ = false;
  return {};
}

// close adds "Connection: close"; headOnly, for HEAD, leaves out the body but keeps the
// Content-Length it would have had.
void appendResponse(std::string& out, const HttpResponse& response, bool close, bool headOnly) {
  out += "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += httpapi::statusText(response.status);
  out += "\r\n";
  if (!response.contentType.empty()) {
    out += "Content-Type: ";
    out += response.contentType;
    out += "\r\n";
  }
  for (const auto& [name, value] : response.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // A 204 answer has no body and says nothing of its length.
  if (response.status != 204) {
    out += "Content-Length: ";
    out += std::to_string(response.body.size());
    out += "\r\n";
  }
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!headOnly && response.status != 204) out += response.body;
}

}  // namespace quorvel::sandbox
