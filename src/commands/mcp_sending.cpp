// The sending tools: send or schedule an email, list a domain's templates, and list or cancel scheduled sends.
#include <fmt/format.h>

#include "commands/mcp.h"
#include "commands/scheduled.h"
#include "commands/send.h"
#include "commands/templates.h"

namespace quorvel::commands {

namespace {

using mcp::ArgType;

// The email as the call describes it; the tool has no attachments or metadata.
outgoingEmail emailOf(const mcp::Arguments& args) {
  // A list the call leaves out becomes empty, and requestBody then leaves that key out of the
  // body.
  auto list = [&](std::string_view key) { return args.textList(key).value_or(std::vector<std::string>{}); };
  // Only texts are copied here, and nothing is checked until requestBody runs inside the session.
  // Data keeps textMap's result as it comes, and requestBody sends an empty data object when it
  // holds none.
  return {
      .From = args.text("from"),
      .ReplyTo = args.text("reply_to"),
      .Subject = args.text("subject"),
      .Text = args.text("text"),
      .HTML = args.text("html"),
      .Template = args.text("template"),
      .To = list("to"),
      .Cc = list("cc"),
      .Bcc = list("bcc"),
      .Data = args.textMap("data"),
      .SendAt = args.text("send_at"),
  };
}

}  // namespace

// Each tool's run lambda captures client by value, so every tool holds its own copy of it after
// this returns.
void addSendingTools(mcp::Server& server, const ToolClient& client) {
  // Built once, before the tools, for the domain argument of templates_show.
  const std::string domainDescription = fmt::format("the domain, such as {}", mcpExampleDomain);
  // Marked not idempotent because each call queues under a new idempotency key, so two identical
  // calls send two emails.
  server.addTool({
      .name = "send",
      .description = "Send an email from an address on one of the user's domains. Give it a body with text or html, "
                     "or a template with data. With send_at, it goes out at that time. Sending is part of paid plans.",
      .arguments = {{"from", ArgType::text, true,
                     fmt::format("the address to send from, on one of the user's domains, such as Ana Lima <ana@{}>",
                                 mcpExampleDomain)},
                    {"to", ArgType::textList, true, "the recipients"},
                    {"cc", ArgType::textList, false, "recipients shown in Cc"},
                    {"bcc", ArgType::textList, false, "recipients the headers don't show"},
                    {"reply_to", ArgType::text, false, "where replies go, when not to the sender"},
                    {"subject", ArgType::text, false, "the subject; a template can supply it"},
                    {"text", ArgType::text, false, "the plain-text body"},
                    {"html", ArgType::text, false, "the HTML body"},
                    {"template", ArgType::text, false,
                     "the id of a template saved on the domain, from templates_show, to send instead of a body"},
                    {"data", ArgType::textMap, false, "the values for the template's tags"},
                    {"send_at", ArgType::text, false,
                     "send at this time instead of now, up to 72 hours ahead: 2026-11-04 09:00 in the user's time "
                     "zone, or RFC 3339"}},
      .annotations = {.readOnly = false, .idempotent = false, .destructive = true, .openWorld = true},
      .run = [client](const mcp::Arguments& args) {
        outgoingEmail email = emailOf(args);
        // The session opens first, so a missing key is reported before the addresses and the time are read.
        return withSession(client, [&](const httpapi::Session& session) -> Result<std::string> {
          // Checks the sender, then to, cc and bcc, then reply_to and send_at, and returns the
          // first failure. The sending domain comes from the part of the sender's address after
          // its last "@".
          auto request = email.requestBody();
          if (!request) return fail(request.error());
          // The tool takes no attachments, so the body is encoded as plain JSON and POSTed. The
          // API's raw answer is the tool's result.
          return queueEmail(session, request->domain, std::move(request->body));
        });
      },
  });
  server.addTool({
      .name = "templates_show",
      .description = "List a domain's email templates with the id that send takes, latest change first.",
      .arguments = {{"domain", ArgType::text, true, domainDescription}},
      .annotations = {.readOnly = true, .openWorld = false},
      .run = [client](const mcp::Arguments& args, mcp::ToolAnswer& answer) {
        // templatesPath adds "/templates" to the domain's path, and no query is sent.
        listResult(answer, client, templatesPath(args.text("domain")), {});
      },
  });
  server.addTool({
      .name = "scheduled_show",
      .description = "List the emails waiting for their send time, soonest first, one item per recipient.",
      .arguments = {{"domain", ArgType::text, false,
                     fmt::format("only emails from this domain, such as {}", mcpExampleDomain)}},
      .annotations = {.readOnly = true, .openWorld = false},
      .run = [client](const mcp::Arguments& args, mcp::ToolAnswer& answer) {
        // An empty domain gives an empty query, so the scheduled sends of every domain are listed.
        listResult(answer, client, scheduledSendsPath, scheduledFilter(args.text("domain")));
      },
  });
  server.addTool({
      .name = "scheduled_cancel",
      .description = "Stop one recipient's copy of a scheduled email from going out. This can't be undone.",
      .arguments = {{"log_id", ArgType::text, true, "the log id of the recipient whose copy to stop"}},
      .annotations = {.readOnly = false, .idempotent = true, .destructive = true, .openWorld = false},
      .run = [client](const mcp::Arguments& args) {
        // The log id becomes one escaped path segment under the scheduled sends path, and the
        // DELETE's raw answer is returned as is.
        return withSession(client, [&](const httpapi::Session& session) {
          return cancelScheduled(session, args.text("log_id"));
        });
      },
  });
}

}  // namespace quorvel::commands
