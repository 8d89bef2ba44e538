// The command tree engine on a small tree of its own: flag forms, "was it given", required flags, flag groups,
// argument rules and the order in which a command line is handled.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"

namespace quorvel::cli {
namespace {

// Fields the flags write through pointers; output starts as text, the default the persistent -o
// flag is given.
struct Options {
  std::string output = "text";
  std::string name;
  std::vector<std::string> to;
  bool yes = false;
  bool drop = false;
  bool reject = false;
  int64_t at = 0;
};

// What one execute leaves: its result, what it printed on out, the args the action got, and
// whether the pre-run and the action were reached.
struct Ran {
  Result<void> result;
  std::string out;
  Args args;
  bool acted = false;
  bool preRan = false;
};

// A root tool with -o for every command, a group, and a leaf taking one or two args, its flags
// forming an exclusive, one-required group [to drop reject] and a one-required group [at name].
struct Tree {
  Options opts;
  std::unique_ptr<Command> root = std::make_unique<Command>();
  Command* leaf = nullptr;
  Ran ran;

  Tree() {
    root->use = "tool";
    root->version = "1.0";
    root->persistentText("output", 'o', "text", "output form", &opts.output);
    // Refusing output bad lets the cases see whether the pre-run came before or after other
    // checks.
    root->persistentPreRun = [this](Command&) -> Result<void> {
      ran.preRan = true;
      if (opts.output == "bad") return fail("bad output");
      return {};
    };
    auto group = std::make_unique<Command>();
    group->use = "group";
    group->shortHelp = "A group";
    auto cmd = std::make_unique<Command>();
    cmd->use = "leaf <a> <b>";
    cmd->shortHelp = "A leaf";
    cmd->args = rangeArgs(1, 2);
    cmd->text("name", 'n', "", "a name", &opts.name);
    cmd->textList("to", 't', "where to", &opts.to);
    cmd->boolean("yes", 0, "skip asking", &opts.yes);
    cmd->boolean("drop", 'd', "drop it", &opts.drop);
    cmd->boolean("reject", 0, "reject it", &opts.reject);
    cmd->wholeNumber("at", 0, 0, "position", &opts.at);
    cmd->markExclusive({"to", "drop", "reject"});
    cmd->markOneRequired({"to", "drop", "reject"});
    cmd->markOneRequired({"at", "name"});
    cmd->action = [this](Command&, const Args& args) -> Result<void> {
      ran.acted = true;
      ran.args = args;
      return {};
    };
    // add takes ownership and returns the added command, so leaf points into the tree, valid while
    // root lives.
    leaf = &group->add(std::move(cmd));
    root->add(std::move(group));
  }

  Ran& run(const Args& args) {
    // Fresh streams each run, so out holds only this run's output.
    std::istringstream in;
    std::ostringstream out, err;
    IO io{&in, &out, &err, -1};
    ran.result = root->execute(args, io);
    ran.out = out.str();
    return ran;
  }
};

// Flags go before, after or between args: -ojson joins a short value, --name=a b keeps its space,
// -t and --to append in order, --yes=false still counts as changed, and 0x1F parses as 31.
TEST(CliEngine, FlagFormsAnywhereOnTheLine) {
  Tree t;
  auto& r = t.run({"group", "-ojson", "leaf", "x", "--name=a b", "-t", "one", "--to", "two", "y", "--yes=false",
                   "--at", "0x1F"});
  ASSERT_TRUE(r.result) << r.result.error().message();
  EXPECT_EQ(r.args, (Args{"x", "y"}));
  EXPECT_EQ(t.opts.output, "json");
  EXPECT_EQ(t.opts.name, "a b");
  EXPECT_EQ(t.opts.to, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(t.opts.yes);
  EXPECT_TRUE(t.leaf->changed("yes"));  // given, though false
  EXPECT_FALSE(t.leaf->changed("reject"));
  EXPECT_TRUE(t.leaf->changed("output"));  // inherited
  EXPECT_EQ(t.opts.at, 31);
}

// After -- every word is an arg, even ones shaped like flags.
TEST(CliEngine, DoubleDashEndsTheFlags) {
  Tree t;
  auto& r = t.run({"group", "leaf", "--drop", "--at=1", "--", "-n", "--x"});
  ASSERT_TRUE(r.result) << r.result.error().message();
  EXPECT_EQ(r.args, (Args{"-n", "--x"}));
}

// Arg counts are checked before the pre-run and bad flag values fail before it; its own error
// beats a clash in the exclusive group. With both one-required groups unmet, [at name] is
// reported; an empty --name counts as given and --drop=false as set.
TEST(CliEngine, RefusalsInTheirOrder) {
  struct Case {
    Args args;
    std::string error;
    bool preRan;
  } cases[] = {
      {{"group", "leaf"}, "accepts between 1 and 2 arg(s), received 0", false},
      {{"group", "leaf", "-o", "bad"}, "accepts between 1 and 2 arg(s), received 0", false},
      {{"group", "leaf", "a", "-o", "bad", "--drop", "--reject"}, "bad output", true},
      {{"group", "leaf", "a"}, "at least one of the flags in the group [at name] is required", true},
      {{"group", "leaf", "a", "--name", ""}, "at least one of the flags in the group [to drop reject] is required",
       true},
      {{"group", "leaf", "a", "--at=2", "--reject", "--drop=false"},
       "if any flags in the group [to drop reject] are set none of the others can be; [drop reject] were all set",
       true},
      {{"group", "leaf", "a", "--at", "x"},
       "invalid argument \"x\" for \"--at\" flag: strconv.ParseInt: parsing \"x\": invalid syntax", false},
      {{"group", "leaf", "a", "--at", "99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"--at\" flag: strconv.ParseInt: parsing "
       "\"99999999999999999999\": value out of range",
       false},
      {{"group", "leaf", "a", "-d=maybe"},
       "invalid argument \"maybe\" for \"-d, --drop\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax",
       false},
  };
  for (const auto& c : cases) {
    Tree t;
    auto& r = t.run(c.args);
    ASSERT_FALSE(r.result) << c.error;
    EXPECT_EQ(r.result.error().message(), c.error);
    EXPECT_EQ(r.preRan, c.preRan) << c.error;
    EXPECT_FALSE(r.acted);
  }
}

// Only --drop is given, leaving [at name] unmet as well, yet the required flag is what is
// reported.
TEST(CliEngine, RequiredFlags) {
  Tree t;
  t.leaf->text("from", 0, "", "sender", &t.opts.name);
  t.leaf->markRequired("from");
  auto& r = t.run({"group", "leaf", "a", "--drop"});
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().message(), "required flag(s) \"from\" not set");
}

TEST(CliEngine, ArgumentRules) {
  struct Case {
    ArgRule rule;
    size_t count;
    std::string error;
  } cases[] = {
      {exactArgs(1), 0, "accepts 1 arg(s), received 0"},
      {exactArgs(2), 2, ""},
      {minimumArgs(2), 1, "requires at least 2 arg(s), only received 1"},
      {maximumArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {rangeArgs(1, 2), 3, "accepts between 1 and 2 arg(s), received 3"},
      {noArgs(), 1, "unknown command \"w\" for \"tool group leaf\""},
  };
  for (const auto& c : cases) {
    Tree t;
    // The rule runs on the leaf alone, with count copies of w; noArgs names the first as an
    // unknown command under the leaf's full path.
    auto result = c.rule(*t.leaf, Args(c.count, "w"));
    EXPECT_EQ(result ? "" : result.error().message(), c.error);
  }
}

// Flags sort by long name with a built-in -h, long-only ones padded to line up with short ones and
// each showing its value type except booleans; the inherited -o sits under Global Flags, aligned
// in its own section.
TEST(CliEngine, FlagListLayout) {
  Tree t;
  std::ostringstream out;
  IO io{nullptr, &out, &out, -1};
  EXPECT_TRUE(t.root->execute({"group", "leaf", "-h"}, io));
  EXPECT_EQ(out.str(),
            "A leaf\n\nUsage:\n  tool group leaf <a> <b> [flags]\n\nFlags:\n"
            "      --at int           position\n"
            "  -d, --drop             drop it\n"
            "  -h, --help             help for leaf\n"
            "  -n, --name string      a name\n"
            "      --reject           reject it\n"
            "  -t, --to stringArray   where to\n"
            "      --yes              skip asking\n"
            "\nGlobal Flags:\n"
            "  -o, --output string   output form (default \"text\")\n");
}

// A subcommand added with addLater is made when the command line reaches it or its own help is shown; a listing
// of its parent's subcommands (help, completion) shows the short help it was added with.
int madeLater = 0;
// Counts its calls so a test can tell whether the subcommand was made.
std::unique_ptr<Command> makeLater() {
  ++madeLater;
  auto cmd = std::make_unique<Command>();
  cmd->use = "later <x>";
  cmd->args = exactArgs(1);
  cmd->action = [](Command& self, const Args& args) -> Result<void> {
    *self.io().out << "later " << args[0] << "\n";
    return {};
  };
  return cmd;
}

// Only running later or asking its own help makes it, once; --version, the group's help, the root
// help and completion leave it unmade, yet they show the short help given to addLater.
TEST(CliEngine, SubcommandsAddedLaterAreMadeWhenReached) {
  struct Case {
    Args args;
    int made;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{{{"--version"}, 0, "tool version 1.0\n"},
                                         {{"group", "--help"}, 0, ""},
                                         {{"later", "-o", "json", "x"}, 1, "later x\n"},
                                         {{"later", "--help"}, 1, "Made on demand\n\nUsage:\n  tool later <x>"},
                                         {{"--help"}, 0, "\n  later       Made on demand\n"},
                                         {{"__complete", "l"}, 0, "later\tMade on demand\n"}}) {
    Tree t;
    t.root->addLater("later", "Made on demand", makeLater);
    // Reset after addLater, so the count holds only what the run made.
    madeLater = 0;
    auto& r = t.run(c.args);
    ASSERT_TRUE(r.result) << r.result.error().message();
    EXPECT_EQ(madeLater, c.made) << c.args[0];
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    // findChild returns the entry with its short help, whether or not it was made.
    EXPECT_EQ(t.root->findChild("later")->shortHelp, "Made on demand");
  }
}

}  // namespace
}  // namespace quorvel::cli
