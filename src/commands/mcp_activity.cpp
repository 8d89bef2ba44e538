// The activity tool: a domain's latest email, or one email in full.
#include <fmt/format.h>

#include "commands/activity.h"
#include "commands/mcp.h"

namespace quorvel::commands {

namespace {

// How many of the latest emails are listed when the call does not say.
constexpr int64_t defaultLatest = 25;

}  // namespace

void addActivityTool(mcp::Server& server, const ToolClient& client) {
  server.addTool({
      .name = "activity",
      .description = "List the latest email to and from a domain, newest first, or show one email in full with its "
                     "log_id: every delivery event and what the sender checks found.",
      .arguments = {{"domain", mcp::ArgType::text, true, fmt::format("the domain, such as {}", mcpExampleDomain)},
                    {"log_id", mcp::ArgType::text, false,
                     "show this one email in full: its delivery events and sender checks"},
                    {"find", mcp::ArgType::text, false, "only email whose addresses or subject contain this text"},
                    {"last", mcp::ArgType::wholeNumber, false,
                     "how many of the latest emails to list, up to 250; 25 when not given"}},
      .annotations = {.readOnly = true, .openWorld = false},
      .run = [client](const mcp::Arguments& args) {
        return withSession(client, [&](const httpapi::Session& session) {
          std::string domain = args.text("domain");
          std::string logID = args.text("log_id");
          if (!logID.empty()) return session.Read(logEntryPath(domain, logID));
          // The count goes as given, negative or past 250 included: the API judges it.
          int64_t count = args.wholeNumber("last");
          return session.Read(latestLogsPath(domain, args.text("find"), count == 0 ? defaultLatest : count));
        });
      },
  });
}

}  // namespace quorvel::commands
