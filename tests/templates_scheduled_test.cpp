// quorvel templates show, scheduled show and scheduled cancel against the fake API.
#include <gtest/gtest.h>

#include "api_command_test.h"

namespace quorvel::testing {
namespace {

// The fixture adds nothing to APICommandTest; it only names these tests' group.
class TemplatesScheduledTest : public APICommandTest {};

// The first request has no cursor. The second carries the next_cursor from the first page, "c2",
// and listing stops when has_more is false.
TEST_F(TemplatesScheduledTest, TemplatesShowListsEveryPage) {
  api.expect("GET", "/v1/domains/example.com/templates?limit=250",
             json(R"({"data":[{"id":"tpl_1","label":"Welcome","subject":"Hi {{name}}","updated_at":"2026-11-03T20:00:00Z"}],)"
                  R"("has_more":true,"next_cursor":"c2"})"));
  api.expect("GET", "/v1/domains/example.com/templates?cursor=c2&limit=250",
             json(R"({"data":[{"id":"tpl_22","label":"","subject":"","updated_at":"bad"}],"has_more":false})"));
  auto r = runCommand({"templates", "show", "example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 20:00 UTC on 3 November is 01:30 on 4 November in IST, so CHANGED shows 2026-11-04. An empty
  // label stays blank, while an empty subject and an unreadable time both show "-".
  EXPECT_EQ(r.out,
            "ID       LABEL     SUBJECT       CHANGED\n"
            "tpl_1    Welcome   Hi {{name}}   2026-11-04\n"
            "tpl_22             -             -\n");
}

TEST_F(TemplatesScheduledTest, EmptyListsInTextAndJSON) {
  const std::string empty = R"({"data":[],"has_more":false})";
  // The slash in "a/b.org" is sent as %2F, so the domain stays one path segment.
  api.expect("GET", "/v1/domains/a%2Fb.org/templates?limit=250", json(empty));
  EXPECT_EQ(runCommand({"templates", "show", "a/b.org"}).out, "No templates on a/b.org.\n");
  api.expect("GET", "/v1/domains/x.org/templates?limit=250", json(empty));
  EXPECT_EQ(runCommand({"templates", "show", "x.org", "-o", "json"}).out, "[]\n");
  // Without a domain the query holds only the limit; with one, domain=x.org comes before it.
  api.expect("GET", "/v1/domains/scheduled-sends?limit=250", json(empty));
  EXPECT_EQ(runCommand({"scheduled", "show"}).out, "OK: no emails are waiting for their send time\n");
  api.expect("GET", "/v1/domains/scheduled-sends?domain=x.org&limit=250", json(empty));
  EXPECT_EQ(runCommand({"scheduled", "show", "x.org", "-o", "json"}).out, "[]\n");
}

TEST_F(TemplatesScheduledTest, ScheduledShowHasOneRowPerRecipient) {
  const std::string two =
      R"({"data":[{"log_id":"log_a","domain":"example.com","recipient":"guest@example.net","sender":"ana@example.com",)"
      R"("send_at":"2026-11-04T03:30:00Z","status":"scheduled"},)"
      R"({"log_id":"log_bb","domain":"example.com","recipient":"bo@example.org","sender":"ana@example.com",)"
      R"("send_at":"2026-11-04T03:30:00Z","status":"scheduled"}],"has_more":false})";
  api.expect("GET", "/v1/domains/scheduled-sends?domain=example.com&limit=250", json(two));
  auto r = runCommand({"scheduled", "show", "example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "SENDS AT               FROM              RECIPIENT           LOG ID\n"
            "2026-11-04 09:00 IST   ana@example.com   guest@example.net   log_a\n"
            "2026-11-04 09:00 IST   ana@example.com   bo@example.org      log_bb\n");
  api.expect("GET", "/v1/domains/scheduled-sends?limit=250", json(two));
  auto raw = runCommand({"scheduled", "show", "-o", "json"});
  // JSON mode prints the items of data as one indented array, without the page's has_more wrapper.
  EXPECT_TRUE(raw.out.starts_with("[\n  {\n    \"log_id\": \"log_a\",\n")) << raw.out;
}

TEST_F(TemplatesScheduledTest, CancelAsksNothingAndNamesTheRecipient) {
  const std::string cancelled =
      R"({"log_id":"log/1","recipient":"guest@example.net","status":"cancelled"})";
  api.expect("DELETE", "/v1/domains/scheduled-sends/log%2F1", json(cancelled));
  // Input is offered on stdin, and the exact output with an empty stderr shows the command asks
  // nothing. "log/1" is sent as log%2F1.
  auto r = runCommand({"scheduled", "cancel", "log/1"}, "unread input\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OK: cancelled the email to guest@example.net; it won't go out\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(api.requests().at(0).body, "");
  api.expect("DELETE", "/v1/domains/scheduled-sends/log_2", json(cancelled));
  auto raw = runCommand({"scheduled", "cancel", "log_2", "-o", "json"});
  // The printed log_id is "log/1" although log_2 was asked for, so the output comes from the
  // reply, not from the argument.
  EXPECT_EQ(raw.out, "{\n  \"log_id\": \"log/1\",\n  \"recipient\": \"guest@example.net\",\n  \"status\": \"cancelled\"\n}\n");
  api.expect("DELETE", "/v1/domains/scheduled-sends/log_3", json(R"({"detail":"No scheduled email has that id."})", 404));
  EXPECT_EQ(runCommand({"scheduled", "cancel", "log_3"}).err, "Error: No scheduled email has that id.\n");
}

TEST_F(TemplatesScheduledTest, ArgumentRulesAndTheMissingKey) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"templates", "show"}, "accepts 1 arg(s), received 0"},
      {{"scheduled", "show", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"scheduled", "cancel"}, "accepts 1 arg(s), received 0"},
  };
  // Each of these fails on its argument count alone, before any key or request is needed.
  for (const auto& c : cases) EXPECT_EQ(runCommand(c.args).err, "Error: " + c.err + "\n");
  unsetenv("QUORVEL_API_KEY");
  EXPECT_EQ(runCommand({"scheduled", "cancel", "log_1"}).err,
            "Error: No API key. `quorvel key save` stores one; QUORVEL_API_KEY overrides it.\n");
}

TEST_F(TemplatesScheduledTest, GroupHelp) {
  // Running the group with no subcommand prints its help to stdout.
  auto templates = runCommand({"templates"});
  EXPECT_TRUE(templates.out.starts_with(
      "List the email templates saved on a domain.\n\n"
      "Each template has an id we made when it was saved. Give that id to quorvel send --template. You save and change\n"
      "templates through the API. Sending is part of paid plans.\n\n"
      "Usage:\n  quorvel templates [command]\n\nAvailable Commands:\n"
      "  show        List a domain's templates, latest change first\n"))
      << templates.out;
  auto scheduled = runCommand({"scheduled", "--help"});
  EXPECT_NE(scheduled.out.find("  cancel      Stop one recipient's copy of a scheduled email from going out\n"
                               "  show        List the emails waiting for their send time, soonest first, one line "
                               "per recipient\n"),
            std::string::npos)
      << scheduled.out;
}

}  // namespace
}  // namespace quorvel::testing
