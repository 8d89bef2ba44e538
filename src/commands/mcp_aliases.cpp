// The alias tools: list, create, change, pause, resume and delete aliases named by their full address.
#include <fmt/format.h>

#include "commands/addresses.h"
#include "commands/domains.h"
#include "commands/mcp.h"
#include "rawjson/rawjson.h"

namespace quorvel::commands {

namespace {

using mcp::ArgType;

// The answer of addresses_destroy: the address exactly as given, under "deleted".
Result<std::string> deletionAnswer(std::string_view address) {
  nlohmann::json answer = {{"deleted", address}};
  return rawjson::compact(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                          rawjson::HTMLEscape::yes);
}

// The change set addresses_edit asks for: only the arguments given.
ChangeSet editChanges(const mcp::Arguments& args) {
  // These getters keep "not given" apart from an empty list or false, so each argument left out
  // can stay out of the change set. When none is given, the set is empty.
  return aliasEditChanges({args.textList("destinations"), args.yesNoOrUnset("important_only"),
                           args.yesNoOrUnset("reply_from_alias")});
}

}  // namespace

void addAliasTools(mcp::Server& server, const ToolClient& client) {
  // Built once, then copied into the arguments of each tool that uses them.
  const std::string domainDescription = fmt::format("the domain, such as {}", mcpExampleDomain);
  const std::string addressDescription = fmt::format("the alias in full, such as {}", mcpExampleAddress);
  // The single argument shared by resume and destroy.
  const mcp::ArgRecord addressInput = {{"address", ArgType::text, true, addressDescription}};

  server.addTool({
      .name = "addresses_show",
      .description = "List a domain's aliases, where each one forwards, and whether it is paused.",
      .arguments = {{"domain", ArgType::text, true, domainDescription},
                    {"find", ArgType::text, false, "only aliases whose name contains this text"}},
      .annotations = {.readOnly = true, .openWorld = false},
      .run = [client](const mcp::Arguments& args, mcp::ToolAnswer& answer) {
        // Every page of the domain's aliases is read, not only the first.
        listResult(answer, client, aliasesPath(args.text("domain")), searchFilter(args.text("find")));
      },
  });
  server.addTool({
      .name = "addresses_new",
      .description = "Create an alias that forwards to one or more destinations.",
      .arguments = {{"address", ArgType::text, true, addressDescription},
                    {"destinations", ArgType::textList, true,
                     "where its email goes: email addresses or https:// webhook URLs"},
                    {"important_only", ArgType::yesNo, false,
                     "keep only important email, dropping newsletters and promotions"}},
      .annotations = {.readOnly = false, .idempotent = false, .destructive = false, .openWorld = false},
      .run = [client](const mcp::Arguments& args) {
        return withSession(client, [&](const httpapi::Session& session) {
          // A null list is an empty one: the API judges it.
          return createAlias(session, args.text("address"), args.textList("destinations").value_or(
                                                                std::vector<std::string>{}),
                             args.yesNo("important_only"));
        });
      },
  });
  server.addTool({
      .name = "addresses_edit",
      .description = "Change an alias's destinations or options. Only the arguments given change.",
      .arguments = {{"address", ArgType::text, true, addressDescription},
                    {"destinations", ArgType::textList, false,
                     "forward to these destinations instead of the current ones"},
                    {"important_only", ArgType::yesNoOrUnset, false, "keep only important email"},
                    {"reply_from_alias", ArgType::yesNoOrUnset, false,
                     "let replies go out from this alias (plans with sending)"}},
      .annotations = {.readOnly = false, .idempotent = true, .destructive = false, .openWorld = false},
      .run = [client](const mcp::Arguments& args) {
        // Computed outside withSession so the empty check can run first.
        ChangeSet changes = editChanges(args);
        // Refused before any session, so that it comes even without a key.
        if (changes.empty()) {
          return failure(Error("Nothing to change. Give destinations, important_only or reply_from_alias."));
        }
        return withSession(client, [&](const httpapi::Session& session) {
          return writeAliasChanges(session, args.text("address"), changes);
        });
      },
  });
  server.addTool({
      .name = "addresses_pause",
      .description = "Stop an alias forwarding until it is resumed. Email sent to it meanwhile is returned, held or "
                     "discarded.",
      .arguments = {{"address", ArgType::text, true, addressDescription},
                    {"mode", ArgType::text, false,
                     "what happens to email sent to it: return (the sender gets a bounce), hold (the sender's server "
                     "retries for 1 to 5 days) or discard; return when not given"}},
      .annotations = {.readOnly = false, .idempotent = true, .destructive = true, .openWorld = false},
      .run = [client](const mcp::Arguments& args) {
        return withSession(client, [&](const httpapi::Session& session) -> Result<std::string> {
          std::string mode = args.text("mode");
          // When no mode is given it becomes "return"; any other text goes to pauseChanges as
          // given. An error from pauseChanges becomes the tool's failure, after the session has
          // already been opened.
          auto changes = pauseChanges(mode.empty() ? "return" : mode);
          if (!changes) return fail(changes.error());
          return writeAliasChanges(session, args.text("address"), *changes);
        });
      },
  });
  server.addTool({
      .name = "addresses_resume",
      .description = "Start a paused alias forwarding again.",
      .arguments = addressInput,
      .annotations = {.readOnly = false, .idempotent = true, .destructive = false, .openWorld = false},
      .run = [client](const mcp::Arguments& args) {
        return withSession(client, [&](const httpapi::Session& session) {
          // Resuming writes only enabled = true, through the same path as edit and pause.
          return writeAliasChanges(session, args.text("address"), ChangeSet{{"enabled", true}});
        });
      },
  });
  server.addTool({
      .name = "addresses_destroy",
      .description = "Delete an alias. Its email stops forwarding at once.",
      .arguments = addressInput,
      .annotations = {.readOnly = false, .idempotent = true, .destructive = true, .openWorld = false},
      .run = [client](const mcp::Arguments& args) {
        return withSession(client, [&](const httpapi::Session& session) -> Result<std::string> {
          std::string address = args.text("address");
          // Resolving the path needs the session. An address that doesn't resolve fails here,
          // before any DELETE is sent.
          auto path = aliasPath(session, address);
          if (!path) return fail(path.error());
          if (auto deleted = session.Write("DELETE", *path); !deleted) return fail(deleted.error());
          // The DELETE's own answer is dropped, and the reply is built from the address exactly as
          // the call gave it.
          return deletionAnswer(address);
        });
      },
  });
}

}  // namespace quorvel::commands
