// quorvel against the sandbox, end to end: every landed command family through the real program entry, lists past
// one page, a 429 retried once, and the sandbox program itself keeping its state across a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "commands/mcp.h"
#include "mcp_pipe.h"
#include "run_command.h"
#include "sandbox/values.h"
#include "sandbox_harness.h"

namespace quorvel::testing {
namespace {

class SandboxTour : public CommandTest {
 protected:
  // Runs the command line and expects it to succeed; gives its standard output.
  std::string ok(const std::vector<std::string>& args, const std::string& input = "") {
    // On failure the message shows the first two words of the command and its standard error.
    Outcome outcome = runCommand(args, input);
    EXPECT_EQ(outcome.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << outcome.err;
    return outcome.out;
  }
};

TEST_F(SandboxTour, EveryCommandFamily) {
  RunningSandbox sandbox;
  // Points the command line at the sandbox's URL and key.
  useAPI(sandbox.url(), sandbox.key());

  EXPECT_NE(ok({"key", "show"}).find("you@example.com"), std::string::npos);
  EXPECT_NE(ok({"plan"}).find("Sandbox (monthly)"), std::string::npos);
  // The dashboard link is the sandbox origin, that is its URL without the last 3 characters,
  // followed by "/dashboard?token=".
  EXPECT_NE(ok({"dashboard"}).find(sandbox.url().substr(0, sandbox.url().size() - 3) + "/dashboard?token="),
            std::string::npos);

  // Domains: connect (records missing), check again (found), settings, overview.
  std::string connected = ok({"connect", "shop.example", "--notify-to", "ops@example.com"});
  EXPECT_NE(connected.find("OK: connected shop.example"), std::string::npos);
  // Connecting runs the first DNS check, which always reports MX missing, and the "dns" command
  // below runs the second, which finds the records.
  EXPECT_NE(connected.find("missing   MX"), std::string::npos);
  EXPECT_NE(ok({"dns", "shop.example"}).find("Forwarding is active."), std::string::npos);
  ok({"settings", "shop.example", "--backup-mx", "on"});
  std::string settings = ok({"settings", "shop.example"});
  EXPECT_NE(settings.find("Backup MX       on"), std::string::npos);
  EXPECT_NE(settings.find("Notices to      ops@example.com"), std::string::npos);
  std::string overview = ok({"overview"});
  // acme.example shows its 4 seeded aliases and 2 rules. shop.example shows 1 alias, its
  // catch-all, and no rules.
  EXPECT_NE(overview.find("acme.example   active       active    4         2"), std::string::npos) << overview;
  EXPECT_NE(overview.find("shop.example   active       active    1         0"), std::string::npos) << overview;

  // SMTP credentials: create, list, change, revoke.
  std::string created = ok({"credentials", "new", "shop.example", "orders", "--expires", "2099-12-31"});
  EXPECT_NE(created.find("OK: created orders@shop.example"), std::string::npos);
  // The created credential's output includes the SMTP server host.
  EXPECT_NE(created.find("Server          smtp.quorvel-sandbox.test"), std::string::npos);
  // Two --sends-as values, given as local parts, are shown joined as "orders, help". "--expires
  // never" clears the expiry.
  ok({"credentials", "edit", "shop.example", "orders", "--sends-as", "orders", "--sends-as", "help",
      "--expires", "never"});
  std::string credentials = ok({"credentials", "show", "shop.example"});
  EXPECT_NE(credentials.find("orders, help"), std::string::npos) << credentials;
  EXPECT_NE(credentials.find("never"), std::string::npos) << credentials;
  ok({"credentials", "revoke", "shop.example", "orders", "--yes"});
  EXPECT_NE(ok({"credentials", "show", "shop.example"}).find("No SMTP credentials."), std::string::npos);

  // The activity log of the demo domain: the list, and one entry in full.
  std::string activity = ok({"activity", "acme.example", "--find", "INVOICE"});
  EXPECT_NE(activity.find("Invoice 1182"), std::string::npos) << activity;
  // The log id is the 30 characters starting at the last "log_" in the listing.
  std::string logId = activity.substr(activity.rfind("log_"), 30);
  EXPECT_NE(ok({"activity", "acme.example", logId}).find("Forwarded to    you@example.com"), std::string::npos);

  // A refusal from the sandbox reaches the user as the API's own Problem, field errors included.
  Outcome refused = runCommand({"settings", "shop.example", "--notify-to", "nobody"});
  EXPECT_EQ(refused.status, 1);
  // The Problem's detail is printed first, then each field error indented on its own line.
  EXPECT_EQ(refused.err, "Error: nobody isn't an email address.\n  notices_to: nobody isn't an email address.\n");

  ok({"disconnect", "shop.example", "--yes"});
  // Once shop.example is disconnected, a search for it prints the hint to connect a domain.
  EXPECT_EQ(ok({"overview", "--find", "shop"}), "No domain matches. Connect one with: quorvel connect <domain>\n");
}

TEST_F(SandboxTour, AliasesAndFilterRules) {
  RunningSandbox sandbox;
  useAPI(sandbox.url(), sandbox.key());
  // Without a catch-all, the new domain starts with no aliases.
  ok({"connect", "shop.example", "--no-catch-all"});
  // The confirmation keeps the address as typed.
  EXPECT_EQ(ok({"addresses", "new", "Sales@shop.example", "you@example.com"}),
            "OK: Sales@shop.example forwards to you@example.com\n");
  // The lookup finds "Sales" however it is typed.
  ok({"addresses", "edit", "sALES@shop.example", "--to", "a@example.com", "--to", "https://hooks.example.com/in"});
  // In hold mode the paused alias makes sending servers retry later, as the message says.
  EXPECT_EQ(ok({"addresses", "pause", "sales@shop.example", "--mode", "hold"}),
            "OK: paused sales@shop.example. Senders' mail servers keep their email and try again later.\n");
  std::string shown = ok({"addresses", "show", "shop.example", "--find", "SAL"});
  EXPECT_NE(shown.find("a@example.com, https://hooks.example.com/in"), std::string::npos) << shown;
  EXPECT_NE(shown.find("paused · holding email"), std::string::npos) << shown;
  ok({"addresses", "resume", "sales@shop.example"});
  EXPECT_NE(ok({"addresses", "show", "shop.example"}).find("forwarding"), std::string::npos);
  // Even with --yes, destroying an unknown alias fails with a message naming the domain.
  Outcome missing = runCommand({"addresses", "destroy", "nobody@shop.example", "--yes"});
  EXPECT_EQ(missing.err, "Error: nobody@shop.example isn't an alias on shop.example.\n");
  EXPECT_EQ(ok({"addresses", "destroy", "sales@shop.example", "--yes"}), "OK: deleted sales@shop.example\n");

  // The new domain has no rules, so the first one lands at position 1.
  EXPECT_EQ(ok({"filters", "new", "shop.example", "--field", "subject", "--operator", "contains", "--value", "invoice",
                "--forward-to", "accounts@example.com"}),
            "OK: added a rule to shop.example at position 1\n");
  // "--at 1" puts the expression rule ahead, moving the invoice rule to 2.
  EXPECT_EQ(ok({"filters", "new", "shop.example", "--expr", "list_id != ''", "--drop", "--at", "1"}),
            "OK: added a rule to shop.example at position 1\n");
  // Moves rule 2, the invoice rule, back to 1 and turns it off.
  ok({"filters", "edit", "shop.example", "2", "--at", "1", "--off"});
  std::string rules = ok({"filters", "show", "shop.example"});
  EXPECT_LT(rules.find("subject contains invoice"), rules.find("list_id != ''")) << rules;
  EXPECT_EQ(ok({"filters", "destroy", "shop.example", "1", "--yes"}), "OK: deleted the rule at position 1\n");
  // After one of the 2 rules was destroyed, clearing removes the remaining 1.
  EXPECT_EQ(ok({"filters", "clear", "shop.example", "--yes"}), "OK: deleted 1 rules from shop.example\n");
  // An unknown field is refused by the sandbox, and the error names config.field.
  Outcome refused = runCommand({"filters", "new", "shop.example", "--field", "colour", "--operator", "is",
                                "--value", "red", "--drop"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("config.field"), std::string::npos) << refused.err;
}

TEST_F(SandboxTour, SendingTemplatesAndScheduledSends) {
  RunningSandbox sandbox;
  useAPI(sandbox.url(), sandbox.key());
  EXPECT_NE(ok({"templates", "show", "acme.example"}).find("tpl_welcome"), std::string::npos);
  // The from address carries a display name before the address in angle brackets.
  std::string sent = ok({"send", "--from", "Acme <hello@acme.example>", "--to", "bea@example.net", "--subject",
                         "Your table", "--text", "See you at 8."});
  EXPECT_NE(sent.find("OK: queued for 1 recipients"), std::string::npos) << sent;
  EXPECT_NE(ok({"activity", "acme.example", "--find", "your table"}).find("delivered   bea@example.net"),
            std::string::npos);
  // Two recipients, a template filled from name=Bea, and a send time two hours ahead.
  std::string later = ok({"send", "--from", "hello@acme.example", "--to", "bea@example.net", "--to",
                          "cy@example.org", "--template", "tpl_welcome", "--data", "name=Bea", "--send-at",
                          sandbox::rfc3339(sandbox::nowSeconds() + 7200)});
  EXPECT_NE(later.find("OK: scheduled for 2 recipients at "), std::string::npos) << later;
  std::string waiting = ok({"scheduled", "show", "acme.example"});
  EXPECT_NE(waiting.find("cy@example.org"), std::string::npos) << waiting;
  // Takes the 30 characters starting at the first "log_" after bea's address, which is that
  // recipient's copy.
  std::string logId = later.substr(later.find("log_", later.find("bea@example.net")), 30);
  EXPECT_EQ(ok({"scheduled", "cancel", logId}), "OK: cancelled the email to bea@example.net; it won't go out\n");
  EXPECT_EQ(ok({"scheduled", "show", "acme.example"}).find("bea@example.net"), std::string::npos);
}

// Every tool the tool server lists, in an order that lets each build on the one before; a tool not listed yet is
// skipped. The send is scheduled, so that scheduled_cancel has a copy to stop.
TEST_F(SandboxTour, EveryTool) {
  RunningSandbox sandbox;
  useAPI(sandbox.url(), sandbox.key());
  // Talks to the tool server over a pipe, one JSON-RPC request at a time.
  PipeSession session(commands::newMCPServer());
  std::set<std::string> listed;
  // Kept whole: a range over a part of a temporary would outlive the temporary.
  const nlohmann::json toolList = session.request({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
  for (const nlohmann::json& tool : toolList.at("result").at("tools")) listed.insert(tool.at("name").get<std::string>());
  std::string scheduledLogId;
  struct Step {
    std::string tool;
    nlohmann::json arguments;
  };
  const Step steps[] = {
      {"overview", nlohmann::json::object()},
      {"dns", {{"domain", "acme.example"}}},
      {"addresses_new", {{"address", "tools@acme.example"}, {"destinations", {"you@example.com"}}}},
      {"addresses_show", {{"domain", "acme.example"}, {"find", "TOOLS"}}},
      {"addresses_edit", {{"address", "Tools@acme.example"}, {"important_only", true}}},
      {"addresses_pause", {{"address", "tools@acme.example"}, {"mode", "hold"}}},
      {"addresses_resume", {{"address", "tools@acme.example"}}},
      {"addresses_destroy", {{"address", "tools@acme.example"}}},
      {"activity", {{"domain", "acme.example"}, {"find", "invoice"}}},
      {"templates_show", {{"domain", "acme.example"}}},
      {"send",
       {{"from", "Acme <hello@acme.example>"},
        {"to", {"bea@example.net"}},
        {"subject", "From a tool"},
        {"text", "Hello"},
        {"send_at", sandbox::rfc3339(sandbox::nowSeconds() + 3600)}}},
      {"scheduled_show", {{"domain", "acme.example"}}},
      {"scheduled_cancel", nlohmann::json::object()},
  };
  int called = 0;
  // Each step is a copy, so the cancel step's arguments can be filled in without changing the
  // table.
  for (Step step : steps) {
    if (!listed.contains(step.tool)) continue;
    // The cancel needs the log id of the copy scheduled by the earlier send step.
    if (step.tool == "scheduled_cancel") step.arguments = {{"log_id", scheduledLogId}};
    ToolText result = toolText(session.call(step.tool, step.arguments));
    ++called;
    EXPECT_FALSE(result.isError) << step.tool << ": " << result.text;
    if (step.tool == "addresses_show") {
      EXPECT_NE(result.text.find("\"tools\""), std::string::npos) << result.text;
    }
    if (step.tool == "send") {
      nlohmann::json answer = nlohmann::json::parse(result.text, nullptr, false);
      // Parsing without exceptions gives a non-object on bad text, and then the id stays empty and
      // the cancel step fails.
      if (answer.is_object()) scheduledLogId = answer["logs"][0].value("log_id", "");
    }
    if (step.tool == "scheduled_cancel") {
      EXPECT_NE(result.text.find("cancelled"), std::string::npos) << result.text;
    }
  }
  // Each step names a different tool, so a count equal to the listed size means every listed tool
  // was called.
  EXPECT_EQ(called, static_cast<int>(listed.size())) << "a listed tool has no step here";
  EXPECT_TRUE(session.close());
}

TEST_F(SandboxTour, ListsPastOnePage) {
  // acme.example plus 300 generated domains, more than one page, so the command has to follow the
  // cursor through the pages.
  RunningSandbox sandbox({}, ":memory:", {.domains = 300, .aliasesPerDomain = 0});
  useAPI(sandbox.url(), sandbox.key());
  Outcome listed = runCommand({"overview", "--output", "json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  nlohmann::json domains = nlohmann::json::parse(listed.out);
  // 301 domains: acme.example first, then the generated ones in order.
  ASSERT_EQ(domains.size(), 301u);
  EXPECT_EQ(domains[0]["domain"], "acme.example");
  EXPECT_EQ(domains[300]["domain"], "domain-00300.example");
}

TEST_F(SandboxTour, A429IsRetriedOnce) {
  sandbox::ServerOptions options;
  options.rateLimit = 1;
  RunningSandbox sandbox(options);
  useAPI(sandbox.url(), sandbox.key());
  // The first run uses the only request the limit allows.
  EXPECT_EQ(runCommand({"plan"}).status, 0);
  // The bucket is empty now: the next request is answered 429 with Retry-After 1, waited for and sent again.
  Outcome retried = runCommand({"plan"});
  EXPECT_EQ(retried.status, 0) << retried.err;
  // The retried run still prints the plan.
  EXPECT_NE(retried.out.find("Sandbox"), std::string::npos);
}

// The sandbox program as a user runs it: it prints the two export lines, serves until SIGTERM, and finds its
// state again at the next start.
struct SandboxProcess {
  pid_t pid = -1;
  std::string url, key;

  // Forks and runs the sandbox program with its standard output sent into a pipe, then reads the
  // URL and key from its first two lines.
  explicit SandboxProcess(const std::vector<std::string>& args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid = fork();
    if (pid == 0) {
      // The child's standard output becomes the write end of the pipe.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // argv[0] is the program's own path, followed by the given arguments and a final null.
      std::vector<char*> argv{const_cast<char*>(QUORVEL_SANDBOX_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUORVEL_SANDBOX_BINARY, argv.data());
      // Reached only if execv fails; _exit leaves the child without running the test process's
      // exit handlers.
      _exit(127);
    }
    // The parent closes its write end, so fgets sees end of file if the child exits before
    // printing.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[512];
    // Reads at most two lines; if output ends early, url or key stays empty.
    for (int i = 0; i < 2 && fgets(line, sizeof line, lines) != nullptr; ++i) {
      std::string text(line);
      // Drops the last character, the line's newline.
      text.pop_back();
      // 23 is the length of "export QUORVEL_API_URL=", and of the key prefix below.
      if (text.starts_with("export QUORVEL_API_URL=")) url = text.substr(23);
      if (text.starts_with("export QUORVEL_API_KEY=")) key = text.substr(23);
    }
    fclose(lines);
  }

  // SIGTERM, then the exit status.
  int stop() {
    // Asks the program to stop and waits for it to exit.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Ending from a signal rather than by exiting gives -1, so a 0 here means the program handled
    // SIGTERM and exited normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(SandboxTour, TheProgramKeepsItsStateAcrossARestart) {
  std::string state = (configDir / "sandbox.db").string();
  // Port 0 lets the program take any free port, which it reports in its export line.
  SandboxProcess first({"--state", state, "--port", "0"});
  ASSERT_TRUE(first.url.starts_with("http://127.0.0.1:")) << first.url;
  ASSERT_TRUE(first.key.starts_with("qk_sandbox_")) << first.key;
  useAPI(first.url, first.key);
  ok({"connect", "kept.example"});
  EXPECT_EQ(first.stop(), 0);

  SandboxProcess second({"--state", state, "--port", "0"});
  // The second run reads the same state file, so it reports the same key.
  EXPECT_EQ(second.key, first.key);
  useAPI(second.url, second.key);
  EXPECT_NE(ok({"overview"}).find("kept.example"), std::string::npos);
  EXPECT_EQ(second.stop(), 0);
}

}  // namespace
}  // namespace quorvel::testing
