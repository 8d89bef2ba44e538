// The built program as a process: exit status, the single error line, output that cannot be written, input
// from a pipe, no input at all, and the tool server over pipes. Its runs on a terminal are in
// e2e_terminal_test.cpp.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_program.h"

namespace quorvel::testing {
namespace {

const std::string account = R"({"account":{"email":"ana@example.com"}})";

TEST_F(ProgramTest, ExitStatusAndTheSingleErrorLine) {
  auto refused = runProgram({"plan", "extra"}, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Error: unknown command \"extra\" for \"quorvel plan\"\n");
  auto version = runProgram({"--version"}, std::nullopt);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quorvel version 2.0.0\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(ProgramTest, OutputThatCannotBeWrittenIsAFailure) {
  const OutputTo unwritable[] = {
      OutputTo::closedPipe,
#ifndef _WIN32
      OutputTo::fullDevice,  // Windows has no device that refuses every write
#endif
  };
  for (OutputTo output : unwritable) {
    auto r = runProgram({"--help"}, std::nullopt, output);
    EXPECT_EQ(r.status, 1) << static_cast<int>(output);
    EXPECT_EQ(r.err, "Error: could not write the output.\n") << static_cast<int>(output);
  }
}

TEST_F(ProgramTest, KeySaveFromAPipe) {
  useAPI(api.url(), "");
  api.expect("GET", "/v1/account", json(account));
  auto saved = runProgram({"key", "save"}, "qk_piped_key_0001\n");
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.err, "Paste the API key: ");
  EXPECT_EQ(saved.out, "OK: saved the key for ana@example.com in " + keyFile().string() + "\n");
  EXPECT_EQ(readFile(keyFile()), "qk_piped_key_0001\n");
}

TEST_F(ProgramTest, AClosedInputIsAnEmptyAnswer) {
  useAPI(api.url());
  auto save = runProgram({"key", "save"}, std::nullopt);
  EXPECT_EQ(save.status, 1);
  EXPECT_EQ(save.err, "Paste the API key: Error: Paste a key, then press Enter.\n");
  auto disconnect = runProgram({"disconnect", "x.org"}, std::nullopt);
  EXPECT_EQ(disconnect.status, 1);
  EXPECT_EQ(disconnect.err, "Type x.org to confirm: Error: Nothing changed. Type x.org exactly, or pass --yes.\n");
  EXPECT_TRUE(api.requests().empty());
}

// The tool server as a client starts it: messages on standard input, one answer a line on standard output, and
// the end of the input ends the session with status 0. A last line may lack its line feed.
TEST_F(ProgramTest, TheToolServerOverPipes) {
  useAPI(api.url());
  api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[{"domain":"a.com"}]})"));
  auto served = runProgram({"mcp"},
                           R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                           "\r\n"
                           R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                           "\n"
                           R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"overview"}})");
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_EQ(served.err, "");
  const auto end = served.out.find('\n');
  ASSERT_NE(end, std::string::npos) << served.out;
  const auto initialized = nlohmann::json::parse(served.out.substr(0, end));
  EXPECT_EQ(initialized.at("id"), 1);
  EXPECT_EQ(initialized.at("result").at("protocolVersion"), "2025-06-18");
  EXPECT_EQ(served.out.substr(end + 1),
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"[\n  {\n    \"domain\": \"a.com\"\n  }\n]"}]}})"
            "\n");
}

}  // namespace
}  // namespace quorvel::testing
