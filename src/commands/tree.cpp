#include "commands/tree.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "commands/builders.h"
#include "commands/complete_domains.h"
#include "commands/scheduled.h"
#include "commands/templates.h"
#include "httpapi/problem.h"
#include "platform/descriptor_streams.h"
#include "platform/standard_streams.h"
#include "platform/start_heap.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

constexpr const char* exampleDomain = "example.com";

// Sets the JSON switch from --output before any command's action, or refuses the value.
[[nodiscard]] Result<void> checkOutput(const std::string& value) {
  if (value == "text" || value == "json") {
    textout::jsonOutput = value == "json";
    return {};
  }
  return fail(fmt::format("--output takes text or json, not {}.", quote(value)));
}

}  // namespace

std::unique_ptr<cli::Command> newRootCmd() {
  auto root = std::make_unique<cli::Command>();
  root->use = "quorvel";
  root->shortHelp = "Run your Quorvel domains, aliases and sending from a terminal";
  root->longHelp = fmt::format(
      "Quorvel forwards the email sent to your domains and sends from your own addresses.\n"
      "This command line does what the dashboard does, from a terminal or a script.\n"
      "\n"
      "Start by saving an API key:\n"
      "  quorvel key save\n"
      "\n"
      "Then connect a domain and see which DNS records it still needs:\n"
      "  quorvel connect {0}\n"
      "  quorvel dns {0}",
      exampleDomain);
  root->version = version;
  auto output = std::make_shared<std::string>();
  root->persistentText("output", 'o', "text", "text, or json for the API's answer", output.get())
      .oneOf({"text", "json"});
  root->persistentPreRun = [output](cli::Command&) { return checkOutput(*output); };
  root->options = output;
  root->domainNames = [](std::string_view prefix) { return completeDomainNames(prefix); };

  // Each family is made only when the command line names it or its help is shown; lists of the commands show
  // the short help given here.
  root->addLater("key", "Save, show or forget the API key this command line uses", newKeyCmd);
  root->addLater("plan", "Show your plan and its limits", newPlanCmd);
  root->addLater("dashboard", "Print a link that opens the dashboard signed in", newDashboardCmd);
  root->addLater("overview", "List your domains, whether each forwards and sends, and its aliases and rules",
                 newOverviewCmd);
  root->addLater("connect", "Add a domain to your account and list the DNS records it needs", newConnectCmd);
  root->addLater("dns", "Check a domain's DNS records now and show which are still missing", newDNSCmd);
  root->addLater("settings", "Show a domain's settings, or change them with the flags", newSettingsCmd);
  root->addLater("disconnect", "Remove a domain, its aliases and its logs from your account", newDisconnectCmd);
  root->addLater("addresses", "Create, change, pause and delete the aliases that forward your email", newAddressesCmd);
  root->addLater("filters", "Add, change, move and delete the rules that sort a domain's email", newFiltersCmd);
  root->addLater("credentials", "Create, change and revoke the SMTP credentials that send from a domain",
                 newCredentialsCmd);
  root->addLater("activity", "List the latest email to and from a domain, or show one in full", newActivityCmd);
  root->addLater("send", "Send an email from an address on one of your domains", newSendCmd);
  root->addLater("templates", "List the email templates saved on a domain", newTemplatesCmd);
  root->addLater("scheduled", "Emails sent with --send-at that haven't gone out yet", newScheduledCmd);
  root->addLater("mcp", "Let an AI assistant run your domains and aliases, as an MCP server on stdin and stdout",
                 newMCPCmd);
  return root;
}

namespace {

// The error's message and one line per field error of its Problem, each text of the API's through shown.
std::string describeWith(const Error& error, std::string (*shown)(std::string_view)) {
  const httpapi::Problem* problem = error.findProblem();
  // Where a Problem is found, the message is the program's own prefixes (no control characters) and the API's
  // detail or reason phrase, so the whole message may pass through shown.
  std::string text = problem ? shown(error.message()) : error.message();
  if (problem) {
    for (const auto& fieldError : problem->Errors) {
      text += fmt::format("\n  {}: {}", shown(fieldError.Field), shown(fieldError.Detail));
    }
  }
  return text;
}

std::string asSent(std::string_view text) { return std::string(text); }

}  // namespace

std::string describeError(const Error& error) { return describeWith(error, asSent); }

void printError(std::ostream& out, const Error& error) {
  // On a terminal the API's words are made harmless, as on standard output.
  // One piece, so that the unbuffered error stream writes the line at once, not in three writes.
  out << ("Error: " + describeWith(error, textout::safe) + "\n");
}

namespace {

int runOn(cli::Command& root, const std::vector<std::string>& args, cli::IO& io) {
  textout::jsonOutput = false;
  auto result = root.execute(args, io);
  // Output that never arrived (a full disk, a closed stream) is a failure, not a success.
  if (!io.out->flush() && result) result = fail("could not write the output.");
  if (!result) {
    printError(*io.err, result.error());
    io.err->flush();
    return 1;
  }
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, cli::IO& io) { return runOn(*newRootCmd(), args, io); }

void Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::StandardStreams streams;
  // After the output's buffer, so that what is backed ahead is where the command tree's small blocks come.
  platform::prepareStartHeap();
  cli::IO io{&streams.in, &streams.out, &streams.err, 0};
  // The process ends right after: taking the tree's few hundred blocks apart one by one would only cost time
  // (about a third of a --version run's instructions), and the system takes the memory back whole.
  cli::Command& root = *newRootCmd().release();
  const int status = runOn(root, args, io);
  // Everything is written and flushed. What exit would still run is the libraries' clean-up once libcurl is
  // loaded (OpenSSL's and thirty libraries' finalizers, 0.65 M instructions), which frees nothing the system
  // does not take back anyway.
  platform::exitNow(status);
}

}  // namespace quorvel::commands
