// The account commands against the fake API: key save, show and forget, plan and dashboard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_api.h"
#include "run_command.h"

namespace quorvel::testing {
namespace {

// The account answer shared by most tests. It carries both dates, so the plan view must choose
// ends_at over renews_at. It has an aliases limit of 0 and an unknown "extra" field that text
// output ignores.
const std::string accountAnswer =
    R"({"account":{"email":"ana@example.com","plan":{"title":"Pro","cycle":"yearly","limits":{"domains":10,)"
    R"("aliases_per_domain":0,"rules_per_domain":25,"forwards_a_month":10000,"sends_a_month":5,"log_days":30}},)"
    R"("subscription":{"renews_at":"2027-01-01T00:00:00Z","ends_at":"2026-12-31T20:00:00Z"}},"extra":[1,{"b":2,"a":1}]})";

// The fake API's expectations are checked in TearDown, so a test that leaves an expected request
// unused fails even when its own assertions pass.
class AccountTest : public CommandTest {
 protected:
  FakeAPI api;
  void TearDown() override {
    api.verify();
    CommandTest::TearDown();
  }
};

TEST_F(AccountTest, PlanShowsItsLabelLinesInLocalTime) {
  // The key comes from the environment here, so the Authorization header below shows that the
  // variable's value is sent as given.
  useAPI(api.url(), "qk_env_key_123");
  api.expect("GET", "/v1/account", json(accountAnswer));
  auto r = runCommand({"plan"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The local zone used by these tests is five and a half hours ahead of UTC. So ends_at
  // 2026-12-31T20:00Z becomes 01:30 the next day, printed as 2027-01-01, and an aliases limit of 0
  // is printed as "none".
  EXPECT_EQ(r.out,
            "Plan            Pro (yearly)\n"
            "Ends on         2027-01-01\n"
            "Account         ana@example.com\n"
            "\n"
            "Domains         10\n"
            "Aliases         none\n"
            "Rules           25 per domain\n"
            "Forwarded       10000 a month\n"
            "Sent            5 a month\n"
            "Log history     30 days\n");
  // Exactly one request is made, and a GET carries an empty body but still names JSON in
  // Content-Type and Accept.
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer qk_env_key_123");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
#ifdef _WIN32
  EXPECT_EQ(requests[0].header("User-Agent"), "quorvel-cli/2.0.0 (windows; amd64)");
#else
  EXPECT_EQ(requests[0].header("User-Agent"), "quorvel-cli/2.0.0 (linux; amd64)");
#endif
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(AccountTest, PlanDateLinesAndCycle) {
  struct Case {
    std::string subscription, cycle, expected;
  } cases[] = {
      {R"({"renews_at":"2027-03-04T23:00:00+00:00"})", "", "Plan            Free\nRenews on       2027-03-05\n"},
      {R"({})", "", "Plan            Free\n"},
      {R"(null)", "monthly", "Plan            Free (monthly)\n"},
      {R"({"ends_at":"not a time","renews_at":"2027-03-04T10:00:00Z"})", "", "Plan            Free\nEnds on         -\n"},
  };
  useAPI(api.url());
  for (const auto& c : cases) {
    // The subscription text and cycle are spliced into the JSON unquoted and unescaped, so each
    // case can supply null or an object as it stands.
    api.expect("GET", "/v1/account",
               json(R"({"account":{"email":"a@b.c","plan":{"title":"Free","cycle":")" + c.cycle +
                    R"("},"subscription":)" + c.subscription + "}}"));
    auto r = runCommand({"plan"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the head of the output is compared, and a plan without limits prints "none" for
    // Domains.
    EXPECT_TRUE(r.out.starts_with(c.expected + "Account         a@b.c\n\nDomains         none\n")) << r.out;
  }
}

TEST_F(AccountTest, PlanInJSONPrintsTheAnswerReindentedAsItCame) {
  useAPI(api.url());
  // JSON output keeps key order, number spelling (1.50E+3), string escapes and empty containers as
  // sent. It drops the surrounding blanks and re-indents with two spaces.
  api.expect("GET", "/v1/account", json(R"(  {"z":1,"account":{"email":"a\u003cb","n":1.50E+3,"e":[],"o":{}},"a":[1,{"b":2}]} )"));
  auto r = runCommand({"plan", "-o", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"z\": 1,\n  \"account\": {\n    \"email\": \"a\\u003cb\",\n    \"n\": 1.50E+3,\n    \"e\": [],\n"
            "    \"o\": {}\n  },\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ]\n}\n");
}

TEST_F(AccountTest, ValuesFromTheAPIReachTheTerminalHarmlessly) {
  useAPI(api.url());
  api.expect("GET", "/v1/account", json(R"({"account":{"email":"evil\u001b[2J\ttab","plan":{"title":"P\r"}}})"));
  auto r = runCommand({"plan"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Control characters in text output are printed as visible escapes: carriage return as \r,
  // escape as \x1b and tab as \t, so they cannot move the cursor or clear the screen.
  EXPECT_TRUE(r.out.starts_with("Plan            P\\r\nAccount         evil\\x1b[2J\\ttab\n")) << r.out;
}

// Invisible characters that reorder or hide text are shown as escapes in text; JSON keeps the API's text as sent.
TEST_F(AccountTest, InvisibleFormattingIsShownInTextAndKeptInJSON) {
  useAPI(api.url());
  // The same answer is queued twice because each of the two runs below makes its own request.
  const std::string answer = R"({"account":{"email":"a\u202eb\u200b@c.com","plan":{"title":"P\u2028"}}})";
  api.expect("GET", "/v1/account", json(answer));
  api.expect("GET", "/v1/account", json(answer));
  auto text = runCommand({"plan"});
  EXPECT_TRUE(text.out.starts_with("Plan            P\\u2028\nAccount         a\\u202eb\\u200b@c.com\n")) << text.out;
  auto asJSON = runCommand({"plan", "-o", "json"});
  EXPECT_NE(asJSON.out.find(R"("a\u202eb\u200b@c.com")"), std::string::npos) << asJSON.out;
  EXPECT_NE(asJSON.out.find(R"("P\u2028")"), std::string::npos) << asJSON.out;
}

TEST_F(AccountTest, FaultsOfTheAnswerEndInOneErrorLine) {
  useAPI(api.url());
  // Two hundred thousand brackets nest past the JSON printer's depth limit, so decoding succeeds
  // but printing with -o json fails.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    Reply reply;
    std::vector<std::string> args;
    std::string errorStart;
  } cases[] = {
      {json("<html>oops</html>"), {"plan"}, "Error: could not decode the API's answer: "},
      {json(""), {"plan", "-o", "json"}, "Error: could not decode the API's answer: "},
      {json(R"({"account":{"email":"a@b.c")"), {"plan"}, "Error: could not decode the API's answer: "},
      {json(R"({"account":{"email":5}})"), {"plan", "-o", "json"}, "Error: could not decode the API's answer: "},
      {json(R"({"account":{},"x":)" + deep + "}"),
       {"key", "show", "-o", "json"},
       "Error: could not print the answer as JSON: invalid character '[' exceeded max depth\n"},
      {json(R"({"detail":"Slow down.","errors":[{"field":"key","detail":"too many"}]})", 429),
       {"plan"},
       "Error: Slow down.\n  key: too many\n"},
      {json("<html>bad gateway</html>", 502), {"plan"}, "Error: The API answered 502 Bad Gateway.\n"},
  };
  for (const auto& c : cases) {
    api.expect("GET", "/v1/account", c.reply);
    auto r = runCommand(c.args);
    // Every failure exits with 1, prints nothing on standard output and begins standard error with
    // one "Error:". Searching from index 1 checks that no second "Error:" follows.
    EXPECT_EQ(r.status, 1) << c.errorStart;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.errorStart)) << r.err;
    EXPECT_EQ(r.err.find("Error:", 1), std::string::npos) << r.err;
  }
}

TEST_F(AccountTest, AStormOf429IsRetriedOnceOnly) {
  useAPI(api.url());
  Reply busy = json(R"({"status":429,"detail":"Too many requests."})", 429);
  // Retry-After 0 makes the single retry happen at once, so the test does not wait.
  busy.headers = {{"Retry-After", "0"}};
  api.expect("GET", "/v1/account", busy);
  api.expect("GET", "/v1/account", busy);
  auto r = runCommand({"plan"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Too many requests.\n");
  // After the second 429 the command gives up, so exactly two requests reach the fake API.
  EXPECT_EQ(api.requests().size(), 2u);
}

TEST_F(AccountTest, AHugeAnswerIsPrintedWhole) {
  useAPI(api.url());
  std::string big(30 * 1024 * 1024, 'x');
  api.expect("GET", "/v1/account", json(R"({"account":{"email":"a@b.c"},"blob":")" + big + "\"}"));
  auto r = runCommand({"plan", "-o", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The 58 bytes are the re-indented wrapper around the blob: "{\n" (2), the account line (15),
  // the email line (21), "  },\n" (5), `  "blob": "` (11), the closing quote and newline (2) and
  // "}\n" (2).
  EXPECT_EQ(r.out.size(), big.size() + 58);
}

TEST_F(AccountTest, AnUnreachableAPI) {
  // Port 1 on the loopback address is used so that the connection fails.
  useAPI("http://127.0.0.1:1/v1");
  auto r = runCommand({"plan"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: could not reach the API: ")) << r.err;
}

TEST_F(AccountTest, WithoutAKeyNothingIsSent) {
  useAPI(api.url(), "");
  for (auto args : {std::vector<std::string>{"plan"}, {"dashboard"}, {"key", "show", "-o", "json"}}) {
    auto r = runCommand(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: No API key. `quorvel key save` stores one; QUORVEL_API_KEY overrides it.\n");
  }
  // A key file holding only blanks counts as no key, so still no request is made.
  saveKeyFile(" \n\t\n");
  EXPECT_EQ(runCommand({"plan"}).status, 1);
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(AccountTest, KeySavePipedChecksThenStoresTheTrimmedKey) {
  useAPI(api.url(), "qk_env_other");  // save checks the key it was given, not the one in force
  api.expect("GET", "/v1/account", json(accountAnswer));
  // Standard input is trimmed and only its first line is kept. The key is checked against the API
  // before being written, and the prompt goes to standard error.
  auto r = runCommand({"key", "save"}, "  qk_live_abcdefghij \r\nsecond line\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Paste the API key: ");
  EXPECT_EQ(r.out, "OK: saved the key for ana@example.com in " + keyFile().string() + "\n");
  EXPECT_EQ(readFile(keyFile()), "qk_live_abcdefghij\n");
  EXPECT_EQ(api.requests().at(0).header("Authorization"), "Bearer qk_live_abcdefghij");
#ifndef _WIN32  // Windows has access lists in place of modes: tests/windows checks the key file's
  struct stat info{};
  ASSERT_EQ(stat(keyFile().c_str(), &info), 0);
  // The key file is owner read/write only and its folder is owner-only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(keyFile().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
}

TEST_F(AccountTest, KeySaveRefusalsKeepTheSavedKey) {
  useAPI(api.url(), "");
  saveKeyFile("qk_old_key_value\n");
  // A 401 refusal stops the save, and its detail follows the prompt on the same line.
  api.expect("GET", "/v1/account", json(R"({"status":401,"code":"unauthorized","detail":"This key isn't valid."})", 401));
  auto refused = runCommand({"key", "save"}, "qk_wrong_key");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Paste the API key: Error: This key isn't valid.\n");
  // Empty or blank input fails before any request, so only the refused key above reaches the API.
  for (auto input : {"", "   \n", "\n"}) {
    auto empty = runCommand({"key", "save"}, input);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Paste the API key: Error: Paste a key, then press Enter.\n");
  }
  EXPECT_EQ(readFile(keyFile()), "qk_old_key_value\n");
  EXPECT_EQ(api.requests().size(), 1u);
}

TEST_F(AccountTest, KeySaveThatCannotWriteTheFile) {
  useAPI(api.url(), "");
  // A folder in the key file's place makes the final write fail after the key was accepted. The
  // folder must survive that failure.
  std::filesystem::create_directories(keyFile());  // a folder where the file should be
  api.expect("GET", "/v1/account", json(accountAnswer));
  auto r = runCommand({"key", "save"}, "qk_new_key_value");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Paste the API key: Error: Couldn't save the key: ")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_directory(keyFile()));
}

TEST_F(AccountTest, KeySaveInJSONPrintsNothing) {
  useAPI(api.url(), "");
  api.expect("GET", "/v1/account", json(accountAnswer));
  // With -o json a successful save prints nothing, yet the key is still written.
  auto r = runCommand({"key", "save", "-o", "json"}, "qk_new_key_value\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(keyFile()), "qk_new_key_value\n");
}

TEST_F(AccountTest, KeyShowMasksTheKeyAndNamesItsSource) {
  struct Case {
    std::string envKey, fileKey, maskedLine, fromLine;
  } cases[] = {
      {"", "  12345678 \n", "Key             …\n", "From            " + keyFile().string() + "\n"},
      {"", "123456789", "Key             1234…6789\n", "From            " + keyFile().string() + "\n"},
      {" qk_env_value_xyz", "ignored-file-key", "Key              qk_…_xyz\n", "From            QUORVEL_API_KEY\n"},
  };
  for (const auto& c : cases) {
    useAPI(api.url(), c.envKey);
    // The variable is unset so the key file becomes the source named on the From line.
    if (c.envKey.empty()) unsetenv("QUORVEL_API_KEY");
    saveKeyFile(c.fileKey);
    api.expect("GET", "/v1/account", json(accountAnswer));
    auto r = runCommand({"key", "show"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.maskedLine + c.fromLine + "Account         ana@example.com\n");
  }
  // The untrimmed environment key reaches the Authorization header with its blank, after a single
  // space.
  EXPECT_EQ(api.requests().back().header("Authorization"), "Bearer  qk_env_value_xyz");
}

TEST_F(AccountTest, KeyForgetTwiceAndInJSON) {
  saveKeyFile("qk_old\n");
  for (int i = 0; i < 2; ++i) {
    // Forgetting when no file exists still succeeds with the same message.
    auto r = runCommand({"key", "forget"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK: forgot the saved key\n");
  }
  EXPECT_FALSE(std::filesystem::exists(keyFile()));
  // With -o json, forget prints nothing on success.
  auto r = runCommand({"key", "forget", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(AccountTest, DashboardAsksForANewLinkEachRun) {
  useAPI(api.url());
  // Three answers are queued because each run posts for a new link and reuses none.
  api.expect("POST", "/v1/account/sign-in-links",
             json(R"({"url":"https://app.quorvel.com/s/abc","expires_at":"2026-12-16T10:05:00Z"})"));
  api.expect("POST", "/v1/account/sign-in-links", json(R"({"url":"https://x/y","expires_at":"soon"})"));
  api.expect("POST", "/v1/account/sign-in-links", json(R"({"url":"https://x/z","zz":[]})"));
  auto first = runCommand({"dashboard"});
  // The expiry is shown in the +05:30 local zone, so 10:05Z becomes 15:35.
  EXPECT_EQ(first.out, "This link works once, until 15:35 on 2026-12-16:\n  https://app.quorvel.com/s/abc\n");
  auto second = runCommand({"dashboard"});
  // An expiry that does not parse is shown as "-".
  EXPECT_EQ(second.out, "This link works once, until -:\n  https://x/y\n");
  auto raw = runCommand({"dashboard", "--output=json"});
  EXPECT_EQ(raw.out, "{\n  \"url\": \"https://x/z\",\n  \"zz\": []\n}\n");
  // The link requests are POSTs sent with an empty body.
  for (const auto& request : api.requests()) EXPECT_EQ(request.body, "");
}

}  // namespace
}  // namespace quorvel::testing
