// The filters commands against the fake API: the rule table, the rule bodies, the flag groups, the lookup by
// position or id, and the confirmed deletions.
#include <gtest/gtest.h>

#include "api_command_test.h"

namespace quorvel::testing {
namespace {

// Fixture for the filters commands: it drives them through runCommand and the api fake, and adds
// helpers for the rule listing that the show, edit, destroy and clear tests register before each
// run.
class FiltersTest : public APICommandTest {
 protected:
  // Registers one page holding items with has_more false, so the command stops after a single GET.
  // The target must match byte for byte, limit=250 included. Each call answers one request only,
  // so every run that lists rules needs its own call.
  void expectRules(const std::string& items) {
    api.expect("GET", "/v1/domains/x.org/rules?limit=250", json(R"({"data":)" + items + R"(,"has_more":false})"));
  }
  // Three rules: one whose id is all digits, one whose id is text, one whose id needs escaping in a path.
  void expectThreeRules() {
    // Positions 1, 2 and 3 belong to the ids 2, abc and r/3. A reference of 2 read as a position
    // therefore means the rule abc, not the rule whose id is 2, and the tests below use this to
    // tell the two readings apart.
    expectRules(R"([{"id":"2","position":1},{"id":"abc","position":2},{"id":"r/3","position":3}])");
  }
};

// Returns head followed by tail. Head is taken by value, so the caller's list is left as it was;
// for example with({"filters"}, {"new", "x.org"}) gives filters new x.org.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The rows keep the API's order (positions 2, 1, 3, 4) rather than sorting by position. r2 is
// marked active yet prints off (over plan) because it is frozen. r3 has no active key and prints
// off. An empty config leaves WHEN blank, starts_with prints as starts with, the operator like
// prints as nothing between field and value, and forward with no destinations still prints forward
// to.
TEST_F(FiltersTest, ShowPrintsTheRulesInTheAPIsOrder) {
  expectRules(
      R"([{"id":"r1","type":"condition","position":2,"active":true,"action":"forward",)"
      R"("config":{"field":"subject","operator":"starts_with","value":"Invoice \"A\""},)"
      R"("destinations":[{"type":"email","address":"a@b.c"},{"type":"webhook","address":"https://h/x"}]},)"
      R"({"id":"r2","type":"expression","position":1,"active":true,"frozen":true,"action":"drop","config":{}},)"
      R"({"id":"r3","type":"condition","position":3,"action":"forward","config":{"field":"from","operator":"like","value":"x"}},)"
      R"({"id":"r4","type":"expression","position":4,"active":true,"action":"reject","config":{"expression":"list_id != ''"}}])");
  auto r = runCommand({"filters", "show", "x.org"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "POSITION   WHEN                              THEN                            STATE             ID\n"
            "2          subject starts with Invoice \"A\"   forward to a@b.c, https://h/x   on                r1\n"
            "1                                            drop                            off (over plan)   r2\n"
            "3          from  x                           forward to                      off               r3\n"
            "4          list_id != ''                     reject                          on                r4\n");
}

TEST_F(FiltersTest, ShowWithoutRules) {
  expectRules("[]");
  EXPECT_EQ(runCommand({"filters", "show", "x.org"}).out, "No rules. Add one with: quorvel filters new x.org --help\n");
  expectRules(R"([{"id":"r1","x":"<"}])");
  EXPECT_EQ(runCommand({"filters", "show", "x.org", "-o", "json"}).out, "[\n  {\n    \"id\": \"r1\",\n    \"x\": \"\\u003c\"\n  }\n]\n");
  expectRules("[]");
  EXPECT_EQ(runCommand({"filters", "show", "x.org", "-o", "json"}).out, "[]\n");
}

// Each flag set maps to one compact request body with keys in sorted order, and only the flags
// given reach it. --off adds active false while --off=false adds nothing. Empty --field, --value
// or --expr values are left out, so the last case sends type condition with no config at all. An
// empty --forward-to still becomes an email destination, and --at passes -3 through as given.
TEST_F(FiltersTest, NewSendsTheRuleBody) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  } cases[] = {
      {{"--field", "subject", "--operator", "contains", "--value", "invoice", "--drop"},
       R"({"action":"drop","config":{"field":"subject","operator":"contains","value":"invoice"},"type":"condition"})"},
      {{"--expr", "list_id != ''", "--reject", "--off"},
       R"({"action":"reject","active":false,"config":{"expression":"list_id != ''"},"type":"expression"})"},
      {{"--field", "from", "--forward-to", "a@b.c", "--forward-to", "https://h/x", "--at", "1", "--off=false"},
       R"({"action":"forward","config":{"field":"from"},"destinations":[{"address":"a@b.c","type":"email"},{"address":"https://h/x","type":"webhook"}],"position":1,"type":"condition"})"},
      {{"--field", "", "--value", "", "--reject", "--drop=false", "--at", "0"}, ""},  // refused: drop and reject
      {{"--expr", "", "--forward-to", "", "--at=-3"},
       R"({"action":"forward","destinations":[{"address":"","type":"email"}],"position":-3,"type":"condition"})"},
  };
  for (const auto& c : cases) {
    // Only cases expected to reach the API queue a POST; the refused case queues none.
    if (!c.body.empty()) api.expect("POST", "/v1/domains/x.org/rules", json(R"({"rule":{"id":"n","position":3}})"));
    auto r = runCommand(with({"filters", "new", "x.org"}, c.flags));
    // An empty body marks the case the parser rejects: --drop=false still counts as setting drop,
    // so drop and reject are both set.
    if (c.body.empty()) {
      EXPECT_EQ(r.err,
                "Error: if any flags in the group [forward-to drop reject] are set none of the others can be; "
                "[drop reject] were all set\n");
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK: added a rule to x.org at position 3\n");
    // back() is the request this run sent last, which is its POST.
    EXPECT_EQ(api.requests().back().body, c.body);
  }
  // With -o json the whole answer is printed indented, unknown key z included, in place of the OK
  // line; this answer carries no id.
  api.expect("POST", "/v1/domains/x.org/rules", json(R"({"rule":{"position":1},"z":1})"));
  EXPECT_EQ(runCommand({"filters", "new", "x.org", "--expr", "e", "--drop", "-o", "json"}).out,
            "{\n  \"rule\": {\n    \"position\": 1\n  },\n  \"z\": 1\n}\n");
}

// No expectation is registered, and the check at the end shows that every refusal comes before any
// request. The cases also pin which check wins: the required [field expr] group is reported before
// a clash in [forward-to drop reject], and a wrong argument count is reported before the on/off
// clash.
TEST_F(FiltersTest, TheParserReportsTheFirstFailingGroup) {
  const std::string exclusive = "Error: if any flags in the group [%s] are set none of the others can be; [%s] were all set\n";
  auto refused = [&](std::string group, std::string set) {
    std::string text = exclusive;
    // The first replace fills in the group and the second the set flags, because find then sees
    // only the remaining %s; refused("on off", "off on") yields [on off] ... [off on] were all
    // set.
    text.replace(text.find("%s"), 2, group);
    text.replace(text.find("%s"), 2, set);
    return text;
  };
  // In the messages the group keeps its own order of flags, while the set flags come sorted by
  // name: drop before forward-to, off before on.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"new", "x.org"}, "Error: at least one of the flags in the group [field expr] is required\n"},
      {{"new", "x.org", "--field", "a", "--drop", "--reject"}, refused("forward-to drop reject", "drop reject")},
      {{"new", "x.org", "--field", "a"}, "Error: at least one of the flags in the group [forward-to drop reject] is required\n"},
      {{"new", "x.org", "--drop", "--forward-to", "a"}, "Error: at least one of the flags in the group [field expr] is required\n"},
      {{"new", "x.org", "--field", "a", "--forward-to", "b", "--drop"}, refused("forward-to drop reject", "drop forward-to")},
      {{"new", "x.org", "--expr", "e", "--value", "v", "--field", "f", "--drop"}, refused("expr field", "expr field")},
      {{"edit", "x.org", "1", "--expr", "e", "--operator", "o"}, refused("expr operator", "expr operator")},
      {{"edit", "x.org", "1", "--on", "--off=false"}, refused("on off", "off on")},
      {{"edit", "x.org", "1", "--at", "first"},
       "Error: invalid argument \"first\" for \"--at\" flag: strconv.ParseInt: parsing \"first\": invalid syntax\n"},
      {{"edit", "x.org", "--on", "--off"}, "Error: accepts 2 arg(s), received 1\n"},
      {{"new", "x.org", "-o", "yaml"}, "Error: --output takes text or json, not \"yaml\".\n"},
  };
  for (const auto& c : cases) {
    auto r = runCommand(with({"filters"}, c.args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(api.requests().empty());
}

// References that parse as an integer are positions: 2, +2 and 02 all reach position 2, the rule
// abc, even though a rule has the id 2. Integers out of range (-1, 4) fail as positions. Text is
// looked up as an id, and that includes ABC (ids match case-sensitively), a leading space, 2.0 and
// a 20-digit number. The id r/3 is escaped as one path segment.
TEST_F(FiltersTest, EditFindsTheRuleByPositionOrId) {
  struct Case {
    std::string reference;
    std::string put;  // the rule path changed; empty when the lookup fails
    std::string err;
  } cases[] = {
      {"2", "/v1/domains/x.org/rules/abc"},
      {"+2", "/v1/domains/x.org/rules/abc"},
      {"02", "/v1/domains/x.org/rules/abc"},
      {"abc", "/v1/domains/x.org/rules/abc"},
      {"r/3", "/v1/domains/x.org/rules/r%2F3"},
      {"-1", "", "Error: x.org has no rule at position -1.\n"},
      {"4", "", "Error: x.org has no rule at position 4.\n"},
      {"ABC", "", "Error: x.org has no rule with the id ABC.\n"},
      {" 2", "", "Error: x.org has no rule with the id  2.\n"},
      {"2.0", "", "Error: x.org has no rule with the id 2.0.\n"},
      {"99999999999999999999", "", "Error: x.org has no rule with the id 99999999999999999999.\n"},
  };
  for (const auto& c : cases) {
    // Each run fetches the listing again, so it is queued per case; failing lookups queue no PUT.
    expectThreeRules();
    if (!c.put.empty()) api.expect("PUT", c.put, json("{}"));
    // The -- ends the flags, so a reference such as -1 is taken as the argument rather than as a
    // flag.
    auto r = runCommand({"filters", "edit", "x.org", "--at", "1", "--", c.reference});
    EXPECT_EQ(r.status, c.put.empty() ? 1 : 0) << c.reference;
    EXPECT_EQ(r.err, c.err) << c.reference;
    EXPECT_EQ(r.out, c.put.empty() ? "" : "OK: saved the rule\n");
  }
}

// The PUT body holds only what the flags ask for. A flag set to false counts for the exclusive
// groups but sends nothing: --on=false adds no active key, while --off sends active false.
TEST_F(FiltersTest, EditSendsOnlyWhatWasAskedFor) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  } cases[] = {
      {{"--at", "1"}, R"({"position":1})"},
      {{"--on"}, R"({"active":true})"},
      {{"--off", "--value", "receipt", "--forward-to", "a@b.c"},
       R"({"action":"forward","active":false,"config":{"value":"receipt"},"destinations":[{"address":"a@b.c","type":"email"}]})"},
      {{"--expr", "e", "--on=false", "--drop"}, R"({"action":"drop","config":{"expression":"e"}})"},
  };
  for (const auto& c : cases) {
    expectThreeRules();
    api.expect("PUT", "/v1/domains/x.org/rules/abc", json(R"({"id":"abc"})"));
    auto r = runCommand(with({"filters", "edit", "x.org", "abc"}, c.flags));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(api.requests().back().body, c.body);
  }
  expectThreeRules();
  api.expect("PUT", "/v1/domains/x.org/rules/abc", json(R"({"id":"abc"})"));
  // Reference 2 is a position, so this edits abc; -o json prints the answer indented.
  EXPECT_EQ(runCommand({"filters", "edit", "x.org", "2", "--on", "-o", "json"}).out, "{\n  \"id\": \"abc\"\n}\n");
  // Nothing is queued for these runs: a false flag or an empty value asks for no change, and the
  // command ends with the nothing-to-change error.
  for (auto flags : {std::vector<std::string>{"--drop=false"}, {"--value", "", "--off=false"}}) {
    auto r = runCommand(with({"filters", "edit", "x.org", "2"}, flags));
    EXPECT_EQ(r.err, "Error: Nothing to change. Pass a flag, such as --at; see quorvel filters edit --help.\n");
  }
}

// The prompt repeats the reference exactly as typed, and only that exact reply confirms: 2 for 02
// is refused though both mean position 2. The prompt goes to the error stream without a newline,
// so a refusal's error follows on the same line. --yes skips the prompt, -o json prints nothing on
// success, and a failed lookup sends no DELETE.
TEST_F(FiltersTest, DestroyAsksForTheReferenceAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool deletes;
    std::string out, err;
  } cases[] = {
      {{"02"}, "02\n", true, "OK: deleted the rule at position 2\n", "Type 02 to confirm: "},
      {{"02"}, "2\n", false, "", "Type 02 to confirm: Error: Nothing changed. Type 02 exactly, or pass --yes.\n"},
      {{"abc", "-o", "json"}, "abc\n", true, "", "Type abc to confirm: "},
      {{"r/3", "--yes"}, "", true, "OK: deleted the rule at position 3\n", ""},
      {{"7", "--yes"}, "", false, "", "Error: x.org has no rule at position 7.\n"},
  };
  for (const auto& c : cases) {
    expectThreeRules();
    if (c.deletes) {
      // Deletion addresses the rule by id: 02 and abc both name abc, and r/3 is sent escaped.
      api.expect("DELETE", c.args[0] == "r/3" ? "/v1/domains/x.org/rules/r%2F3" : "/v1/domains/x.org/rules/abc",
                 Reply{204, "", {}, {}});
    }
    // The second argument is what the command reads as typed input.
    auto r = runCommand(with({"filters", "destroy", "x.org"}, c.args), c.input);
    EXPECT_EQ(r.status, c.deletes ? 0 : 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The confirmation asks for the domain itself; an empty listing still prompts and reports 0 rules.
TEST_F(FiltersTest, ClearDeletesOneRuleAtATimeAndStopsAtTheFirstFailure) {
  expectRules("[]");
  auto none = runCommand({"filters", "clear", "x.org"}, "x.org\n");
  EXPECT_EQ(none.err, "Type x.org to confirm: ");
  EXPECT_EQ(none.out, "OK: deleted 0 rules from x.org\n");

  expectThreeRules();
  auto refused = runCommand({"filters", "clear", "x.org", "-o", "json"}, "x\n");
  EXPECT_EQ(refused.err, "Type x.org to confirm: Error: Nothing changed. Type x.org exactly, or pass --yes.\n");

  // Rules are deleted with one request each, in listing order: 2, abc, then r/3 escaped.
  expectThreeRules();
  for (auto path : {"/v1/domains/x.org/rules/2", "/v1/domains/x.org/rules/abc", "/v1/domains/x.org/rules/r%2F3"})
    api.expect("DELETE", path, Reply{204, "", {}, {}});
  auto all = runCommand({"filters", "clear", "x.org", "--yes"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "OK: deleted 3 rules from x.org\n");

  // Only two DELETEs are queued: the 409 on abc must end the run before r/3 is tried. The answer's
  // detail becomes the error, and no partial count is printed.
  expectThreeRules();
  api.expect("DELETE", "/v1/domains/x.org/rules/2", Reply{204, "", {}, {}});
  api.expect("DELETE", "/v1/domains/x.org/rules/abc", json(R"({"detail":"This rule is locked."})", 409));
  auto stopped = runCommand({"filters", "clear", "x.org", "--yes"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(stopped.err, "Error: This rule is locked.\n");
}

// Only the start of the help and one flag line are pinned, so the rest of the flag table may
// change without breaking this test.
TEST_F(FiltersTest, HelpOfEdit) {
  auto r = runCommand({"filters", "edit", "--help"});
  EXPECT_TRUE(r.out.starts_with(
      "Change what a rule matches or does, switch it on or off, or move it with --at\n"
      "\n"
      "Usage:\n"
      "  quorvel filters edit <domain> <position|id> [flags]\n"
      "\n"
      "Examples:\n"
      "  quorvel filters edit example.com 2 --at 1\n"
      "  quorvel filters edit example.com 1 --value receipt --forward-to billing@example.com\n"
      "  quorvel filters edit example.com 3 --off\n"
      "\n"
      "Flags:\n"))
      << r.out;
  EXPECT_NE(r.out.find("      --off                      switch the rule off\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quorvel::testing
