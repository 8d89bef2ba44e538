// Shell completion as the shells' scripts ask for it: the hidden entry's candidates for commands, flags, fixed
// values, file names and domains (these last from the API, within a time limit, silent on failure), and the
// completion command with its scripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "cli/command.h"
#include "cli/complete.h"
#include "commands/complete_domains.h"
#include "fake_api.h"
#include "run_command.h"

namespace quorvel::testing {
namespace {

using CompletionTest = CommandTest;

Outcome completeLine(std::vector<std::string> words) {
  words.insert(words.begin(), "__complete");
  return runCommand(words);
}

TEST_F(CompletionTest, CandidatesFromTheTree) {
  struct Case {
    std::vector<std::string> words;  // the last is the word under the cursor
    std::string expected;
  };
  const Case cases[] = {
      {{"d"},
       "dashboard\tPrint a link that opens the dashboard signed in\n"
       "disconnect\tRemove a domain, its aliases and its logs from your account\n"
       "dns\tCheck a domain's DNS records now and show which are still missing\n:done\n"},
      {{"-o", "json", "key", ""},
       "forget\tDelete the saved key from this computer\n"
       "save\tCheck an API key and save it for later commands\n"
       "show\tShow which key is in use, where it comes from and whose account it opens\n:done\n"},
      {{"co"},
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "connect\tAdd a domain to your account and list the DNS records it needs\n:done\n"},
      {{"completion", "z"}, "zsh\tGenerate the autocompletion script for zsh\n:done\n"},
      {{"help", "key", "s"},
       "save\tCheck an API key and save it for later commands\n"
       "show\tShow which key is in use, where it comes from and whose account it opens\n:done\n"},
      // Flags: long and short names with their help; one already given is not offered again.
      {{"plan", "-"},
       "--help\thelp for plan\n-h\thelp for plan\n--output\ttext, or json for the API's answer\n"
       "-o\ttext, or json for the API's answer\n:done\n"},
      {{"plan", "-o", "text", "--"}, "--help\thelp for plan\n:done\n"},
      {{"completion", "fish", "--no"}, "--no-descriptions\tdisable completion descriptions\n:done\n"},
      // Fixed values, after the flag or joined to it.
      {{"--output", ""}, "text\njson\n:done\n"},
      {{"plan", "-o", "j"}, "json\n:done\n"},
      {{"--output=t"}, "--output=text\n:done\n"},
      {{"settings", "example.com", "--backup-mx", ""}, "on\noff\n:done\n"},
      {{"addresses", "pause", "hi@example.com", "--mode", ""}, "return\nhold\ndiscard\n:done\n"},
      {{"filters", "new", "example.com", "--operator", "s"}, "starts_with\n:done\n"},
      // Nothing to offer: a value with no fixed words, a second positional, words after "--".
      {{"send", "--attach", "m"}, ":files\n"},
      {{"send", "--html-file=m"}, ":files\n"},
      {{"settings", "example.com", "--notify-to", ""}, ":done\n"},
      {{"plan", ""}, ":done\n"},
      {{"--", "k"}, ":done\n"},
      {{"nosuch", ""}, ":done\n"},
  };
  for (const auto& c : cases) {
    auto r = completeLine(c.words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.expected) << ::testing::PrintToString(c.words);
  }
}

// A small tree of its own for what the program's tree may not hold: file names, a repeatable flag.
TEST(CompletionEngine, FileNamesAndRepeatableFlags) {
  std::string text, html;
  std::vector<std::string> attach;
  cli::Command root;
  root.use = "tool";
  auto send = std::make_unique<cli::Command>();
  send->use = "send";
  send->args = cli::noArgs();
  send->action = [](cli::Command&, const cli::Args&) -> Result<void> { return {}; };
  send->text("text-file", 0, "", "body from this file", &text).takesFileName();
  send->textList("attach", 'a', "attach this file", &attach).takesFileName();
  send->text("html", 0, "", "html", &html);
  root.add(std::move(send));
  struct Case {
    cli::Args words;
    std::vector<std::string> values;
    bool fileNames;
  };
  const Case cases[] = {
      {{"send", "--text-file", ""}, {}, true},
      {{"send", "--text-file=me"}, {}, true},
      {{"send", "-a", "x"}, {}, true},
      {{"send", "--html", ""}, {}, false},
      {{"send", "--attach", "a.pdf", "--text-file", "t", "--"}, {"--attach", "--help", "--html"}, false},
  };
  for (const auto& c : cases) {
    auto got = cli::complete(root, c.words);
    std::vector<std::string> values;
    for (const auto& candidate : got.candidates) values.push_back(candidate.value);
    EXPECT_EQ(values, c.values) << ::testing::PrintToString(c.words);
    EXPECT_EQ(got.fileNames, c.fileNames) << ::testing::PrintToString(c.words);
  }
  std::ostringstream out;
  cli::writeCompletion(out, cli::complete(root, {"send", "--text-file", ""}));
  EXPECT_EQ(out.str(), ":files\n");
}

const std::string domainsPage =
    R"({"data":[{"domain":"example.com"},{"domain":"my-example.org"},{"domain":"example.net"}],"has_more":false})";

TEST_F(CompletionTest, DomainsFromTheAPIForThoseWithAKey) {
  FakeAPI api;
  useAPI(api.url());
  api.expect("GET", "/v1/domains?limit=250", json(domainsPage));
  api.expect("GET", "/v1/domains?limit=250&query=ex", json(domainsPage));
  api.expect("GET", "/v1/domains?limit=250&query=e", json(R"({"detail":"down"})", 500));
  // Every name the API gives for an empty word; only those that begin with the word otherwise.
  EXPECT_EQ(completeLine({"dns", ""}).out, "example.com\nmy-example.org\nexample.net\n:done\n");
  EXPECT_EQ(completeLine({"credentials", "new", "ex"}).out, "example.com\nexample.net\n:done\n");
  // A failing API is silence.
  auto failed = completeLine({"settings", "e"});
  EXPECT_EQ(failed.out, ":done\n");
  EXPECT_EQ(failed.err, "");
  // Where no domain goes, the API is not asked.
  EXPECT_EQ(completeLine({"credentials", "new", "example.com", ""}).out, ":done\n");
  EXPECT_EQ(completeLine({"dns", "-"}).out.find("example.com"), std::string::npos);
  api.verify();
}

TEST_F(CompletionTest, NoKeyNoRequest) {
  FakeAPI api;
  useAPI(api.url(), "");
  auto r = completeLine({"disconnect", ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ":done\n");
  EXPECT_EQ(r.err, "");
  api.verify();
}

TEST_F(CompletionTest, ASlowAPIIsLeftBehind) {
  FakeAPI api;
  useAPI(api.url());
  Reply slow = json(domainsPage);
  slow.delay = std::chrono::milliseconds(1500);
  api.expect("GET", "/v1/domains?limit=250", slow);
  auto names = commands::completeDomainNames("", std::chrono::milliseconds(100));
  EXPECT_TRUE(names.stillRunning);
  EXPECT_TRUE(names.names.empty());
}

// The program itself, past its one-second limit: it prints what it has and ends at once, though the answer (which
// would name a domain) is still to come.
TEST_F(CompletionTest, TheProgramEndsWithoutTheLateAnswer) {
  FakeAPI api;
  useAPI(api.url());
  Reply slow = json(domainsPage);
  slow.delay = std::chrono::milliseconds(2500);
  api.expect("GET", "/v1/domains?limit=250", slow);
  auto [status, out] = runShell(std::string(QUORVEL_BINARY) + " __complete dns ''");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, ":done\n");
}

TEST_F(CompletionTest, TheCompletionCommandAndItsHelp) {
  auto root = runCommand({"--help"});
  EXPECT_NE(root.out.find("\n  completion  Generate the autocompletion script for the specified shell\n"),
            std::string::npos)
      << root.out;
  auto group = runCommand({"completion"});
  EXPECT_EQ(group.status, 0);
  EXPECT_EQ(group.out,
            "Generate the autocompletion script for quorvel for the specified shell.\n"
            "See each subcommand's help for how to load the script.\n"
            "\n"
            "Usage:\n"
            "  quorvel completion [command]\n"
            "\n"
            "Available Commands:\n"
            "  bash        Generate the autocompletion script for bash\n"
            "  fish        Generate the autocompletion script for fish\n"
            "  powershell  Generate the autocompletion script for powershell\n"
            "  zsh         Generate the autocompletion script for zsh\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for completion\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   text, or json for the API's answer (default \"text\")\n"
            "\n"
            "Use \"quorvel completion [command] --help\" for more information about a command.\n");
  auto fish = runCommand({"completion", "fish", "--help"});
  EXPECT_TRUE(fish.out.starts_with("Generate the autocompletion script for the fish shell.\n\n")) << fish.out;
  EXPECT_NE(fish.out.find("  quorvel completion fish | source\n"), std::string::npos) << fish.out;
  EXPECT_NE(fish.out.find("      --no-descriptions   disable completion descriptions\n"), std::string::npos)
      << fish.out;
  auto extra = runCommand({"completion", "bash", "now"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.err, "Error: unknown command \"now\" for \"quorvel completion bash\"\n");
}

// Every script asks the program for its candidates: none holds a command or flag of its own.
TEST_F(CompletionTest, ScriptsHoldNoCommandsOfTheirOwn) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    for (bool descriptions : {true, false}) {
      std::vector<std::string> args{"completion", shell};
      if (!descriptions) args.push_back("--no-descriptions");
      auto r = runCommand(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_NE(r.out.find("__complete"), std::string::npos) << shell;
      for (const char* word : {"overview", "dashboard", "backup-mx", "notify-to"})
        EXPECT_EQ(r.out.find(word), std::string::npos) << shell << " holds " << word;
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
