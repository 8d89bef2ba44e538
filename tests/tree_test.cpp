// The command line as a user meets it: help, version, argument rules, --output, and the single error line.
#include <gtest/gtest.h>

#include "commands/tree.h"
#include "httpapi/problem.h"
#include "run_command.h"

namespace quorvel::testing {
namespace {

using TreeTest = CommandTest;

// Expected help of plan, compared whole: a leaf shows no command list and no closing hint, only
// its own -h and the inherited --output under Global Flags.
const char* planHelp =
    "Show your plan and its limits\n"
    "\n"
    "Usage:\n"
    "  quorvel plan [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for plan\n"
    "\n"
    "Global Flags:\n"
    "  -o, --output string   text, or json for the API's answer (default \"text\")\n";

// Expected help of the key group: its commands appear in name order (forget, save, show) with
// their short help, followed by the hint line a leaf's help lacks.
const char* keyHelp =
    "Save, show or forget the API key this command line uses\n"
    "\n"
    "Usage:\n"
    "  quorvel key [command]\n"
    "\n"
    "Available Commands:\n"
    "  forget      Delete the saved key from this computer\n"
    "  save        Check an API key and save it for later commands\n"
    "  show        Show which key is in use, where it comes from and whose account it opens\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for key\n"
    "\n"
    "Global Flags:\n"
    "  -o, --output string   text, or json for the API's answer (default \"text\")\n"
    "\n"
    "Use \"quorvel key [command] --help\" for more information about a command.\n";

// The families are made only when reached; each is found under the name it is made with.
TEST(Tree, EveryFamilyIsFoundUnderItsOwnName) {
  // Two separate roots: names come from listing one, and the other is searched by name without
  // being listed first, so a family that only listing creates would make findChild return null
  // here.
  auto listed = commands::newRootCmd();
  auto fresh = commands::newRootCmd();
  for (const auto& family : listed->children()) {
    cli::Command* found = fresh->findChild(family->name());
    ASSERT_NE(found, nullptr) << family->name();
    EXPECT_EQ(found->name(), family->name());
    EXPECT_EQ(found->shortHelp, family->shortHelp);
    // The family found must hang under the root it was searched from, not under the root that was
    // listed.
    EXPECT_EQ(found->parent(), fresh.get());
  }
}

TEST_F(TreeTest, RootAloneAndWithOnlyOutputPrintsItsHelp) {
  // None, a valid -o value, an invalid --output value and -h all end the same way, so the root
  // alone prints its help without checking the --output value.
  for (auto args : {std::vector<std::string>{}, {"-o", "json"}, {"--output=bogus"}, {"-h"}}) {
    auto r = runCommand(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Quorvel forwards the email sent to your domains and sends from your own addresses.\n"
                                  "This command line does what the dashboard does, from a terminal or a script.\n\n"
                                  "Start by saving an API key:\n  quorvel key save\n\n"
                                  "Then connect a domain and see which DNS records it still needs:\n"
                                  "  quorvel connect example.com\n  quorvel dns example.com\n\n"
                                  "Usage:\n  quorvel [command]\n\nAvailable Commands:\n"))
        << r.out;
    // Only the help command's line is checked between the fixed start and end, so adding a family
    // changes neither expected string.
    EXPECT_NE(r.out.find("\n  help        Help about any command\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with(
        "Flags:\n"
        "  -h, --help            help for quorvel\n"
        "  -o, --output string   text, or json for the API's answer (default \"text\")\n"
        "  -v, --version         version for quorvel\n"
        "\n"
        "Use \"quorvel [command] --help\" for more information about a command.\n"))
        << r.out;
  }
}

TEST_F(TreeTest, VersionAtTheRootOnly) {
  for (auto flag : {"--version", "-v"}) {
    // "JSON" in capitals is refused for plan among the refused cases, yet here the version answer
    // comes first and the status is still 0.
    auto r = runCommand({flag, "--output", "JSON"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "quorvel version 2.0.0\n");
  }
  // --version belongs to the root alone; below it the flag is unknown and the line is refused with
  // status 1.
  auto r = runCommand({"plan", "--version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown flag: --version\n");
}

TEST_F(TreeTest, HelpOfALeafAndOfAGroup) {
  struct Case {
    std::vector<std::string> args;
    std::string help;
  } cases[] = {
      {{"plan", "--help"}, planHelp},
      {{"plan", "-h", "-o", "bogus"}, planHelp},
      {{"help", "plan"}, planHelp},
      {{"key"}, keyHelp},
      {{"key", "nothing-here"}, keyHelp},
      {{"key", "-o", "XML"}, keyHelp},
      {{"help", "key"}, keyHelp},
  };
  // Help wins over everything else on the line: a bad -o value after -h, an unknown word after a
  // group, or a group given alone all print help with status 0 and nothing on err.
  for (const auto& c : cases) {
    auto r = runCommand(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.help) << c.args[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(TreeTest, LongHelpAndExamplesOfACommand) {
  // With --help a command's long help replaces its short line at the top, and ends in a period
  // where the short help has none.
  auto r = runCommand({"key", "save", "--help"});
  EXPECT_EQ(r.out,
            "Check an API key and save it for later commands.\n"
            "\n"
            "Create a key under API keys at https://app.quorvel.com/account, then paste it here, or pipe it in:\n"
            "  quorvel key save < key.txt\n"
            "\n"
            "QUORVEL_API_KEY, when set, is used instead of the saved key.\n"
            "\n"
            "Usage:\n"
            "  quorvel key save [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for save\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   text, or json for the API's answer (default \"text\")\n");
}

TEST_F(TreeTest, ExamplesFollowTheUsage) {
  // The help topic form prints the same text as --help; the Examples section sits between Usage
  // and Flags.
  auto r = runCommand({"help", "dns"});
  EXPECT_EQ(r.out,
            "Check a domain's DNS records now and show which are still missing.\n"
            "\n"
            "The domain starts forwarding as soon as the check finds its forwarding records.\n"
            "\n"
            "Usage:\n"
            "  quorvel dns <domain> [flags]\n"
            "\n"
            "Examples:\n"
            "  quorvel dns example.com\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for dns\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   text, or json for the API's answer (default \"text\")\n");
}

// Each refused line exits 1, prints nothing on out and writes exactly "Error: " plus the message
// and one newline on err. The --output value is matched exactly, so capitals or a leading blank
// are refused, and a tab in it is shown escaped. Unknown commands are reported before a bad
// --output value, and near misses add a suggestion, so err then ends in two newlines.
TEST_F(TreeTest, RefusedCommandLinesPrintOneErrorLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"plan", "extra"}, "unknown command \"extra\" for \"quorvel plan\""},
      {{"key", "show", "a", "b"}, "unknown command \"a\" for \"quorvel key show\""},
      {{"plan", "extra", "-o", "JSON"}, "unknown command \"extra\" for \"quorvel plan\""},
      {{"plan", "--output", "JSON"}, "--output takes text or json, not \"JSON\"."},
      {{"plan", "-o", " json"}, "--output takes text or json, not \" json\"."},
      {{"plan", "-o", "a\tb"}, "--output takes text or json, not \"a\\tb\"."},
      {{"plan", "--bogus"}, "unknown flag: --bogus"},
      {{"plan", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"plan", "-o"}, "flag needs an argument: 'o' in -o"},
      {{"plan", "--output"}, "flag needs an argument: --output"},
      {{"plan", "---x"}, "bad flag syntax: ---x"},
      {{"nothing"}, "unknown command \"nothing\" for \"quorvel\""},
      {{"kye"}, "unknown command \"kye\" for \"quorvel\"\n\nDid you mean this?\n\tkey\n"},
      {{"pla", "-o", "json"}, "unknown command \"pla\" for \"quorvel\"\n\nDid you mean this?\n\tplan\n"},
  };
  for (const auto& c : cases) {
    auto r = runCommand(c.args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
}

// An unknown help topic is not an error: status 0, nothing on out, and the message with the root's
// usage on err.
TEST_F(TreeTest, HelpOfAnUnknownTopic) {
  auto r = runCommand({"help", "nothing"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Unknown help topic [`nothing`]\nUsage:\n  quorvel [command]\n")) << r.err;
}

TEST(DescribeError, AddsTheFieldErrorsOfAProblemBehindWrappers) {
  // The problem carries two field errors in a set order, which the description must keep.
  httpapi::Problem problem{422, "invalid", "The alias isn't valid.", {{"alias", "is taken"}, {"destinations", "is empty"}}};
  Error wrapped = Error::wrap("could not do it: ", httpapi::problemError(problem));
  // The problem is found behind the wrap: the wrap's prefix stays, the problem's message follows,
  // then each field error on its own line, indented two spaces, as "field: message".
  EXPECT_EQ(commands::describeError(wrapped),
            "could not do it: The alias isn't valid.\n  alias: is taken\n  destinations: is empty");
  // Without field errors only the problem's message is left, with no trailing newline.
  problem.Errors.clear();
  EXPECT_EQ(commands::describeError(httpapi::problemError(problem)), "The alias isn't valid.");
  // An error that is not a problem is described by its own message, unchanged.
  EXPECT_EQ(commands::describeError(Error("plain")), "plain");
}

}  // namespace
}  // namespace quorvel::testing
