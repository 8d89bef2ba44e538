// quorvel activity: the latest email of a domain, or one email in full.
#include "commands/activity.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "commands/builders.h"
#include "commands/common.h"
#include "httpapi/url_escape.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// The subject column's width is counted in code points.
constexpr size_t subjectWidth = 40;

struct ActivityOptions {
  std::string find;
  int64_t last = 25;
};

void printEntries(std::ostream& out, const std::vector<httpapi::LogEntry>& entries) {
  if (entries.empty()) {
    out << "No email yet.\n";
    return;
  }
  auto grid = textout::Columns(out, {"STATUS", "TO", "VIA", "FROM", "SUBJECT", "DATE", "TYPE", "ID"});
  for (const auto& e : entries) {
    grid.Row({latestStatus(e), deliveredTo(e), textOrDash(viaAlias(e)), e.Sender.Email, listedSubject(e.Subject),
              formatTime(e.CreatedAt, TimeForm::dateMinute), e.Kind, e.ID});
  }
  grid.Flush();
}

// rangeArgs(1, 2) ensures args[0] (the domain) exists; args[1] is the log id, present only with
// two arguments.
[[nodiscard]] Result<void> runActivity(cli::Command& cmd, const ActivityOptions& opts, const cli::Args& args) {
  auto session = openSession();
  if (!session) return fail(session.error());
  const std::string& domain = args[0];
  const bool oneEntry = args.size() == 2;
  // Two arguments fetch a single entry; one argument fetches the latest list, using --find and
  // --last.
  auto answer = session->Read(oneEntry ? logEntryPath(domain, args[1]) : latestLogsPath(domain, opts.find, opts.last));
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  // In JSON mode the answer is printed as received, without decoding, for both kinds of request.
  if (textout::jsonOutput) return printRaw(out, *answer);
  if (oneEntry) {
    auto entry = decode<httpapi::LogEntry>(*answer);
    if (!entry) return fail(entry.error());
    printLogEntry(out, *entry);
    return {};
  }
  auto list = decode<httpapi::LogEntriesAnswer>(*answer);
  if (!list) return fail(list.error());
  printEntries(out, list->data);
  return {};
}

}  // namespace

std::string latestLogsPath(std::string_view domain, std::string_view find, int64_t count) {
  // limit is always sent; query is added only for a non-empty find.
  httpapi::Query query{{"limit", std::to_string(count)}};
  if (!find.empty()) query["query"] = std::string(find);
  return httpapi::domainPath(domain) + "/logs?" + httpapi::encodeQuery(query);
}

std::string logEntryPath(std::string_view domain, std::string_view logID) {
  return httpapi::domainPath(domain) + "/logs/" + httpapi::escapePathSegment(logID);
}

std::string latestStatus(const httpapi::LogEntry& entry) {
  // Only the last event's status is shown, in lower case.
  return entry.Events.empty() ? "-" : asciiLowered(entry.Events.back().Status);
}

std::string deliveredTo(const httpapi::LogEntry& entry) {
  // When Destination is present the email was forwarded: the destination is where it went, and
  // Recipient holds the alias it came through.
  return entry.Destination ? entry.Destination->Email : entry.Recipient.Email;
}

std::string viaAlias(const httpapi::LogEntry& entry) { return entry.Destination ? entry.Recipient.Email : ""; }

std::string listedSubject(std::string_view subject) {
  // The length is measured in code points, not bytes, so a 40-code-point subject is kept whole
  // even if it is longer in bytes.
  if (utf8::countCodePoints(subject) <= subjectWidth) return std::string(subject);
  size_t bytes = 0;
  // Advances by the byte width of each decoded code point, 39 times. Because the count is above 40
  // there are always enough code points. A 45-code-point subject thus keeps 39 code points plus
  // "…", which makes 40.
  for (size_t taken = 0; taken < subjectWidth - 1; ++taken) bytes += utf8::decodeFirst(subject.substr(bytes)).width;
  return std::string(subject.substr(0, bytes)) + "…";
}

void printLogEntry(std::ostream& out, const httpapi::LogEntry& entry) {
  field(out, "Log ID", entry.ID);
  field(out, "Date", formatTime(entry.CreatedAt, TimeForm::dateSecond));
  field(out, "From", entry.Sender.Email);
  if (entry.Destination) {
    field(out, "Alias", entry.Recipient.Email);
    field(out, "Forwarded to", entry.Destination->Email);
  } else {
    field(out, "To", entry.Recipient.Email);
  }
  field(out, "Subject", entry.Subject);
  field(out, "Type", entry.Kind);
  field(out, "Message-ID", textOrDash(entry.MessageID));
  if (!entry.Authentication.empty()) {
    std::string checks;
    for (const auto& check : entry.Authentication) {
      if (!checks.empty()) checks += ", ";
      // Each check shows as its method and result, then its domain in parentheses; checks are
      // joined by ", ".
      checks += fmt::format("{} {} ({})", check.Method, check.Result, check.Domain);
    }
    field(out, "Sender checks", checks);
  }
  if (entry.StoredMessage) {
    field(out, "Stored copy", fmt::format("{} (until {})", entry.StoredMessage->Link,
                                          formatTime(entry.StoredMessage->LinkExpiresAt, TimeForm::dateMinute)));
  }
  // An empty line separates the label lines from the table of delivery events.
  out << "\n";
  auto grid = textout::Columns(out, {"DATE", "STATUS", "REMOTE SERVER", "MESSAGE"});
  for (const auto& event : entry.Events) {
    grid.Row({formatTime(event.CreatedAt, TimeForm::dateMinute), asciiLowered(event.Status), textOrDash(event.RemoteHost),
              event.Message});
  }
  grid.Flush();
}

std::unique_ptr<cli::Command> newActivityCmd() {
  // The options record is held by a shared pointer. It is captured by the action and stored in
  // cmd->options, so the flags' target pointers stay valid as long as the command exists.
  auto opts = std::make_shared<ActivityOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "activity <domain> [<log id>]";
  cmd->longHelp =
      "List the latest email to and from a domain, newest first, or show one in full with its log id: every\n"
      "delivery event, what the sender checks found, and a link to the stored copy when we kept one.";
  cmd->example =
      "  quorvel activity example.com\n"
      "  quorvel activity example.com --find invoice --last 100\n"
      "  quorvel activity example.com log_01jb2kq7w3m4n5p6q7r8s9t0vw";
  cmd->args = cli::rangeArgs(1, 2);
  cmd->markDomainArg(0);
  cmd->text("find", 0, "", "only email whose addresses or subject contain this text", &opts->find);
  // The default of 25 matches ActivityOptions::last. The limit of 250 appears only in the help
  // text; latestLogsPath sends whatever number is given.
  cmd->wholeNumber("last", 0, 25, "how many of the latest emails to list, up to 250", &opts->last);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runActivity(self, *opts, args); };
  cmd->options = opts;
  return cmd;
}

}  // namespace quorvel::commands
