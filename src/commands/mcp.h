// quorvel mcp: the tool server for AI assistants, its tools, and the helpers every tool answers through.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "httpapi/session.h"
#include "mcp/server.h"

namespace quorvel::commands {

// The server with its identity, instructions and every tool, ready to serve.
std::unique_ptr<mcp::Server> newMCPServer();

// An error result holding describeError of the error.
mcp::ToolResult failure(const Error& error);

// A successful result holding the JSON answer re-indented as printRaw writes it, without the white space around
// it; failure() when the answer is not JSON.
mcp::ToolResult success(std::string_view answer);

// A tool's work: API requests with the session, giving the JSON answer's bytes.
using ToolWork = std::function<Result<std::string>(const httpapi::Session&)>;

// The HTTP client every tool call of one server sends through, so that a call reuses the connections earlier
// calls left open; calls running side by side each take a connection of their own.
using ToolClient = std::shared_ptr<httpapi::Transport>;

// Opens a session with the key in force now, sending through client, and runs the work with it; failure() of the
// first error, else success() of the answer.
mcp::ToolResult withSession(const ToolClient& client, const ToolWork& work);

// Opens a session as withSession does and answers with every item of a listing, in order, as one JSON array laid
// out as success() lays out an answer, with "<", ">", "&", U+2028 and U+2029 inside strings escaped; "[]" when
// there are none. Each page is read once, and written into the answer as it is checked.
void listResult(mcp::ToolAnswer& answer, const ToolClient& client, std::string_view path,
                const httpapi::Query& query);

// The example domain and alias address the instructions and argument descriptions use.
inline constexpr const char* mcpExampleDomain = "example.com";
inline constexpr const char* mcpExampleAddress = "sales@example.com";

// Registering each group of tools, in the order the server lists them.
void addDomainTools(mcp::Server& server, const ToolClient& client);
void addAliasTools(mcp::Server& server, const ToolClient& client);
void addActivityTool(mcp::Server& server, const ToolClient& client);
void addSendingTools(mcp::Server& server, const ToolClient& client);

}  // namespace quorvel::commands
