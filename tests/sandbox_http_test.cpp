// The sandbox's HTTP loop through raw sockets: requests cut into pieces or sent back to back, what its reader
// refuses, clients that leave early, and delayed answers that keep no other connection waiting.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/ascii.h"
#include "platform/open_files.h"
#include "sandbox_harness.h"

namespace quorvel::testing {
namespace {

using nlohmann::json;

struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
};

// One connection to the sandbox that writes bytes as given and reads answers as they come.
class RawClient {
 public:
  explicit RawClient(const RunningSandbox& sandbox) {
    std::string url = sandbox.url();
    int port = std::stoi(url.substr(url.rfind(':') + 1));
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A small window, so that answers the client has not read yet soon fill the sandbox's side too.
    int window = 16 * 1024;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    // A server that never answers fails the test instead of holding it.
    timeval patience{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    EXPECT_TRUE(connected_);
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t put = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return;  // the server may close before taking everything; what it answered is read next
      bytes.remove_prefix(static_cast<size_t>(put));
    }
  }
  void endWriting() { shutdown(fd_, SHUT_WR); }

  // Answers until count have come, or the server closed the connection, or it stayed silent too long. The first
  // answer is to HEAD when headFirst: its Content-Length tells of a body that does not come.
  std::vector<RawAnswer> read(size_t count, bool headFirst = false) {
    std::vector<RawAnswer> answers;
    while (answers.size() < count) {
      if (std::optional<RawAnswer> answer = takeAnswer(headFirst && answers.empty())) {
        answers.push_back(std::move(*answer));
      } else if (!receive()) {
        break;
      }
    }
    return answers;
  }

  // Whether the server closes the connection (after what it has sent is read).
  bool closedByServer() {
    while (receive()) {
    }
    return closed_;
  }

  int descriptor() const { return fd_; }

  // Whether nothing has come from the server so far.
  bool silent() {
    pollfd entry{fd_, POLLIN, 0};
    return buffer_.empty() && poll(&entry, 1, 0) == 0;
  }

 private:
  bool receive() {
    char chunk[65536];
    ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got == 0) closed_ = true;
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
  }

  std::optional<RawAnswer> takeAnswer(bool head) {
    size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    RawAnswer answer;
    answer.head = buffer_.substr(0, end + 2);
    answer.status = std::stoi(answer.head.substr(9, 3));
    size_t length = 0;
    std::string lowered = asciiLowered(answer.head);
    if (size_t at = lowered.find("\r\ncontent-length: "); at != std::string::npos) {
      length = std::stoul(lowered.substr(at + 18));
    }
    if (head) length = 0;
    if (buffer_.size() < end + 4 + length) return std::nullopt;
    answer.body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return answer;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string buffer_;
};

const std::string demo = "/domains/acme.example";

std::string request(const RunningSandbox& sandbox, const std::string& method, const std::string& path,
                    const std::string& moreFields = "", const std::string& body = "") {
  std::string text = method + " /v1" + path + " HTTP/1.1\r\nHost: sandbox\r\nAuthorization: Bearer " + sandbox.key() +
                     "\r\n" + moreFields;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

std::vector<int> statuses(const std::vector<RawAnswer>& answers) {
  std::vector<int> out;
  for (const RawAnswer& answer : answers) out.push_back(answer.status);
  return out;
}

TEST(SandboxHttp, ReadsRequestsInPiecesAndBackToBackAndRefusesWhatIsNotHttp) {
  RunningSandbox sandbox({}, ":memory:", {.domains = 1, .aliasesPerDomain = 25});
  std::string account = request(sandbox, "GET", "/account");
  std::string count = request(sandbox, "GET", demo + "/aliases/count");
  std::string alias = R"({"alias": "late", "destinations": [{"type": "email", "address": "a@example.com"}]})";
  std::string newAlias = request(sandbox, "POST", demo + "/aliases", "", alias);
  std::vector<std::string> oneByteWrites;
  for (char c : account) oneByteWrites.emplace_back(1, c);
  std::string keptOld =
      "GET /v1/account HTTP/1.0\r\nConnection: keep-alive\r\nAuthorization: Bearer " + sandbox.key() + "\r\n\r\n";
  // Answers (10 MB) that outgrow the sockets' buffers before the client reads any of them.
  std::string manyPages;
  for (int i = 0; i < 2000; ++i) manyPages += request(sandbox, "GET", "/domains/domain-00001.example/aliases");

  struct Case {
    std::string name;
    std::vector<std::string> writes;
    bool endWriting;  // the client shuts its side after its writes
    std::vector<int> statuses;
    bool closes;  // the server closes the connection after its answers
    std::string lastHeadHas = "";  // a header field line of the last answer
  };
  const Case cases[] = {
      {"a request cut into one-byte writes", oneByteWrites, false, {200}, false},
      {"two requests in one write", {account + count}, false, {200, 200}, false},
      {"2,000 requests in one write, read after the last is sent", {manyPages}, false, std::vector<int>(2000, 200),
       false},
      {"HEAD, then a request on the same connection", {request(sandbox, "HEAD", "/account") + count}, false,
       {405, 200}, false},
      {"blank lines before a request line", {"\r\n\r\n" + count}, false, {200}, false},
      {"Connection: close", {request(sandbox, "GET", "/account", "Connection: close\r\n")}, false, {200}, true},
      {"HTTP/1.0 without keep-alive", {"GET /v1/account HTTP/1.0\r\nAuthorization: Bearer " + sandbox.key() + "\r\n\r\n"},
       false, {200}, true},
      {"HTTP/1.0 with keep-alive, twice", {keptOld + keptOld}, false, {200, 200}, false, "Connection: keep-alive\r\n"},
      {"a whole request, then the client ends its side", {count}, true, {200}, true},
      {"a client that ends its side mid-body", {newAlias.substr(0, newAlias.size() - 10)}, true, {}, true},
      {"header fields over 32 KB", {request(sandbox, "GET", "/account", "X-Pad: " + std::string(40000, 'a') + "\r\n")},
       false, {431}, true},
      {"a body over 10 MB, refused before it is sent",
       {request(sandbox, "POST", demo + "/aliases", "Content-Length: 20000000\r\n")}, false, {413}, true},
      {"a request line over 8 KB", {"GET /v1/" + std::string(9000, 'a') + " HTTP/1.1\r\n"}, false, {414}, true},
      {"a line ended by LF alone", {"GET /v1/account HTTP/1.1\nHost: sandbox\n\n"}, false, {400}, true},
      {"a field line ended by LF alone", {"GET /v1/account HTTP/1.1\r\nHost: sandbox\n\n"}, false, {400}, true},
      {"not HTTP at all", {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n", 14)}, false, {400}, true},
      {"a blank before a field's colon", {request(sandbox, "GET", "/account", "X-Odd : 1\r\n")}, false, {400}, true},
      {"a folded field line", {request(sandbox, "GET", "/account", "X-Odd: 1\r\n  2\r\n")}, false, {400}, true},
      {"no Host", {"GET /v1/account HTTP/1.1\r\nAuthorization: Bearer " + sandbox.key() + "\r\n\r\n"}, false, {400},
       true},
      {"two Content-Lengths that differ",
       {request(sandbox, "POST", demo + "/aliases", "Content-Length: 3\r\nContent-Length: 4\r\n") + "abcd"}, false,
       {400}, true},
      {"a chunked body", {request(sandbox, "POST", demo + "/aliases", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n"},
       false, {501}, true},
      {"an expectation other than 100-continue", {request(sandbox, "GET", "/account", "Expect: miracles\r\n")}, false,
       {417}, true},
      {"HTTP/2.0", {"GET /v1/account HTTP/2.0\r\nHost: sandbox\r\n\r\n"}, false, {505}, true},
      {"a refused request ends the connection, unanswered requests after it too",
       {"GET /v1/account HTTP/1.1\r\nHost : sandbox\r\n\r\n" + account}, false, {400}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(sandbox);
    bool head = c.writes.front().starts_with("HEAD");
    for (const std::string& bytes : c.writes) client.write(bytes);
    if (c.endWriting) client.endWriting();
    std::vector<RawAnswer> answers = client.read(c.statuses.size(), head);
    EXPECT_EQ(statuses(answers), c.statuses);
    for (const RawAnswer& answer : answers) {
      if (answer.status < 400 || head) continue;
      // Every refusal is a Problem.
      EXPECT_EQ(json::parse(answer.body, nullptr, false)["status"], answer.status) << answer.body;
    }
    if (c.closes) {
      EXPECT_TRUE(client.closedByServer());
    }
    if (!c.lastHeadHas.empty() && !answers.empty()) {
      EXPECT_NE(answers.back().head.find(c.lastHeadHas), std::string::npos) << answers.back().head;
    }
  }
  // Nothing half-sent took effect, and the sandbox serves on.
  EXPECT_EQ(sandbox.get(demo + "/aliases/count").body["total"], 4);
  EXPECT_EQ(sandbox.get("/account").status, 200);
}

TEST(SandboxHttp, SendsContinueBeforeABodyThatWaitsForIt) {
  RunningSandbox sandbox;
  std::string body = R"({"alias": "later", "destinations": [{"type": "email", "address": "a@example.com"}]})";
  std::string full = request(sandbox, "POST", demo + "/aliases", "Expect: 100-continue\r\n", body);
  RawClient client(sandbox);
  client.write(full.substr(0, full.size() - body.size()));
  EXPECT_EQ(statuses(client.read(1)), std::vector<int>{100});
  client.write(body);
  EXPECT_EQ(statuses(client.read(1)), std::vector<int>{201});
}

TEST(SandboxHttp, ADelayedAnswerKeepsNoOtherConnectionWaiting) {
  sandbox::ServerOptions options;
  options.latencyMs = 60 * 1000;
  RunningSandbox sandbox(options);
  RawClient waiting(sandbox);
  waiting.write(request(sandbox, "GET", "/account"));
  // The reader's refusals come without the delay: the loop answers them while the other request waits.
  RawClient other(sandbox);
  other.write("GET /v1/account HTTP/1.1\r\n\r\n");
  EXPECT_EQ(statuses(other.read(1)), std::vector<int>{400});
  EXPECT_TRUE(waiting.silent());
}

TEST(SandboxHttp, ServesAThousandConnectionsAtOnceEachAfterItsFullLatency) {
  using Clock = std::chrono::steady_clock;
  sandbox::ServerOptions options;
  options.latencyMs = 200;
  RunningSandbox sandbox(options);
  // Each connection takes two descriptors of this process: the client's and the sandbox's.
  size_t connections = std::min<uint64_t>(1000, (platform::raisedOpenFileLimit() - 100) / 2);
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<Clock::time_point> sent;
  for (size_t i = 0; i < connections; ++i) {
    clients.push_back(std::make_unique<RawClient>(sandbox));
    // Taken before the request goes: the sandbox may read it before this thread runs again.
    sent.push_back(Clock::now());
    clients.back()->write(request(sandbox, "GET", demo + "/aliases/count"));
  }
  // However many requests the sandbox takes in at once, none is answered before its delay is over.
  std::vector<pollfd> watched;
  for (auto& client : clients) watched.push_back({client->descriptor(), POLLIN, 0});
  size_t early = 0;
  for (size_t left = connections; left > 0;) {
    if (poll(watched.data(), watched.size(), 10 * 1000) <= 0) break;
    Clock::time_point now = Clock::now();
    for (size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      if (now - sent[i] < std::chrono::milliseconds(options.latencyMs)) ++early;
      watched[i].fd = -1;
      --left;
    }
  }
  EXPECT_EQ(early, 0u);
  size_t answered = 0;
  for (auto& client : clients) {
    std::vector<RawAnswer> answers = client->read(1);
    if (answers.size() == 1 && answers[0].status == 200) ++answered;
  }
  EXPECT_EQ(answered, connections);
}

}  // namespace
}  // namespace quorvel::testing
