// The session against a real local HTTP server: the exact requests sent, the retry rule, error answers, the
// three kinds of transport error, paging, concurrent chains, redirects and connection reuse.
#include "httpapi/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_api.h"
#include "scripted_server.h"
#include "httpapi/problem.h"
#include "httpapi/status_text.h"

namespace quorvel::httpapi {
namespace {

using quorvel::testing::FakeAPI;
using quorvel::testing::json;
using quorvel::testing::Recorded;
using quorvel::testing::Reply;
using quorvel::testing::ScriptedServer;
using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Its value appears in the expected Authorization header as Bearer qk_test_secret.
constexpr const char* apiKey = "qk_test_secret";

// Sets an environment variable for the scope, putting the old value back after.
class ScopedEnv {
 public:
  // Saves the old value before changing it; the name pointer is kept, so it must outlive the
  // object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable when it was unset.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// How many headers of that name (any case) the request carried.
size_t countHeaders(const Recorded& request, std::string_view name) {
  // The four-iterator std::equal also compares lengths, so Accept does not match Accept-Encoding.
  return std::count_if(request.headers.begin(), request.headers.end(), [&](const auto& header) {
    return std::equal(header.first.begin(), header.first.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  });
}

// Both helpers take the reply by value and return the changed copy, so they nest inside expect
// calls.
Reply withHeaders(Reply reply, std::vector<std::pair<std::string, std::string>> headers) {
  reply.headers = std::move(headers);
  return reply;
}

Reply delayed(Reply reply, milliseconds delay) {
  reply.delay = delay;
  return reply;
}

// Announces 1000 bytes of body, sends three of them and closes the connection.
void brokenBody(int client) {
  // The answer stops mid-body, so the session is expected to report a read failure rather than a
  // connect failure.
  ScriptedServer::sendText(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n[1,");
}

struct BaseURLCase {
  const char* value;  // nullptr: not set
  std::string expected;
};

// Unset or empty gives the default. Exactly one trailing slash is removed, so v1// keeps one.
TEST(HttpApiBaseURL, TakesTheVariableWithOneTrailingSlashRemoved) {
  const BaseURLCase cases[] = {
      {nullptr, "https://api.quorvel.com/v1"},
      {"", "https://api.quorvel.com/v1"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1"},
      {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1"},
      {"http://127.0.0.1:8080/v1//", "http://127.0.0.1:8080/v1/"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("QUORVEL_API_URL", c.value);
    EXPECT_EQ(BaseURL(), c.expected) << (c.value ? c.value : "(unset)");
  }
}

// An empty phrase is filled in from the standard table; a code with no standard phrase, such as
// 599, prints the number alone.
TEST(HttpApiStatusLine, UsesTheStandardPhraseWhenNoneWasGiven) {
  EXPECT_EQ(statusLine(502, "Bad Gateway"), "502 Bad Gateway");
  EXPECT_EQ(statusLine(502, ""), "502 Bad Gateway");
  EXPECT_EQ(statusLine(429, ""), "429 Too Many Requests");
  EXPECT_EQ(statusLine(200, "Fine"), "200 Fine");
  EXPECT_EQ(statusLine(599, ""), "599");
}

// The domain becomes one percent-encoded segment. / ? ; , space, % and # are escaped, and
// non-ASCII goes as its UTF-8 bytes (é is %C3%A9). The dot segments . and .., the sub-delimiters
// $&+=:@ and -_~ pass unchanged. An existing %41 is escaped again as %2541 rather than read as an
// escape.
TEST(HttpApiDomainPath, EscapesTheDomainAsOneSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"example.com", "/domains/example.com"},
      {"a/b", "/domains/a%2Fb"},
      {"a b", "/domains/a%20b"},
      {".", "/domains/."},
      {"..", "/domains/.."},
      {"é", "/domains/%C3%A9"},
      {"x?y;z,w", "/domains/x%3Fy%3Bz%2Cw"},
      {"$&+=:@-_~", "/domains/$&+=:@-_~"},
      {"%41#", "/domains/%2541%23"},
  };
  for (const auto& [domain, path] : cases) EXPECT_EQ(domainPath(domain), path) << domain;
}

// Members are built in declaration order: the fake, then the variable pointing at it, then the
// session. Destruction runs in reverse, so the session's connections close before the fake stops.
// TearDown checks that each test met all its expectations and sent nothing else.
class HttpApiSession : public ::testing::Test {
 protected:
  FakeAPI api;  // declared first: outlives the session and its open connections
  ScopedEnv baseURL{"QUORVEL_API_URL", api.url().c_str()};
  Session session = Session::Open(apiKey);

  void TearDown() override { api.verify(); }
};

// The test checks the four fixed headers' values, the absence of an Expect header and the empty
// body of a GET. The User-Agent has the form name/version (os; arch).
TEST_F(HttpApiSession, SendsTheFourFixedHeadersOnAGet) {
  api.expect("GET", "/v1/account", json(R"({"account":{}})"));
  auto body = session.Read("/account");
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, R"({"account":{}})");

  const Recorded request = api.requests().at(0);
  EXPECT_EQ(request.header("Authorization"), "Bearer qk_test_secret");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), userAgent());
  EXPECT_EQ(countHeaders(request, "Expect"), 0u);
  EXPECT_EQ(request.body, "");
  EXPECT_TRUE(std::regex_match(userAgent(), std::regex(R"(quorvel-cli/2\.0\.0 \((linux|darwin|windows); (amd64|arm64|386)\))")))
      << userAgent();
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(userAgent(), "quorvel-cli/2.0.0 (linux; amd64)");
#elif defined(_WIN32) && defined(__x86_64__)
  EXPECT_EQ(userAgent(), "quorvel-cli/2.0.0 (windows; amd64)");
#endif
}

// Extra headers whose names match a fixed one in any case are dropped: each fixed header appears
// once with its own value, and other extras pass through.
TEST_F(HttpApiSession, ExtraHeadersCannotReplaceTheFixedOnes) {
  api.expect("POST", "/v1/things", json("{}"));
  Headers extra = {{"authorization", "Bearer stolen"}, {"Accept", "text/html"}, {"User-Agent", "other/1.0"},
                   {"content-type", "text/plain"}, {"X-Request-Note", "kept"}};
  auto body = session.call("POST", "/things", extra, nlohmann::json::object());
  ASSERT_TRUE(body) << body.error().message();

  const Recorded request = api.requests().at(0);
  for (const char* name : {"Authorization", "Accept", "User-Agent", "Content-Type"}) {
    EXPECT_EQ(countHeaders(request, name), 1u) << name;
  }
  EXPECT_EQ(request.header("Authorization"), "Bearer qk_test_secret");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), userAgent());
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("X-Request-Note"), "kept");
}

// WriteOnce carries its key as Idempotency-Key, while Write sends none. A DELETE answered 204 with
// an empty body still counts as success.
TEST_F(HttpApiSession, WritesBodiesAsCompactJSON) {
  api.expect("POST", "/v1/domains", json("{}"))
      .expect("PUT", "/v1/domains/a.com", json("{}"))
      .expect("POST", "/v1/send", json(R"({"status":"queued"})", 202))
      .expect("DELETE", "/v1/domains/a.com", json("", 204));

  nlohmann::json body = {{"domain", "a.com"}, {"notes", {1, 2.5, nullptr}}, {"bad", "x\xff"}, {"b", true}};
  ASSERT_TRUE(session.Write("POST", "/domains", body));
  ASSERT_TRUE(session.Write("PUT", "/domains/a.com"));
  auto sent = session.WriteOnce("POST", "/send", "idem-42", nlohmann::json{{"to", "<a@b.c>"}});
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(*sent, R"({"status":"queued"})");
  ASSERT_TRUE(session.Write("DELETE", "/domains/a.com"));

  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 4u);
  // Keys sorted, no blanks, invalid UTF-8 replaced by U+FFFD.
  EXPECT_EQ(requests[0].body, "{\"b\":true,\"bad\":\"x\xEF\xBF\xBD\",\"domain\":\"a.com\",\"notes\":[1,2.5,null]}");
  EXPECT_EQ(requests[0].header("Idempotency-Key"), "");
  // PUT and POST without a body still announce an empty one; DELETE does not.
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[1].header("Content-Length"), "0");
  EXPECT_EQ(requests[2].body, R"({"to":"<a@b.c>"})");
  EXPECT_EQ(requests[2].header("Idempotency-Key"), "idem-42");
  EXPECT_EQ(requests[3].header("Content-Length"), "");
}

// Keys holding CR, LF, tab, NUL, DEL or ESC are refused before anything is sent, which the empty
// request list confirms.
TEST_F(HttpApiSession, RefusesAKeyThatWouldBreakTheHeaderBlock) {
  const std::string keys[] = {"abc\r\nX-Injected: 1", "abc\n", "abc\r", "a\tb", std::string("a\0b", 3), "a\x7f", "\x1b"};
  for (const std::string& key : keys) {
    auto body = Session::Open(key).Read("/account");
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().message(),
              "could not reach the API: the API key holds a character that cannot be sent in a header");
  }
  EXPECT_TRUE(api.requests().empty());
}

// Retry-After values 0, -3 and +0 each allow one retry. Each pair of requests must match in body
// and headers, Idempotency-Key included, so a retried send is the same send; 3 calls give 6
// requests.
TEST_F(HttpApiSession, RetriesOnceAfterA429WithAShortRetryAfter) {
  for (const char* wait : {"0", "-3", "+0"}) {
    api.expect("POST", "/v1/send", withHeaders(json(R"({"detail":"Slow down."})", 429), {{"Retry-After", wait}}))
        .expect("POST", "/v1/send", json(R"({"status":"queued"})"));
  }
  for (int i = 0; i < 3; ++i) {
    auto body = session.call("POST", "/send", {{"Idempotency-Key", "k1"}}, nlohmann::json{{"to", "a@b.c"}});
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(*body, R"({"status":"queued"})");
  }
  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 6u);
  for (size_t i = 0; i < requests.size(); i += 2) {
    EXPECT_EQ(requests[i + 1].body, requests[i].body);
    EXPECT_EQ(requests[i + 1].headers, requests[i].headers);
  }
}

// A second 429 ends the call after exactly two requests, with its own detail as the problem.
TEST_F(HttpApiSession, RetriesNoMoreThanOnce) {
  api.expect("GET", "/v1/account", withHeaders(json(R"({"detail":"Slow down."})", 429), {{"Retry-After", "0"}}))
      .expect("GET", "/v1/account", withHeaders(json(R"({"detail":"Still too fast."})", 429), {{"Retry-After", "0"}}));
  auto body = session.Read("/account");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(), "Still too fast.");
  ASSERT_NE(body.error().problem(), nullptr);
  EXPECT_EQ(api.requests().size(), 2u);
}

// None of these leads to a retry: 61 seconds (while 1 is retried in the chains test), an HTTP
// date, two numbers, a fraction, an exponent, a 20-digit number and no header. Each 429 therefore
// gives one request, and the count equals the number of sets.
TEST_F(HttpApiSession, DoesNotRetryWithoutAUsableRetryAfter) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> headerSets = {
      {{"Retry-After", "61"}},     {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}},
      {{"Retry-After", "1 0"}},    {{"Retry-After", "1.5"}},
      {{"Retry-After", "1e1"}},    {{"Retry-After", "99999999999999999999"}},
      {},
  };
  for (const auto& headers : headerSets) {
    api.expect("GET", "/v1/account", withHeaders(json(R"({"detail":"Slow down."})", 429), headers));
    auto body = session.Read("/account");
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().message(), "Slow down.");
  }
  EXPECT_EQ(api.requests().size(), headerSets.size());
}

// The detail becomes the message. Status is the 400 in the body, not the HTTP 422, and the unknown
// key extra is ignored.
TEST_F(HttpApiSession, AnErrorAnswerWithADetailIsItsProblem) {
  api.expect("POST", "/v1/aliases", json(R"({"status":400,"code":"invalid_alias","detail":"That alias is taken.",
      "errors":[{"field":"alias","detail":"already exists"}],"extra":1})", 422));
  auto body = session.Write("POST", "/aliases", nlohmann::json{{"alias", "x"}});
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(), "That alias is taken.");
  const Problem* problem = body.error().problem();
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(problem->Status, 400);  // as the API sent it, not the HTTP status
  EXPECT_EQ(problem->Code, "invalid_alias");
  ASSERT_EQ(problem->Errors.size(), 1u);
  EXPECT_EQ(problem->Errors[0].Field, "alias");
  EXPECT_EQ(problem->Errors[0].Detail, "already exists");
}

// The body here holds no usable detail: HTML, an empty string, a number, or no body at all. The
// message is then built from the HTTP status line. The problem holds that message with no code and
// no field errors, even when the body had them as in /b.
TEST_F(HttpApiSession, AnErrorAnswerWithoutADetailBecomesTheStatusLine) {
  api.expect("GET", "/v1/a", withHeaders(json("<html><body>Bad gateway</body></html>", 502),
                                         {{"Content-Type", "text/html"}}))
      .expect("GET", "/v1/b", json(R"({"detail":"","code":"x","errors":[{"field":"f","detail":"d"}]})", 422))
      .expect("GET", "/v1/c", json(R"({"detail":7})", 500))
      .expect("GET", "/v1/d", json("", 404));
  const std::pair<const char*, std::string> cases[] = {
      {"/a", "The API answered 502 Bad Gateway."},
      {"/b", "The API answered 422 Unprocessable Entity."},
      {"/c", "The API answered 500 Internal Server Error."},
      {"/d", "The API answered 404 Not Found."},
  };
  for (const auto& [path, message] : cases) {
    auto body = session.Read(path);
    ASSERT_FALSE(body) << path;
    EXPECT_EQ(body.error().message(), message);
    const Problem* problem = body.error().problem();
    ASSERT_NE(problem, nullptr) << path;
    EXPECT_EQ(problem->Detail, message);
    EXPECT_EQ(problem->Code, "");
    EXPECT_TRUE(problem->Errors.empty());
  }
}

TEST_F(HttpApiSession, ReadsAHugeAnswerWhole) {
  // 30 << 20 is 31,457,280 x characters, plus four for the brackets and quotes, and the whole
  // answer must come back byte for byte.
  std::string big = "[\"" + std::string(30 << 20, 'x') + "\"]";
  api.expect("GET", "/v1/logs", json(big));
  auto body = session.Read("/logs");
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->size(), big.size());
  EXPECT_TRUE(*body == big);
}

// Dot segments and %2F reach the server exactly as written, neither normalised nor decoded.
TEST_F(HttpApiSession, SendsDotSegmentsAsTheyAre) {
  api.expect("GET", "/v1/domains/..", json("{}"))
      .expect("GET", "/v1/domains/.", json("{}"))
      .expect("GET", "/v1/domains/a%2Fb/aliases", json("{}"));
  EXPECT_TRUE(session.Read(domainPath("..")));
  EXPECT_TRUE(session.Read(domainPath(".")));
  EXPECT_TRUE(session.Read(domainPath("a/b") + "/aliases"));
}

TEST_F(HttpApiSession, ReusesOneConnectionAndIsSafeAcrossThreads) {
  for (int i = 0; i < 40; ++i) api.expect("GET", "/v1/n/" + std::to_string(i), json(std::to_string(i)));
  // Sequential requests share a connection.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(session.Read("/n/" + std::to_string(i)));
  auto requests = api.requests();
  // The same client port for the first four reads means they shared one kept-alive connection.
  for (const auto& request : requests) EXPECT_EQ(request.remotePort, requests[0].remotePort);

  // Copies share the client; each thread gets its own answers.
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same slot.
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t, copy = session] {
      // Thread t reads 4+t, 10+t and so on below 40, so the six threads together cover 4 to 39
      // once each; t = 5 reads 9, 15, 21, 27, 33, 39.
      for (int i = 4 + t; i < 40; i += 6) {
        auto body = copy.Read("/n/" + std::to_string(i));
        if (!body || *body != std::to_string(i)) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(6, 0));
}

TEST_F(HttpApiSession, ARedirectToAnotherHostLosesTheKey) {
  FakeAPI other;
  // Declared after other so it is destroyed first; it shadows the fixture's session.
  Session session = Session::Open(apiKey);  // closes its connection to other before other stops
  std::string otherBase = other.url();
  // Nine characters, the length of 127.0.0.1.
  otherBase.replace(otherBase.find("127.0.0.1"), 9, "localhost");
  api.expect("GET", "/v1/moved", withHeaders(json("", 302), {{"Location", otherBase + "/there"}}))
      .expect("GET", "/v1/here", withHeaders(json("", 307), {{"Location", "/v1/also-here"}}))
      .expect("GET", "/v1/also-here", json(R"({"same":true})"));
  other.expect("GET", "/v1/there", json(R"({"other":true})"));

  auto moved = session.Read("/moved");
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(*moved, R"({"other":true})");
  const Recorded there = other.requests().at(0);
  EXPECT_EQ(countHeaders(there, "Authorization"), 0u);
  EXPECT_EQ(there.header("User-Agent"), userAgent());

  auto here = session.Read("/here");
  ASSERT_TRUE(here) << here.error().message();
  EXPECT_EQ(*here, R"({"same":true})");
  EXPECT_EQ(api.requests().back().header("Authorization"), "Bearer qk_test_secret");
  other.verify();
}

// Each failing step has its own prefix. Nothing listening fails at reaching, and a body cut short
// fails at reading. A URL without a scheme, with ftp, or with a broken IPv6 bracket fails at
// building. A cause follows the prefix, and no problem is attached.
TEST(HttpApiTransportErrors, SaysWhichStepFailed) {
  ScriptedServer broken(brokenBody);
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/v1", "could not reach the API: "},
      {broken.url(), "could not read the API's answer: "},
      {"127.0.0.1:1/v1", "could not build the request: "},
      {"ftp://127.0.0.1:1/v1", "could not build the request: "},
      {"http://[::1/v1", "could not build the request: "},
  };
  for (const auto& [url, prefix] : cases) {
    ScopedEnv env("QUORVEL_API_URL", url.c_str());
    auto body = Session::Open(apiKey).Read("/account");
    ASSERT_FALSE(body) << url;
    EXPECT_THAT(body.error().message(), StartsWith(prefix)) << url;
    EXPECT_GT(body.error().message().size(), prefix.size()) << url;  // the cause is told
    EXPECT_EQ(body.error().problem(), nullptr);
  }
}

// No overall time limit: an answer whose bytes keep coming is waited for, however slowly. Only a wait in which
// no byte at all arrives ends the request, with the prefix of the step it was in.
TEST(HttpApiIdleLimit, GivesUpOnlyWhenNothingArrivesForTheWholeWait) {
  using namespace std::chrono_literals;
  // Sends nothing for 1.5 s, beyond the 1 s idle limit, before any byte of the answer.
  auto silentForAMoment = [](int client) { std::this_thread::sleep_for(1500ms); (void)client; };
  // Sends the headers and two of the five body bytes, then stays silent, so the limit strikes
  // while reading.
  auto headersThenSilence = [](int client) {
    ScriptedServer::sendText(client, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[1");
    std::this_thread::sleep_for(1500ms);
  };
  // Sends six body bytes 300 ms apart, so no gap reaches 1 s.
  auto trickle = [](int client) {
    ScriptedServer::sendText(client, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
    for (char c : std::string("[1,23]")) {
      std::this_thread::sleep_for(300ms);
      ScriptedServer::sendText(client, std::string(1, c));
    }
  };
  const struct {
    std::function<void(int)> script;
    std::string outcome;
  } cases[] = {
      {silentForAMoment, "could not reach the API: no byte arrived for 1 second"},
      {headersThenSilence, "could not read the API's answer: no byte arrived for 1 second"},
      {trickle, "[1,23]"},  // 1.8 s in all, never 1 s without a byte
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    ScopedEnv env("QUORVEL_API_URL", server.url().c_str());
    // The 1 s limit keeps each case short.
    auto session = Session::Open(apiKey, SessionOptions{.idleLimit = 1s});
    auto body = session.Read("/account");
    EXPECT_EQ(body ? *body : body.error().message(), c.outcome);
  }
}

// The first page has no cursor. Each later page adds the previous next_cursor, form-encoded (c 2/+
// becomes c+2%2F%2B) and placed before limit. Items come back as compact JSON texts, [ "4" ]
// giving "4", and has_more false ends the loop. All three requests share one client port.
TEST_F(HttpApiSession, ReadAllFollowsTheCursorOverOneConnection) {
  api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[{"domain":"a.com"}, 2],"has_more":true,"next_cursor":"c1"})"))
      .expect("GET", "/v1/domains?cursor=c1&limit=250", json(R"({"data":[3],"has_more":true,"next_cursor":"c 2/+"})"))
      .expect("GET", "/v1/domains?cursor=c+2%2F%2B&limit=250", json(R"({"data":[ "4" ],"has_more":false,"next_cursor":null})"));
  auto items = session.ReadAll("/domains");
  ASSERT_TRUE(items) << items.error().message();
  EXPECT_EQ(*items, (std::vector<std::string>{R"({"domain":"a.com"})", "2", "3", R"("4")"}));
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.remotePort, requests[0].remotePort);
}

TEST_F(HttpApiSession, ReadAllEscapesTheCallersQuery) {
  // Parameters are sorted by name, and the caller's limit replaces the default 250. Values are
  // form-encoded: space as +, & and = escaped, é as UTF-8, and -_.~ left as they are.
  api.expect("GET", "/v1/logs?kind=a+b%26c%3D%C3%A9&limit=10&z=-_.~", json(R"({"data":[],"has_more":false})"));
  auto items = session.ReadAll("/logs", {{"z", "-_.~"}, {"limit", "10"}, {"kind", "a b&c=é"}});
  ASSERT_TRUE(items) << items.error().message();
  EXPECT_TRUE(items->empty());
}

// /a fails on its second page with the 410 problem, and none of the first page's items are
// returned. /b is not JSON and /c has an object where data should be an array; both give decode
// errors.
TEST_F(HttpApiSession, ReadAllStopsAtTheFirstFailure) {
  api.expect("GET", "/v1/a?limit=250", json(R"({"data":[1],"has_more":true,"next_cursor":"n"})"))
      .expect("GET", "/v1/a?cursor=n&limit=250", json(R"({"detail":"Cursor expired."})", 410))
      .expect("GET", "/v1/b?limit=250", json("<html>"))
      .expect("GET", "/v1/c?limit=250", json(R"({"data":{},"has_more":false})"));
  auto failed = session.ReadAll("/a");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Cursor expired.");
  ASSERT_NE(failed.error().problem(), nullptr);

  for (const char* path : {"/b", "/c"}) {
    auto undecodable = session.ReadAll(path);
    ASSERT_FALSE(undecodable) << path;
    EXPECT_THAT(undecodable.error().message(), StartsWith("could not decode the API's answer: ")) << path;
  }
}

// Results mirror the input's shape: an empty chain gives an empty list, and the failing third step
// of chain 1 keeps its problem in place. Chain 3's 429 with Retry-After 1 is retried within its
// chain.
TEST_F(HttpApiSession, ReadChainsKeepsEachResultInItsPlace) {
  api.expect("GET", "/v1/c0/a", delayed(json(R"("0a")"), milliseconds(300)))
      .expect("GET", "/v1/c0/b", json(R"("0b")"))
      .expect("GET", "/v1/c1/a", json(R"("1a")"))
      .expect("GET", "/v1/c1/b", delayed(json(R"("1b")"), milliseconds(100)))
      .expect("GET", "/v1/c1/c", json(R"({"detail":"Domain gone."})", 404))
      .expect("GET", "/v1/c3/a", withHeaders(json(R"({"detail":"Slow down."})", 429), {{"Retry-After", "1"}}))
      .expect("GET", "/v1/c3/a", json(R"("3a")"))
      .expect("GET", "/v1/c3/b", json(R"("3b")"));
  auto results = session.ReadChains({{"/c0/a", "/c0/b"}, {"/c1/a", "/c1/b", "/c1/c"}, {}, {"/c3/a", "/c3/b"}});

  ASSERT_EQ(results.size(), 4u);
  auto value = [&](size_t chain, size_t step) {
    const auto& result = results.at(chain).at(step);
    return result ? *result : "error: " + result.error().message();
  };
  EXPECT_EQ(value(0, 0), R"("0a")");
  EXPECT_EQ(value(0, 1), R"("0b")");
  EXPECT_EQ(value(1, 0), R"("1a")");
  EXPECT_EQ(value(1, 1), R"("1b")");
  EXPECT_EQ(value(1, 2), "error: Domain gone.");
  ASSERT_NE(results[1][2].error().problem(), nullptr);
  EXPECT_EQ(results[1][2].error().problem()->Detail, "Domain gone.");
  EXPECT_TRUE(results[2].empty());
  EXPECT_EQ(value(3, 0), R"("3a")");
  EXPECT_EQ(value(3, 1), R"("3b")");

  std::vector<std::string> arrived;
  for (const auto& request : api.requests()) {
    arrived.push_back(request.path);
    EXPECT_EQ(request.header("Authorization"), "Bearer qk_test_secret");
    EXPECT_EQ(request.header("User-Agent"), userAgent());
  }
  auto at = [&](const std::string& path) { return std::find(arrived.begin(), arrived.end(), path) - arrived.begin(); };
  EXPECT_LT(at("/v1/c0/a"), at("/v1/c0/b"));
  EXPECT_LT(at("/v1/c1/a"), at("/v1/c1/b"));
  EXPECT_LT(at("/v1/c1/b"), at("/v1/c1/c"));
  // Chains run side by side: the second chain goes on while the first waits for its slow answer, and the
  // second's wait before its retry holds up no other chain.
  auto retry = std::find(arrived.rbegin(), arrived.rend(), "/v1/c3/a").base() - arrived.begin() - 1;
  // c1/b answers after 100 ms and c0/a after 300 ms, so c1/b is sent before c0/b.
  EXPECT_LT(at("/v1/c1/b"), at("/v1/c0/b"));
  EXPECT_LT(at("/v1/c0/b"), retry);
  EXPECT_LT(at("/v1/c1/c"), retry);
  EXPECT_LT(retry, at("/v1/c3/b"));
}

// Fifty one-step chains, each answer held until all fifty requests arrive; they can succeed only
// if all are sent without waiting on each other.
TEST_F(HttpApiSession, ReadChainsStartsEveryChainAtOnce) {
  std::vector<std::vector<std::string>> chains;
  for (int i = 0; i < 50; ++i) {
    std::string path = "/count/" + std::to_string(i);
    Reply reply = json(R"({"total":)" + std::to_string(i) + "}");
    // No answer before all fifty requests have come, however long the client takes to send them: a chain that
    // waited for another's answer would hold all of them up (a minute, then too few connections below).
    reply.holdUntilRequests = 50;
    api.expect("GET", "/v1" + path, reply);
    chains.push_back({path});
  }
  auto results = session.ReadChains(chains);
  ASSERT_EQ(results.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(results[i][0]) << results[i][0].error().message();
    EXPECT_EQ(*results[i][0], R"({"total":)" + std::to_string(i) + "}");
  }
  // All fifty were open together, each on its own HTTP/1.1 connection.
  std::set<int> ports;
  for (const auto& request : api.requests()) ports.insert(request.remotePort);
  // Fifty different client ports mean fifty connections were open at once.
  EXPECT_EQ(ports.size(), 50u);
}

// Many chains are spread over several multi handles; every answer still lands in its own slot, in chain order.
TEST(HttpApiReadChains, ManyChainsAllStartAndKeepTheirPlaces) {
#ifdef _WIN32
  GTEST_SKIP() << "the fake API does not hold 900 connections at once under Wine (minutes, then empty replies)";
#endif
  // One worker thread serves one connection, so holding 900 connections at once needs at least 900
  // workers.
  FakeAPI api(1000);
  ScopedEnv env("QUORVEL_API_URL", api.url().c_str());
  std::vector<std::vector<std::string>> chains;
  for (int i = 0; i < 900; ++i) {
    std::string n = std::to_string(i);
    Reply first = json(n);
    first.holdUntilRequests = 900;  // no first request is answered before all of them have come
    api.expect("GET", "/v1/a/" + n, first);
    api.expect("GET", "/v1/b/" + n, json("-" + n));
    chains.push_back({"/a/" + n, "/b/" + n});
  }
  auto results = Session::Open(apiKey).ReadChains(chains);
  ASSERT_EQ(results.size(), 900u);
  for (int i = 0; i < 900; ++i) {
    ASSERT_TRUE(results[i][0]) << i << ": " << results[i][0].error().message();
    ASSERT_TRUE(results[i][1]) << i << ": " << results[i][1].error().message();
    EXPECT_EQ(*results[i][0], std::to_string(i));
    EXPECT_EQ(*results[i][1], "-" + std::to_string(i));
  }
  // Every first request was in flight before any second one was sent.
  auto requests = api.requests();
  auto firstB = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.path.starts_with("/v1/b/"); });
  // The first /b/ request sits at index 900, so all 900 /a/ requests came before it.
  EXPECT_EQ(firstB - requests.begin(), 900);
  api.verify();
}

// Nothing listens on the port, so every step fails. Chain 0 still gets two results, so a failed
// step does not cut its chain short.
TEST(HttpApiReadChains, ATransportErrorStaysInItsSlot) {
  ScopedEnv env("QUORVEL_API_URL", ("http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/v1").c_str());
  auto results = Session::Open(apiKey).ReadChains({{"/a", "/b"}, {"/c"}});
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[0].size(), 2u);
  for (const auto& chain : results) {
    for (const auto& result : chain) {
      ASSERT_FALSE(result);
      EXPECT_THAT(result.error().message(), StartsWith("could not reach the API: "));
    }
  }
}

}  // namespace
}  // namespace quorvel::httpapi
