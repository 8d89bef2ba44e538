// What the Error line says when the API answers with something that is not HTTP or not sensible JSON, or when
// the key cannot be sent: the API is blamed for its answer, no message runs for megabytes, and no library tag
// shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api_command_test.h"
#include "scripted_server.h"

namespace quorvel::testing {
namespace {

class ErrorTextTest : public APICommandTest {};

// Status lines that are not HTTP are the API's fault, not the request's.
TEST_F(ErrorTextTest, AnAnswerThatIsNotHTTPIsBlamedOnTheAPI) {
  const std::string_view answers[] = {
      "garbage\r\n\r\n",
      "HTTP/1.1 abc OK\r\n\r\n",
      "HTTP/9.9 200 OK\r\nContent-Length: 2\r\n\r\n{}",
  };
  for (std::string_view answer : answers) {
    ScriptedServer server([answer](int client) { ScriptedServer::sendText(client, answer); });
    useAPI(server.url());
    auto r = runCommand({"plan"});
    EXPECT_EQ(r.status, 1) << answer;
    EXPECT_TRUE(r.err.starts_with("Error: could not read the API's answer: ")) << r.err;
    EXPECT_GT(r.err.size(), std::string("Error: could not read the API's answer: \n").size()) << r.err;
  }
}

// A value of megabytes in an answer is quoted cut after 200 characters, then "...".
TEST_F(ErrorTextTest, AHugeValueIsQuotedCutAndWithoutTheLibrarysTag) {
  const std::string huge(10 << 20, '1');
  const std::string kept(200, '1');
  const struct {
    std::vector<std::string> args;
    std::string method, target, answer;
    std::string err;
  } cases[] = {
      {{"plan"}, "GET", "/v1/account", R"({"account":{"email":)" + huge + "}}",
       "Error: could not decode the API's answer: number overflow parsing '" + kept + "'...\n"},
      {{"filters", "new", "x.org", "--expr", "x", "--drop"}, "POST", "/v1/domains/x.org/rules",
       R"({"rule":{"config":{")" + huge + R"(":5}}})",
       "Error: could not decode the API's answer: key \"rule.config." + std::string(188, '1') +
           "\"... holds a number, not a text\n"},
  };
  for (const auto& c : cases) {
    api.expect(c.method, c.target, json(c.answer));
    auto r = runCommand(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// The key goes in a header: one too long for that is refused before anything is sent, in words of its own.
TEST_F(ErrorTextTest, AKeyTooLongToSendIsRefusedBeforeAnyRequest) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows environment variable holds at most 32767 characters, too few for these keys";
#endif
  // The longest key is sent (to a server that takes headers of any length).
  const std::string longest(64 * 1024, 'k');
  ScriptedServer server([](int client) {
    ScriptedServer::sendText(client, "HTTP/1.1 200 OK\r\nContent-Length: 29\r\n\r\n{\"account\":{\"email\":\"a@b.c\"}}");
  });
  useAPI(server.url(), longest);
  auto sent = runCommand({"plan"});
  EXPECT_EQ(sent.status, 0) << sent.err;

  for (std::size_t size : {longest.size() + 1, std::size_t{10} << 20}) {
    useAPI(api.url(), std::string(size, 'k'));
    auto r = runCommand({"plan"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: The API key is too long to send: " + std::to_string(size) +
                         " bytes, where at most 65536 fit in a request.\n");
  }
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace quorvel::testing
