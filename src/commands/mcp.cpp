// quorvel mcp: the command, the server's identity and instructions, the shared result helpers, and the domain
// tools.
#include "commands/mcp.h"

#include <unistd.h>

#include <chrono>
#include <sstream>

#include <fmt/format.h>

#include "base/trim.h"
#include "base/version.h"
#include "commands/builders.h"
#include "commands/common.h"
#include "commands/domains.h"
#include "commands/tree.h"
#include "httpapi/transport.h"
#include "mcp/message.h"
#include "platform/standard_streams.h"
#include "rawjson/rawjson.h"

namespace quorvel::commands {

namespace {

// How long calls still running when the client closes the input may take to answer before the process leaves.
constexpr std::chrono::milliseconds finishGrace{2000};

// The same example domain and address are used here and in the tools' argument descriptions, so
// the instructions and the arguments name the same examples.
std::string instructions() {
  return fmt::format(
      "These tools run the user's Quorvel account through its API, with the user's own API key.\n"
      "Name an alias by its full address, such as {}; *@{} is the catch-all.\n"
      "A destination is an email address, or an https:// URL that gets each email as a webhook.\n"
      "Tools that delete, pause, send or cancel change what happens to real email, so confirm them with the user "
      "first.",
      mcpExampleAddress, mcpExampleDomain);
}

Result<void> runMCP(cli::Command& cmd) {
  platform::surviveClosedOutput();
  auto server = newMCPServer();
  // Serves requests read from standard input, writing the answers to standard output, until the
  // input ends or serving fails.
  auto served = server->serve(STDIN_FILENO, STDOUT_FILENO);
  // Calls still running when the input ends get a moment to answer. Past it, or after a failure, the process
  // leaves at once rather than tearing down what those calls still use.
  if (!server->settle(served ? finishGrace : std::chrono::milliseconds(0))) {
    // Only a failed serve has an error to print. The error stream is flushed by hand because the
    // process leaves at once below. The exit code is 0 when serving ended normally but calls
    // outlasted the grace period, and 1 after a failure.
    if (!served) printError(*cmd.io().err, served.error());
    cmd.io().err->flush();
    platform::exitNow(served ? 0 : 1);
  }
  // Reached only when settle succeeds, so a serve failure then goes back to the caller as the
  // command's error.
  return served;
}

}  // namespace

// The true marks the result as an error result.
mcp::ToolResult failure(const Error& error) { return {describeError(error), true}; }

mcp::ToolResult success(std::string_view answer) {
  std::ostringstream text;
  // printRaw re-indents the answer into the string stream. When the answer isn't JSON, printRaw's
  // error becomes the result instead.
  if (auto printed = printRaw(text, answer); !printed) return failure(printed.error());
  return {std::string(trim(text.view())), false};
}

// A new session is opened for every call. Errors from opening it and from the work both end in
// failure(). Even a successful work's bytes can still become a failure when success() finds they
// aren't JSON.
mcp::ToolResult withSession(const ToolClient& client, const ToolWork& work) {
  auto session = openSession(client);
  if (!session) return failure(session.error());
  auto answer = work(*session);
  if (!answer) return failure(answer.error());
  return success(*answer);
}

void listResult(mcp::ToolAnswer& answer, const ToolClient& client, std::string_view path,
                const httpapi::Query& query) {
  auto session = openSession(client);
  // Fails before anything is written into the answer's text.
  if (!session) return answer.set(failure(session.error()));
  // "[", a line feed, and each item followed by "," and a line feed, all as the inside of a JSON string.
  std::string& text = answer.escapedText();
  // The answer's text may already hold content, so start marks where this listing begins; the
  // empty case rolls back to it.
  const size_t start = text.size();
  // Each "\\n" is a backslash followed by n, the escaped line feed inside a JSON string. The sizes
  // of these sequences are used at the end to cut and close the array.
  constexpr std::string_view opening = "[\\n", itemEnd = ",\\n";
  text += opening;
  // Called once per page. Returning the tail, with its next cursor and whether more pages follow,
  // tells ReadEachPage where to read next; an error returned here ends the reading.
  auto read = session->ReadEachPage(path, query, [&](std::string_view page) -> Result<rawjson::PageTail> {
    auto tail = rawjson::splitPageIndentedInString(page, text);
    if (!tail) return fail(tail.error());
    // A tail means the page's items are already written into text, indented and escaped. An empty
    // tail sends the page to the path below.
    if (*tail) return std::move(**tail);
    // Strings that are not all UTF-8 (rare): the items laid out plain, then escaped with the replacements.
    rawjson::PageView split;
    if (auto again = rawjson::splitPage(page, split); !again) return fail(again.error());
    std::string plain;
    // Each item is laid out indented one level after two spaces and followed by ",\n", as plain
    // text, and the whole block is escaped afterwards.
    for (const rawjson::ItemView& item : split.items) {
      plain += "  ";
      if (auto added = rawjson::appendIndented(plain, item.text, 1, rawjson::HTMLEscape::yes); !added) {
        return fail(added.error());
      }
      plain += ",\n";
    }
    // Escaping turns each plain line feed into the two-character sequence, so every item still
    // ends with itemEnd, which the trimming below relies on.
    mcp::appendJSONStringBody(text, plain);
    return rawjson::PageTail{std::move(split.nextCursor), split.hasMore};
  });
  if (!read) return answer.set(failure(read.error()));
  // Nothing after the opening means the listing had no items: the opening is undone and "[]"
  // written in its place.
  if (text.size() == start + opening.size()) {
    text.resize(start);
    text += "[]";
    return;
  }
  // For example, items a and b give "[\n  a,\n  b,\n" at this point. Cutting the last ",\n" and
  // closing gives "[\n  a,\n  b\n]".
  text.resize(text.size() - itemEnd.size());
  text += "\\n]";
}

void addDomainTools(mcp::Server& server, const ToolClient& client) {
  const std::string domainDescription = fmt::format("the domain, such as {}", mcpExampleDomain);
  server.addTool({
      .name = "overview",
      .description = "List the user's domains, and whether each one forwards and sends email.",
      .arguments = {{"find", mcp::ArgType::text, false, "only domains whose name contains this text"},
                    {"needs_dns", mcp::ArgType::yesNo, false, "only domains that don't forward yet"}},
      .annotations = {.readOnly = true, .openWorld = false},
      .run = [client](const mcp::Arguments& args, mcp::ToolAnswer& answer) {
        // A listing tool takes the answer and writes into it directly; the dns tool below returns
        // its result instead.
        listResult(answer, client, "/domains", domainFilters(args.text("find"), args.yesNo("needs_dns")));
      },
  });
  // Marked as not read-only because a check can start a domain forwarding, but idempotent because
  // repeating it changes nothing more.
  server.addTool({
      .name = "dns",
      .description = "Check a domain's DNS records now and list each record with whether it is in place. The domain "
                     "starts forwarding as soon as its forwarding records are found.",
      .arguments = {{"domain", mcp::ArgType::text, true, domainDescription}},
      .annotations = {.readOnly = false, .idempotent = true, .destructive = false, .openWorld = false},
      .run = [client](const mcp::Arguments& args) {
        return withSession(client, [&](const httpapi::Session& session) -> Result<std::string> {
          auto checked = checkDNS(session, args.text("domain"));
          if (!checked) return fail(checked.error());
          // Only checkDNS's raw answer is passed on; the rest of what it returns is dropped.
          return std::move(checked->answer);
        });
      },
  });
}

std::unique_ptr<mcp::Server> newMCPServer() {
  auto server = std::make_unique<mcp::Server>(mcp::ServerInfo{"quorvel", version, instructions()});
  // Held by the tools, which calls still running may use after the server is gone.
  auto client = std::make_shared<httpapi::Transport>();
  // Every tool group gets the same client.
  addDomainTools(*server, client);
  addAliasTools(*server, client);
  addActivityTool(*server, client);
  addSendingTools(*server, client);
  return server;
}

std::unique_ptr<cli::Command> newMCPCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "mcp";
  cmd->longHelp =
      "Let an AI assistant run your domains and aliases. The assistant starts this command and talks to it over\n"
      "stdin and stdout (MCP). Each tool calls the API with your saved key, or QUORVEL_API_KEY when it is set.\n"
      "\n"
      "The assistant can list and check domains, list, create, change, pause, resume and delete aliases, read the\n"
      "activity log, send or schedule email, and cancel a scheduled email. It asks you before it deletes, pauses, "
      "sends or\n"
      "cancels.";
  cmd->example =
      "  Claude Code:\n"
      "    claude mcp add quorvel -- quorvel mcp\n"
      "\n"
      "  Claude Desktop, in claude_desktop_config.json:\n"
      "    {\"mcpServers\": {\"quorvel\": {\"command\": \"/usr/local/bin/quorvel\", \"args\": [\"mcp\"]}}}";
  cmd->args = cli::noArgs();
  // The command only runs the server; it takes no arguments and gives no output of its own.
  cmd->action = [](cli::Command& self, const cli::Args&) { return runMCP(self); };
  return cmd;
}

}  // namespace quorvel::commands
