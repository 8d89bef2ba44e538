// The protocol engine through pipes, with tools of the test's own: framing, the JSON-RPC errors, revision
// negotiation, batches, argument checks and nesting, concurrency and the end of a session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "mcp/message.h"
#include "mcp/server.h"
#include "mcp_pipe.h"

namespace quorvel::testing {
namespace {

using nlohmann::json;

// Holds every call until `expected` calls are inside at once; each answers whether they all met.
struct Meeting {
  std::mutex mutex;
  std::condition_variable arrived;
  // Counts every call that has entered. It is never lowered, so a later round must raise expected
  // by the number of calls already counted.
  int inside = 0;
  // Tests change this while server threads may be waiting, so it is written under mutex.
  int expected = 0;

  // Each caller counts itself in and wakes the waiters so they recheck the count. It then waits up
  // to five seconds for inside to reach expected. A caller that times out answers alone, which the
  // tests read as concurrency that did not happen. The result is never marked as an error.
  mcp::ToolResult attend() {
    std::unique_lock lock(mutex);
    ++inside;
    arrived.notify_all();
    bool met = arrived.wait_for(lock, std::chrono::seconds(5), [&] { return inside >= expected; });
    return {met ? "met" : "alone", false};
  }
};

// echo joins its word with count; count reads as 0 when absent, as the expected w 0 answers below
// show. meet calls attend on the given meeting, so only tests that pass a meeting call meet.
std::unique_ptr<mcp::Server> testServer(Meeting* meeting = nullptr) {
  auto server = std::make_unique<mcp::Server>(mcp::ServerInfo{"test", "1.2.3", "line one\nline two"});
  // word is required, while count and list may be left out; the argument checks refuse any other
  // property.
  server->addTool({
      .name = "echo",
      .description = "Gives back its arguments.",
      .arguments = {{"word", mcp::ArgType::text, true, "a word"},
                    {"count", mcp::ArgType::wholeNumber, false, "a number"},
                    {"list", mcp::ArgType::textList, false, "texts"}},
      .annotations = {.readOnly = true, .openWorld = false},
      .run = [](const mcp::Arguments& args) {
        return mcp::ToolResult{args.text("word") + " " + std::to_string(args.wholeNumber("count")), false};
      },
  });
  server->addTool({
      .name = "meet",
      .description = "Waits for the others.",
      .arguments = {},
      .annotations = {},
      .run = [meeting](const mcp::Arguments&) { return meeting->attend(); },
  });
  return server;
}

// A complete ping request; its answer is an empty result object.
json ping(int id) { return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}; }

// The codes are the JSON-RPC ones: -32700 for text that is not JSON, -32600 for a message that is
// not a valid request, -32601 for an unknown method and -32602 for bad params. The id is echoed
// when it could be read and is null otherwise.
TEST(MCPEngine, MalformedMessagesGetJSONRPCErrorsAndTheSessionGoesOn) {
  PipeSession session(testServer());
  struct Case {
    std::string line;
    json id;
    int code;
    std::string message;
  } cases[] = {
      {"not json", nullptr, -32700, "parse error: invalid character 'o' in literal null (expecting 'u')"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", nullptr, -32700, "parse error: unexpected end of JSON input"},
      {"42", nullptr, -32600, "invalid request: not an object"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", nullptr, -32600,
       "invalid request: id must be a string or a number"},
      {R"({"jsonrpc":"1.0","id":7,"method":"ping"})", 7, -32600, "invalid request: jsonrpc must be \"2.0\""},
      {R"({"id":"s","method":"ping"})", "s", -32600, "invalid request: jsonrpc must be \"2.0\""},
      {R"({"jsonrpc":"2.0","id":8})", 8, -32600, "invalid request: method is missing"},
      {R"({"jsonrpc":"2.0","id":9,"method":7})", 9, -32600, "invalid request: method must be a string"},
      {R"({"jsonrpc":"2.0","id":10,"method":"resources/list"})", 10, -32601,
       "method not found: \"resources/list\""},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":[1]})", 11, -32602,
       "invalid params: params must be an object"},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"arguments":{}}})", 12, -32602,
       "invalid params: name must be a string"},
      {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"nope"}})", 13, -32602,
       "unknown tool \"nope\""},
      {R"({"jsonrpc":"2.0","id":14,"method":"logging/setLevel","params":{"level":"loud"}})", 14, -32602,
       "invalid params: level must be a logging level such as \"info\""},
      {R"([{"jsonrpc":"2.0","id":15,"method":"ping"}])", nullptr, -32600,
       "invalid request: batches are not part of the protocol revision in use"},
  };
  // All cases share one session, so each error must leave the session able to read the next line.
  for (const auto& c : cases) {
    session.send(c.line);
    json answer = session.next();
    EXPECT_EQ(answer, (json{{"jsonrpc", "2.0"}, {"id", c.id}, {"error", {{"code", c.code}, {"message", c.message}}}}))
        << c.line;
  }
  // Notifications, answers to requests the server never sent and blank lines get no answer.
  session.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  session.send(R"({"jsonrpc":"2.0","method":"no/such/notification"})");
  session.send(R"({"jsonrpc":"2.0","id":"x","result":{}})");
  session.send("  \r");
  // After the errors and the unanswered lines, a ping and a setLevel with a known level both
  // succeed.
  EXPECT_EQ(session.request(ping(1)), (json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}}));
  EXPECT_EQ(session.request({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "logging/setLevel"}, {"params", {{"level", "debug"}}}}),
            (json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", json::object()}}));
  // Closing the input ends the session; true means it ended without error.
  EXPECT_TRUE(session.close());
}

// Known revisions are echoed back. A later, empty, non-string or null one gets the newest known
// revision, 2025-11-25. Each initialize on the same session negotiates afresh and gets the same
// capabilities and server info.
TEST(MCPEngine, InitializeNegotiatesTheRevision) {
  struct Case {
    json asked;
    std::string answered;
  } cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2099-01-01", "2025-11-25"}, {"", "2025-11-25"},
      {5, "2025-11-25"},            {nullptr, "2025-11-25"},
  };
  PipeSession session(testServer());
  for (const auto& c : cases) {
    json answer = session.request(
        {{"jsonrpc", "2.0"}, {"id", "init"}, {"method", "initialize"}, {"params", {{"protocolVersion", c.asked}}}});
    EXPECT_EQ(answer.at("result"),
              (json{{"protocolVersion", c.answered},
                    {"capabilities", {{"logging", json::object()}, {"tools", {{"listChanged", true}}}}},
                    {"serverInfo", {{"name", "test"}, {"version", "1.2.3"}}},
                    {"instructions", "line one\nline two"}}))
        << c.asked;
  }
}

// Only after an initialize that settles on 2025-03-26 is a JSON array read as a batch. Each
// request in it gets its own entry in one array answer, and a notification gets none. An element
// that is not an object gets an invalid-request error with a null id.
TEST(MCPEngine, BatchesOnlyInTheRevisionThatHasThem) {
  PipeSession session(testServer());
  session.request({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-03-26"}}}});
  session.send(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},)"
               R"({"jsonrpc":"2.0","id":2,"method":"nope"},7])");
  json answers = session.next();
  ASSERT_TRUE(answers.is_array()) << answers;
  // Compared as a set, so the test does not depend on the order of the entries in the batch
  // answer.
  std::set<std::string> got;
  for (const auto& a : answers) got.insert(a.dump());
  EXPECT_EQ(got, (std::set<std::string>{
                     R"({"id":1,"jsonrpc":"2.0","result":{}})",
                     R"({"error":{"code":-32601,"message":"method not found: \"nope\""},"id":2,"jsonrpc":"2.0"})",
                     R"({"error":{"code":-32600,"message":"invalid request: not an object"},"id":null,"jsonrpc":"2.0"})"}));
  // A batch holding only notifications draws no answer, so the next answer read is the one for the
  // empty batch.
  session.send(R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])");  // nothing to answer
  session.send("[]");
  EXPECT_EQ(session.next().at("error").at("message"), "invalid request: an empty batch");
  // Switching to a later revision on the same session turns batches off again.
  session.request({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}});
  session.send(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])");
  EXPECT_EQ(session.next().at("error").at("code"), -32600);
}

// Arguments are checked against each tool's schema. A missing or null arguments member counts as
// an empty object, 3.0 passes as a whole number, list may be null, and unknown properties are
// listed in sorted order. Numbers beyond 64 bits pass the schema and fail only when read, which
// gives a message without the validating prefix. Every failure comes back as a tool result marked
// as an error, not as a JSON-RPC error.
TEST(MCPEngine, ArgumentsAreCheckedBeforeTheToolRuns) {
  PipeSession session(testServer());
  struct Case {
    std::string arguments;  // the raw params.arguments member, or "" for none
    std::string text;
    bool isError;
  } cases[] = {
      {R"("arguments":{"word":"hi","count":3})", "hi 3", false},
      {R"("arguments":{"word":"hi","count":3.0,"list":null})", "hi 3", false},
      {"", R"(validating "arguments": validating root: required: missing properties: ["word"])", true},
      {R"("arguments":null)", R"(validating "arguments": validating root: required: missing properties: ["word"])",
       true},
      {R"("arguments":[1])", R"(validating "arguments": unmarshaling arguments: json: cannot read array [1] as an object of arguments)",
       true},
      {R"("arguments":{"word":"a","count":1.5})",
       R"(validating "arguments": validating root: validating /properties/count: type: 1.5 has type "number", want "integer")",
       true},
      {R"("arguments":{"word":"a","list":"x"})",
       R"(validating "arguments": validating root: validating /properties/list: type: x has type "string", want one of ["null" "array"])",
       true},
      {R"("arguments":{"word":"a","list":["x",{"b":[1,"c"]}]})",
       R"(validating "arguments": validating root: validating /properties/list: validating /properties/list/items: type: map[b:[1 c]] has type "object", want "string")",
       true},
      {R"("arguments":{"word":"a","zz":1,"aa":2})",
       R"(validating "arguments": validating root: unexpected additional properties ["aa" "zz"])", true},
      {R"("arguments":{"word":"a","count":1e30})",
       R"(unmarshaling arguments: json: cannot read number 1e+30 into "count", a whole number of 64 bits)", true},
      {R"("arguments":{"word":"a","count":9223372036854775808})",
       R"(unmarshaling arguments: json: cannot read number 9223372036854775808 into "count", a whole number of 64 bits)",
       true},
  };
  int id = 0;
  for (const auto& c : cases) {
    // An empty arguments field leaves the member out of params altogether.
    std::string params = R"({"name":"echo")" + (c.arguments.empty() ? "" : "," + c.arguments) + "}";
    session.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) + R"(,"method":"tools/call","params":)" + params + "}");
    auto text = toolText(session.next());
    EXPECT_EQ(text.text, c.text) << c.arguments;
    EXPECT_EQ(text.isError, c.isError) << c.arguments;
  }
}

// 100000 levels is far past the reader's limit of 1000 levels named in the expected message.
TEST(MCPEngine, DeepNestingIsRefusedWithoutEndingTheSession) {
  PipeSession session(testServer());
  const int deep = 100000;
  std::string nested = std::string(deep, '[') + std::string(deep, ']');
  // Inside the arguments: an error result. The arguments object is level 1, so 999 more levels still pass the
  // reader and fail the schema instead.
  session.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"word":)" +
               nested + "}}}");
  EXPECT_EQ(toolText(session.next()).text,
            R"(validating "arguments": unmarshaling arguments: json: exceeded maximum nesting depth of 1000)");
  // The arguments object plus 999 arrays makes 1000 levels, which the reader accepts; the schema
  // then refuses an array where word must be text.
  session.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"word":)" +
               std::string(999, '[') + std::string(999, ']') + "}}}");
  EXPECT_NE(toolText(session.next()).text.find("has type \"array\", want \"string\""), std::string::npos);
  // Elsewhere in a message, and in a batch: a parse error.
  session.send(R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"_meta":)" + nested + "}}");
  EXPECT_EQ(session.next().at("error").at("code"), -32700);
  // The session still answers the next request.
  EXPECT_EQ(session.request(ping(4)).at("id"), 4);
}

// A meet call answers met only when all the calls of the round are inside the tool together, so
// twenty met answers mean twenty calls ran at the same time. The set of ids checks that each
// request got exactly one answer.
TEST(MCPEngine, CallsRunSideBySide) {
  Meeting meeting;
  PipeSession session(testServer(&meeting));
  // The second round meets on the threads the first one left waiting as well as on new ones.
  for (int round = 1; round <= 2; ++round) {
    {
      // Set under the same mutex that attend holds while it reads expected.
      std::lock_guard lock(meeting.mutex);
      // inside still holds the first round's 20, so round two waits for a total of 40.
      meeting.expected = 20 * round;
    }
    for (int id = 1; id <= 20; ++id) {
      session.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":"meet"}})");
    }
    std::set<int> ids;
    for (int i = 0; i < 20; ++i) {
      json answer = session.next();
      EXPECT_EQ(toolText(answer).text, "met");
      ids.insert(answer.at("id").get<int>());
    }
    EXPECT_EQ(ids.size(), 20u);
  }
}

TEST(MCPEngine, ACallSentWhileAnotherRunsIsReadAndRunBesideIt) {
  // The thread that read the first call runs it: the second is read while the first waits for it.
  Meeting meeting;
  meeting.expected = 2;
  PipeSession session(testServer(&meeting));
  session.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"meet"}})");
  {
    std::unique_lock lock(meeting.mutex);
    // Waiting until the first call is inside the tool makes sure the second line is sent while the
    // first is running. With expected at 2, the first can answer met only if the second is read
    // and started beside it.
    ASSERT_TRUE(meeting.arrived.wait_for(lock, std::chrono::seconds(5), [&] { return meeting.inside == 1; }));
  }
  session.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"meet"}})");
  EXPECT_EQ(toolText(session.next()).text, "met");
  EXPECT_EQ(toolText(session.next()).text, "met");
}

TEST(MCPEngine, AClientThatStopsReadingStopsTheServerReading) {
  PipeSession session(testServer());
  // Non-blocking writes let the client see when the input pipe is full instead of hanging.
  session.setInputNonBlocking(true);
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"word":"w"}}})" "\n";
  // Answers fill the output pipe, a few more wait, and then the server takes no more input: what the input pipe
  // accepts stays bounded however long the client goes on writing.
  size_t accepted = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Stops after two seconds or 64 MiB, whichever comes first, so a server that kept reading fails
  // the bound below instead of hanging the test.
  while (std::chrono::steady_clock::now() < until && accepted < 64 * 1024 * 1024) {
    long n = session.writeSome(call);
    // A full pipe takes no bytes; the short sleep keeps the loop from spinning.
    if (n > 0) accepted += static_cast<size_t>(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Had the server gone on reading, the loop could have reached its 64 MiB stop; staying under 4
  // MiB shows that the server paused.
  EXPECT_LT(accepted, 4u * 1024 * 1024);
  // Each answer is echo's w 0, since count is absent.
  session.setInputNonBlocking(false);
  // Reading again lets everything through, every answer whole (writes this short are all or nothing).
  for (size_t i = 0; i < accepted / call.size(); ++i) ASSERT_EQ(toolText(session.next()).text, "w 0");
}

// Both calls attend one meeting that expects 2, so d can finish only once c has entered the tool
// too. The 200 ms of silence after d's answer therefore shows that c's answer was dropped, not
// merely late.
TEST(MCPEngine, ACancelledCallGetsNoAnswer) {
  Meeting meeting;
  meeting.expected = 2;
  PipeSession session(testServer(&meeting));
  session.send(R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"meet"}})");
  // The cancellation names the request by its id, c.
  session.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c"}})");
  session.send(R"({"jsonrpc":"2.0","id":"d","method":"tools/call","params":{"name":"meet"}})");
  EXPECT_EQ(session.next().at("id"), "d");
  EXPECT_FALSE(session.answerWaiting(std::chrono::milliseconds(200)));
}

TEST(MCPEngine, ALongTextIsWrittenAsTheJSONLibraryWritesIt) {
  // Long texts are written a block of 16 KB at a time: several blocks, and a character across two of them.
  std::string lines;
  while (lines.size() < 50000) lines += "  \"key\": \"zo\xc3\xab \\ \xe6\x97\xa5\",\n";
  // The 16383 a bytes place the character that follows across the 16384-byte block edge, and each
  // of the 20000 quote marks grows to two bytes when escaped.
  const std::string straddling = std::string(16383, 'a') + "\xe6\x97\xa5" + std::string(20000, '"');
  const std::string texts[] = {
      lines,
      straddling,
      "",
      "plain text",
      "\"quoted\" \\ back\nslash\r\t\b\f/",
      std::string("\x00\x01\x1f\x7f", 4),
      "zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xac \xe2\x80\xa8",  // valid UTF-8, U+2028 included
      "bad \xff byte",
      "overlong \xc0\xaf, surrogate \xed\xa0\x80, past U+10FFFF \xf4\x90\x80\x80",
      "cut off at the end \xe6\x97",
      "cut off \xe6\x97 inside, then \"more\"\n",
  };
  for (const std::string& text : texts) {
    // After text already there, which stays.
    std::string out = "[";
    mcp::appendJSONString(out, text);
    // The appender's output must match the library's dump of the same text byte for byte, invalid
    // UTF-8 included.
    EXPECT_EQ(out, fmt::format("[{}", mcp::dumpJSON(json(text)))) << text;
  }
}

TEST(MCPEngine, TheSessionEndsWithTheInput) {
  {
    PipeSession session(testServer());
    session.send(ping(1).dump());  // the last line may lack its line feed
    // true shows that the unterminated last line did not make the session fail.
    EXPECT_TRUE(session.close());
  }
  {
    // A line over the limit is a read failure, found without reading it whole.
    PipeSession session(testServer());
    // The writer runs on its own thread because the pipe holds far less than the whole line, and a
    // blocking write on the test thread would stall it.
    std::thread writer([fd = session.input()] {
      // One byte over maxMessageBytes, which the expected message gives as 16777216 bytes, 16 MiB.
      std::string line(mcp::maxMessageBytes + 1, ' ');
      for (size_t done = 0; done < line.size();) {
        ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n <= 0) return;  // the server stopped reading
        done += static_cast<size_t>(n);
      }
    });
    // The result is taken before closing, so it holds the server's own reason for ending.
    auto ended = session.wait();
    (void)session.close();
    writer.join();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "could not read the client's messages: a message is longer than 16777216 bytes");
  }
}

TEST(MCPEngine, AFailedWriteEndsTheSessionWithoutMoreInput) {
  PipeSession session(testServer());
  // Two requests one after the other leave the threads idle, waiting for the next input.
  EXPECT_EQ(session.request(ping(1)).at("id"), 1);
  EXPECT_EQ(session.request(ping(2)).at("id"), 2);
  // From here on, the answer to the third ping is a write that fails.
  session.closeOutput();
  session.send(ping(3).dump());
  // The client sends nothing more, but keeps its end open: the failed answer alone ends the session.
  const bool ended = session.endsWithin(std::chrono::seconds(10));
  EXPECT_TRUE(ended);
  // If the session did not end in time, close ends it so the test can still report; either way the
  // result must carry the write error.
  auto result = ended ? session.wait() : session.close();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("could not write to the client: ")) << result.error().message();
}

TEST(MCPEngine, InputFromAFileIsReadToItsEnd) {
  // A regular file cannot be waited on for input: the turn to read goes from thread to thread without that.
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  ASSERT_TRUE(in && out);
  std::string lines;
  for (int id = 1; id <= 6; ++id) {
    // Odd ids are echo calls and even ids are pings, six requests in all.
    lines += id % 2 ? R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                          R"(,"method":"tools/call","params":{"name":"echo","arguments":{"word":"w"}}})" "\n"
                    : ping(id).dump() + "\n";
  }
  ASSERT_EQ(std::fwrite(lines.data(), 1, lines.size(), in), lines.size());
  // Flushing moves the text from stdio's buffer into the file before the server reads it through
  // the raw descriptor, and rewind moves the shared offset back to the start.
  ASSERT_EQ(std::fflush(in), 0);
  std::rewind(in);
  auto server = testServer();
  // serve must read the file to its end, and settle must succeed within five seconds, before the
  // output file is read back.
  ASSERT_TRUE(server->serve(fileno(in), fileno(out)));
  ASSERT_TRUE(server->settle(std::chrono::seconds(5)));
  std::rewind(out);
  // A set, because answers from calls running side by side may be written in any order.
  std::set<int> ids;
  // Each answer line is short, so 512 bytes holds a whole line for fgets.
  char line[512];
  while (std::fgets(line, sizeof line, out)) ids.insert(json::parse(line).at("id").get<int>());
  EXPECT_EQ(ids, (std::set<int>{1, 2, 3, 4, 5, 6}));
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
}  // namespace quorvel::testing
