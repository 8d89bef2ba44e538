// The sandbox's command line: what each flag sets, and a clear sentence for what it refuses.
#include <gtest/gtest.h>

#include "sandbox/options.h"

namespace quorvel::testing {
namespace {

using sandbox::parseOptions;

// Flags come both as "--port=0" and as a separate value, and with bare names such as --reset.
TEST(SandboxOptions, ReadsEveryFlag) {
  auto options = parseOptions({"--state", "s.db", "--reset", "--port=0", "--listen", "::1", "--latency", "50",
                               "--rate-limit", "20/s", "--page-size", "3", "--seed-domains", "2", "--seed-aliases",
                               "5"});
  // ASSERT stops the test here, so the dereferences below only run on a successful parse.
  ASSERT_TRUE(options) << options.error().message();
  EXPECT_EQ(options->state, "s.db");
  EXPECT_TRUE(options->reset);
  EXPECT_EQ(options->server.port, 0);
  EXPECT_EQ(options->server.listen, "::1");
  EXPECT_EQ(options->server.latencyMs, 50);
  // "20/s" gives 20 requests a second; a bare "7" is read the same way, giving 7.
  EXPECT_EQ(options->server.rateLimit, 20);
  EXPECT_EQ(options->server.settings.pageSize, 3);
  EXPECT_EQ(options->seeds.domains, 2);
  EXPECT_EQ(options->seeds.aliasesPerDomain, 5);
  EXPECT_EQ(parseOptions({"--rate-limit", "7"})->server.rateLimit, 7);
  auto defaults = parseOptions({});
  EXPECT_EQ(defaults->server.listen, "127.0.0.1");
  EXPECT_EQ(defaults->server.port, 7420);
}

// Each case is one refusal and the exact sentence the user sees for it.
TEST(SandboxOptions, RefusesWithASentence) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--port", "70000"}, "--port takes a whole number from 0 to 65535, not \"70000\"."},
      {{"--latency"}, "--latency needs a value."},
      {{"--rate-limit", "fast"}, "--rate-limit takes requests a second, such as 20/s, not \"fast\"."},
      {{"--page-size", "0"}, "--page-size takes a whole number from 1 to 10000, not \"0\"."},
      {{"--memory", "--reset"}, "--memory keeps no state, so it goes with neither --state nor --reset."},
      {{"--memory=yes"}, "--memory takes no value."},
      {{"--seed-aliases", "3"}, "--seed-aliases gives aliases to the domains of --seed-domains; give that too."},
      {{"--colour"}, "Unknown flag \"--colour\". See quorvel-sandbox --help."},
  };
  for (const Case& c : cases) {
    auto options = parseOptions(c.args);
    // ASSERT keeps error() from being read off a successful parse; the first argument labels the
    // case that failed.
    ASSERT_FALSE(options) << c.args[0];
    EXPECT_EQ(options.error().message(), c.message);
  }
}

// The environment belongs to the whole process, so XDG_DATA_HOME is saved and put back or unset at
// the end for the tests that run later.
TEST(SandboxOptions, KeepsTheStateUnderTheDataFolder) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // A copy is taken because setenv below may replace the string the saved pointer refers to.
  std::string savedValue = saved ? saved : "";
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(*sandbox::defaultStatePath(), "/data/quorvel/sandbox.db");
  // A relative XDG_DATA_HOME is ignored, and the path falls back to
  // $HOME/.local/share/quorvel/sandbox.db.
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(*sandbox::defaultStatePath(), std::string(std::getenv("HOME")) + "/.local/share/quorvel/sandbox.db");
  if (saved) {
    setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace quorvel::testing
