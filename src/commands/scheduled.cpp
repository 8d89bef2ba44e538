/*
 * Runs quorvel scheduled show and quorvel scheduled cancel, and builds the two commands under one
 * scheduled parent. Both open a session before anything else and then call the API. With JSON
 * output the API's answer is printed as it comes; otherwise it is decoded into a grid or a
 * one-line confirmation. scheduledFilter and cancelScheduled are shared with the tool server, so
 * both callers send the same query and the same DELETE.
 */
#include "commands/scheduled.h"

#include <fmt/format.h>

#include "commands/common.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

Result<void> runScheduledShow(cli::Command& cmd, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  const auto filter = scheduledFilter(domain);
  std::ostream& out = *cmd.io().out;
  // JSON output prints the list as the API gives it, which skips both decoding and the empty-list
  // message.
  if (textout::jsonOutput) return printList(out, *session, scheduledSendsPath, filter);
  auto sends = readEach<httpapi::ScheduledSend>(*session, scheduledSendsPath, filter);
  if (!sends) return fail(sends.error());
  // An empty list is a success with a message, not an empty grid.
  if (sends->empty()) {
    textout::OK(out, "no emails are waiting for their send time");
    return {};
  }
  auto grid = textout::Columns(out, {"SENDS AT", "FROM", "RECIPIENT", "LOG ID"});
  for (const auto& send : *sends) {
    grid.Row({formatTime(send.SendAt, TimeForm::dateMinuteZone), send.Sender, send.Recipient, send.LogID});
  }
  grid.Flush();
  return {};
}

Result<void> runScheduledCancel(cli::Command& cmd, const std::string& logID) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // The cancel runs before the output mode is checked, so it happens the same way in JSON and text
  // mode.
  auto answer = cancelScheduled(*session, logID);
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printRaw(out, *answer);
  auto cancelled = decode<httpapi::ScheduledSend>(*answer);
  if (!cancelled) return fail(cancelled.error());
  textout::OK(out, fmt::format("cancelled the email to {}; it won't go out", cancelled->Recipient));
  return {};
}

}  // namespace

httpapi::Query scheduledFilter(std::string_view domain) {
  httpapi::Query query;
  // For example, "" gives no parameters and "example.com" gives domain=example.com.
  if (!domain.empty()) query["domain"] = std::string(domain);
  return query;
}

Result<std::string> cancelScheduled(const httpapi::Session& session, std::string_view logID) {
  return session.Write("DELETE", fmt::format("{}/{}", scheduledSendsPath, httpapi::escapePathSegment(logID)));
}

std::unique_ptr<cli::Command> newScheduledShowCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "show [domain]";
  cmd->shortHelp = "List the emails waiting for their send time, soonest first, one line per recipient";
  cmd->example =
      "  quorvel scheduled show\n"
      "  quorvel scheduled show example.com";
  cmd->args = cli::maximumArgs(1);
  cmd->markDomainArg(0);
  cmd->action = [](cli::Command& self, const cli::Args& args) {
    // No argument gives an empty domain, which scheduledFilter turns into no filter.
    return runScheduledShow(self, args.empty() ? std::string() : args[0]);
  };
  return cmd;
}

std::unique_ptr<cli::Command> newScheduledCancelCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "cancel <log-id>";
  cmd->shortHelp = "Stop one recipient's copy of a scheduled email from going out";
  cmd->longHelp = "Stop one recipient's copy of a scheduled email from going out. Its log entry shows it as cancelled.";
  cmd->example = "  quorvel scheduled cancel log_01jb2m0a1b2c3d4e5f6g7h8j9k";
  cmd->args = cli::exactArgs(1);
  // exactArgs(1) guarantees that args[0] exists when the action runs.
  cmd->action = [](cli::Command& self, const cli::Args& args) { return runScheduledCancel(self, args[0]); };
  return cmd;
}

std::unique_ptr<cli::Command> newScheduledCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "scheduled";
  cmd->add(newScheduledShowCmd());
  cmd->add(newScheduledCancelCmd());
  return cmd;
}

}  // namespace quorvel::commands
